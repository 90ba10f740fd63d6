#include "IPlugProcessor.h"

#include <algorithm>

namespace iplug {

IPlugProcessor::IPlugProcessor(const char* channelIOStr, int latency)
{
    ParseChannelIOStr(channelIOStr, mIOConfigs, mMaxima);
    mIns.resize(static_cast<size_t>(mMaxima.nInChans));
    mOuts.resize(static_cast<size_t>(mMaxima.nOutChans));
    mInPtrs.assign(mIns.size(), nullptr);
    mOutPtrs.assign(mOuts.size(), nullptr);
    mBypassDelay.Resize(mMaxima.nInChans, latency);
    ResizeScratchBuffers(kDefaultBlockSize);
}

int IPlugProcessor::MaxNChannels(ERoute direction) const
{
    return direction == kInput ? mMaxima.nInChans : mMaxima.nOutChans;
}

int IPlugProcessor::MaxNChannelsForBus(ERoute direction, int busIdx) const
{
    return iplug::MaxNChannelsForBus(mIOConfigs, direction, busIdx);
}

int IPlugProcessor::BusChannelOffset(ERoute direction, int busIdx) const
{
    int offset = 0;
    for (int b = 0; b < busIdx; ++b)
        offset += MaxNChannelsForBus(direction, b);
    return offset;
}

void IPlugProcessor::ResizeScratchBuffers(int maxBlockSize)
{
    maxBlockSize = std::max(maxBlockSize, 1);
    if (maxBlockSize != mScratchSize) {
        for (auto* channels : {&mIns, &mOuts}) {
            for (Channel& channel : *channels)
                channel.scratch.assign(static_cast<size_t>(maxBlockSize), 0.0);
        }
        mScratchSize = maxBlockSize;
    }
    PointEntriesAtScratch();
}

void IPlugProcessor::PointEntriesAtScratch()
{
    for (ERoute direction : {kInput, kOutput}) {
        auto& channels = Channels(direction);
        auto& pointers = Pointers(direction);
        for (size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].scratch.data();
    }
}

void IPlugProcessor::ZeroScratchBuffers()
{
    for (auto* channels : {&mIns, &mOuts}) {
        for (Channel& channel : *channels)
            std::fill(channel.scratch.begin(), channel.scratch.end(), 0.0);
    }
}

int IPlugProcessor::ClampRange(ERoute direction, int chIdx, int nChans) const
{
    const int total = static_cast<int>(Channels(direction).size());
    if (chIdx < 0 || chIdx >= total)
        return 0;
    return std::clamp(nChans, 0, total - chIdx);
}

void IPlugProcessor::SetChannelConnections(ERoute direction, int chIdx, int nChans, bool connected)
{
    nChans = ClampRange(direction, chIdx, nChans);
    auto& channels = Channels(direction);
    auto& pointers = Pointers(direction);
    for (int c = chIdx; c < chIdx + nChans; ++c) {
        channels[c].connected = connected;
        pointers[c] = channels[c].scratch.data();
    }
}

bool IPlugProcessor::IsChannelConnected(ERoute direction, int chIdx) const
{
    if (ClampRange(direction, chIdx, 1) == 0)
        return false;
    return Channels(direction)[chIdx].connected;
}

void IPlugProcessor::AttachBuffers64(ERoute direction, int chIdx, int nChans, double* const* host,
                                     int offset)
{
    nChans = ClampRange(direction, chIdx, nChans);
    auto& channels = Channels(direction);
    auto& pointers = Pointers(direction);
    for (int i = 0; i < nChans; ++i) {
        const int c = chIdx + i;
        pointers[c] = channels[c].scratch.data();
        if (channels[c].connected && host && host[i])
            pointers[c] = host[i] + offset;
    }
}

void IPlugProcessor::AttachInputBuffers32(int chIdx, int nChans, float* const* host, int offset,
                                          int nFrames)
{
    nChans = ClampRange(kInput, chIdx, nChans);
    nFrames = std::clamp(nFrames, 0, mScratchSize);
    for (int i = 0; i < nChans; ++i) {
        const int c = chIdx + i;
        Channel& channel = mIns[c];
        mInPtrs[c] = channel.scratch.data();
        if (channel.connected && host && host[i]) {
            const float* src = host[i] + offset;
            for (int s = 0; s < nFrames; ++s)
                channel.scratch[s] = static_cast<double>(src[s]);
        }
    }
}

void IPlugProcessor::AttachOutputBuffers32(int chIdx, int nChans)
{
    nChans = ClampRange(kOutput, chIdx, nChans);
    for (int c = chIdx; c < chIdx + nChans; ++c)
        mOutPtrs[c] = mOuts[c].scratch.data();
}

void IPlugProcessor::CopyOutputBuffers32(int chIdx, int nChans, float* const* host, int offset,
                                         int nFrames) const
{
    nChans = ClampRange(kOutput, chIdx, nChans);
    nFrames = std::clamp(nFrames, 0, mScratchSize);
    if (!host)
        return;
    for (int i = 0; i < nChans; ++i) {
        const Channel& channel = mOuts[chIdx + i];
        if (!channel.connected || !host[i])
            continue;
        float* dst = host[i] + offset;
        for (int s = 0; s < nFrames; ++s)
            dst[s] = static_cast<float>(channel.scratch[s]);
    }
}

double* IPlugProcessor::Entry(ERoute direction, int chIdx) const
{
    const auto& pointers = direction == kInput ? mInPtrs : mOutPtrs;
    if (chIdx < 0 || chIdx >= static_cast<int>(pointers.size()))
        return nullptr;
    return pointers[chIdx];
}

const double* IPlugProcessor::Scratch(ERoute direction, int chIdx) const
{
    if (ClampRange(direction, chIdx, 1) == 0)
        return nullptr;
    return Channels(direction)[chIdx].scratch.data();
}

void IPlugProcessor::PassThroughBypassed(int nFrames)
{
    const int nChans = std::min(MaxNChannels(kInput), MaxNChannels(kOutput));
    mBypassDelay.Process(mInPtrs.data(), mOutPtrs.data(), nChans, nFrames);
}

} // namespace iplug
