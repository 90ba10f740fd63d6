#pragma once

// The processing side: the channel configurations and the buses built from them, one entry
// per input and output channel (pointing at a host buffer when connected, else at the
// channel's scratch buffer), the routing of a host's ProcessData onto those entries, 32-bit
// conversion and the host-bypass delay line.
//
// Set-up calls (constructor, CreateBuses, ResizeScratchBuffers) allocate; everything else
// runs on the audio thread and neither allocates nor locks.

#include "BypassDelay.h"
#include "IPlugChannelIO.h"

#include "vst3/processor.h"

#include <atomic>
#include <memory>
#include <vector>

namespace iplug {

// Processing set-ups the framework accepts: a finite sample rate within these limits and a
// maximum block size within these.
constexpr double kMinSampleRate = 1000.0;
constexpr double kMaxSampleRate = 768000.0;
constexpr int kMinBlockSize = 1;
constexpr int kMaxBlockSize = 65536;

bool IsValidSampleRate(double sampleRate);
bool IsValidBlockSize(int maxBlockSize);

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

    // Buses: those of one configuration per direction, with their default activity.
    void CreateBuses(const IOConfig& inputs, const IOConfig& outputs);
    int NBuses(ERoute direction) const;
    // The bus, or nullptr when there is no such bus.
    const BusDescription* GetBus(ERoute direction, int busIdx) const;
    bool IsBusActive(ERoute direction, int busIdx) const;
    // False when there is no such bus.
    bool SetBusActive(ERoute direction, int busIdx, bool active);
    void RemoveBuses();

    // Scratch buffers get maxBlockSize samples, zero-filled when the size changes.
    void ResizeScratchBuffers(int maxBlockSize);
    int ScratchSize() const { return mScratchSize; }
    void ZeroScratchBuffers();

    // Routing of one processing call. ConnectChannels marks the entries that the buses passed
    // connect: the main input from entry 0, an active aux input after the main bus's
    // channels, and each active output bus; a host that passes no input buses leaves the
    // input entries as they were. When the aux bus stops being active, the scratch buffers
    // are zeroed, so an entry it fed in 32-bit processing reads silence again.
    void ConnectChannels(const Steinberg::Vst::ProcessData& data);
    // Points the entries at frames [offset, offset + nFrames) of the host's buffers: 64-bit
    // connected entries at the host's memory, 32-bit connected inputs converted into scratch
    // and 32-bit outputs at their scratch, for ReturnBuffers. nFrames fits the scratch.
    void AttachBuffers(const Steinberg::Vst::ProcessData& data, int offset, int nFrames);
    // Converts 32-bit outputs from scratch into the host's buffers; nothing for 64-bit.
    void ReturnBuffers(const Steinberg::Vst::ProcessData& data, int offset, int nFrames) const;

    // Marks nChans entries from chIdx; a disconnected entry points at its scratch buffer.
    void SetChannelConnections(ERoute direction, int chIdx, int nChans, bool connected);
    bool IsChannelConnected(ERoute direction, int chIdx) const;
    // Points every entry at its scratch buffer, keeping the connection flags.
    void PointEntriesAtScratch();

    double** Inputs() { return mInPtrs.data(); }
    double** Outputs() { return mOutPtrs.data(); }
    double* Entry(ERoute direction, int chIdx) const;
    const double* Scratch(ERoute direction, int chIdx) const;

    // Host bypass: each channel that is both an input and an output passes through the delay.
    void PassThroughBypassed(int nFrames);
    BypassDelay& GetBypassDelay() { return mBypassDelay; }

private:
    struct Channel {
        std::vector<double> scratch;
        bool connected = false;
    };

    struct Bus {
        BusDescription description;
        std::atomic<bool> active{false};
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
    Bus* Buses(ERoute direction) const
    {
        return direction == kInput ? mInputBuses.get() : mOutputBuses.get();
    }
    int ClampRange(ERoute direction, int chIdx, int nChans) const;
    // Channels of bus busIdx that the host passes and the framework keeps.
    int NHostChannels(ERoute direction, int busIdx,
                      const Steinberg::Vst::AudioBusBuffers& bus) const;

    void AttachBuffers64(ERoute direction, int chIdx, int nChans, double* const* host, int offset);
    void AttachInputBuffers32(int chIdx, int nChans, float* const* host, int offset, int nFrames);
    void AttachOutputBuffers32(int chIdx, int nChans);

    std::vector<IOConfig> mIOConfigs;
    ChannelIOMaxima mMaxima;
    std::unique_ptr<Bus[]> mInputBuses;
    std::unique_ptr<Bus[]> mOutputBuses;
    std::atomic<int> mNInputBuses{0};
    std::atomic<int> mNOutputBuses{0};
    std::vector<Channel> mIns;
    std::vector<Channel> mOuts;
    std::vector<double*> mInPtrs;
    std::vector<double*> mOutPtrs;
    int mScratchSize = 0;
    BypassDelay mBypassDelay;
    bool mAuxWasActive = false;
};

} // namespace iplug
