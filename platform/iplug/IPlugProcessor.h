#pragma once

// The processing side's channel storage: the channel configurations, one entry per input and
// output channel (pointing at a host buffer when connected, else at the channel's scratch
// buffer), 32-bit conversion and the host-bypass delay line.
//
// Set-up calls (constructor, ResizeScratchBuffers) allocate; everything else runs on the
// audio thread and neither allocates nor locks.

#include "BypassDelay.h"
#include "IPlugChannelIO.h"

#include <vector>

namespace iplug {

class IPlugProcessor {
public:
    // Block size the scratch buffers have until the host sets one up.
    static constexpr int kDefaultBlockSize = 1024;

    IPlugProcessor(const char* channelIOStr, int latency);

    const std::vector<IOConfig>& IOConfigs() const { return mIOConfigs; }
    const ChannelIOMaxima& Maxima() const { return mMaxima; }
    int MaxNChannels(ERoute direction) const;
    // The most channels a bus can have, and the entry of its first channel.
    int MaxNChannelsForBus(ERoute direction, int busIdx) const;
    int BusChannelOffset(ERoute direction, int busIdx) const;

    // Scratch buffers get maxBlockSize samples, zero-filled when the size changes.
    void ResizeScratchBuffers(int maxBlockSize);
    int ScratchSize() const { return mScratchSize; }
    void ZeroScratchBuffers();

    // Marks nChans entries from chIdx; a disconnected entry points at its scratch buffer.
    void SetChannelConnections(ERoute direction, int chIdx, int nChans, bool connected);
    bool IsChannelConnected(ERoute direction, int chIdx) const;
    // Points every entry at its scratch buffer, keeping the connection flags.
    void PointEntriesAtScratch();

    // Points connected entries from chIdx at the host's buffers, frame offset on. A null
    // host buffer leaves the entry at its scratch buffer.
    void AttachBuffers64(ERoute direction, int chIdx, int nChans, double* const* host, int offset);
    // Connected input entries: the host's samples from offset are converted into scratch.
    void AttachInputBuffers32(int chIdx, int nChans, float* const* host, int offset, int nFrames);
    // Connected output entries point at their scratch buffers, for CopyOutputBuffers32.
    void AttachOutputBuffers32(int chIdx, int nChans);
    void CopyOutputBuffers32(int chIdx, int nChans, float* const* host, int offset,
                             int nFrames) const;

    double** Inputs() { return mInPtrs.data(); }
    double** Outputs() { return mOutPtrs.data(); }
    double* Entry(ERoute direction, int chIdx) const;
    const double* Scratch(ERoute direction, int chIdx) const;

    // Host bypass: each channel that is both an input and an output passes through the delay.
    void PassThroughBypassed(int nFrames);
    BypassDelay& GetBypassDelay() { return mBypassDelay; }

    bool AuxWasActive() const { return mAuxWasActive; }
    void SetAuxWasActive(bool active) { mAuxWasActive = active; }

private:
    struct Channel {
        std::vector<double> scratch;
        bool connected = false;
    };

    std::vector<Channel>& Channels(ERoute direction) { return direction == kInput ? mIns : mOuts; }
    const std::vector<Channel>& Channels(ERoute direction) const
    {
        return direction == kInput ? mIns : mOuts;
    }
    std::vector<double*>& Pointers(ERoute direction)
    {
        return direction == kInput ? mInPtrs : mOutPtrs;
    }
    int ClampRange(ERoute direction, int chIdx, int nChans) const;

    std::vector<IOConfig> mIOConfigs;
    ChannelIOMaxima mMaxima;
    std::vector<Channel> mIns;
    std::vector<Channel> mOuts;
    std::vector<double*> mInPtrs;
    std::vector<double*> mOutPtrs;
    int mScratchSize = 0;
    BypassDelay mBypassDelay;
    bool mAuxWasActive = false;
};

} // namespace iplug
