/*
 * Routes the host's audio buffers to one double pointer per channel and back. The constructor
 * sizes channels and bus slots for the maxima over all configurations, so creating buses later
 * allocates no new slots. For a block, ConnectChannels marks the channels the host supplies, then
 * AttachBuffers points the entries at host memory for 64-bit audio, or at scratch for 32-bit
 * audio, converting the inputs. ReturnBuffers finally narrows 32-bit outputs from scratch to the
 * host. Scratch must already be as long as the longest 32-bit block, because both copies stop at
 * its size.
 */
#include "IPlugProcessor.h"

#include <algorithm>
#include <cmath>

namespace iplug {

using Steinberg::Vst::AudioBusBuffers;
using Steinberg::Vst::ProcessData;

bool IsValidSampleRate(double sampleRate)
{
    return std::isfinite(sampleRate) && sampleRate >= kMinSampleRate &&
           sampleRate <= kMaxSampleRate;
}

bool IsValidBlockSize(int maxBlockSize)
{
    return maxBlockSize >= kMinBlockSize && maxBlockSize <= kMaxBlockSize;
}

IPlugProcessor::IPlugProcessor(const char* channelIOStr, int latency)
{
    ParseChannelIOStr(channelIOStr, mIOConfigs, mMaxima);
    // The slots are allocated once at the largest bus count; CreateBuses refills them in place and
    // cuts longer lists to this size.
    mInputBuses = std::make_unique<Bus[]>(static_cast<size_t>(mMaxima.nInBuses));
    mOutputBuses = std::make_unique<Bus[]>(static_cast<size_t>(mMaxima.nOutBuses));
    mIns.resize(static_cast<size_t>(mMaxima.nInChans));
    mOuts.resize(static_cast<size_t>(mMaxima.nOutChans));
    mInPtrs.assign(mIns.size(), nullptr);
    mOutPtrs.assign(mOuts.size(), nullptr);
    mBypassDelay.Resize(mMaxima.nInChans, latency);
    // This has to come after the channel and pointer lists are sized. It gives each channel its
    // buffer and replaces the null entries set above.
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

// Offsets add up the largest size of each earlier bus over all configurations, not its current
// size, so a bus keeps its first channel whichever configuration is in use. With "1-2 2.2-2",
// input bus 1 starts at channel 2 even when bus 0 carries one channel.
int IPlugProcessor::BusChannelOffset(ERoute direction, int busIdx) const
{
    int offset = 0;
    for (int b = 0; b < busIdx; ++b)
        offset += MaxNChannelsForBus(direction, b);
    return offset;
}

// --- Buses ------------------------------------------------------------------------------

void IPlugProcessor::CreateBuses(const IOConfig& inputs, const IOConfig& outputs)
{
    const auto fill = [](Bus* buses, std::atomic<int>& count, std::vector<BusDescription> descs) {
        // The count drops to 0 before the slots are rewritten and rises again only when they are
        // complete, so a lookup that starts in between finds no bus rather than a half-written
        // one.
        count.store(0);
        for (size_t b = 0; b < descs.size(); ++b) {
            buses[b].active.store(descs[b].activeByDefault);
            buses[b].description = std::move(descs[b]);
        }
        count.store(static_cast<int>(descs.size()));
    };
    // The two directions are described separately and may come from different configurations.
    std::vector<BusDescription> ins = MakeBusDescriptions(inputs, kInput);
    std::vector<BusDescription> outs = MakeBusDescriptions(outputs, kOutput);
    ins.resize(std::min(ins.size(), static_cast<size_t>(mMaxima.nInBuses)));
    outs.resize(std::min(outs.size(), static_cast<size_t>(mMaxima.nOutBuses)));
    fill(mInputBuses.get(), mNInputBuses, std::move(ins));
    fill(mOutputBuses.get(), mNOutputBuses, std::move(outs));
}

void IPlugProcessor::RemoveBuses()
{
    // Only the counts are reset; the slots keep their old descriptions and flags until CreateBuses
    // overwrites them.
    mNInputBuses.store(0);
    mNOutputBuses.store(0);
}

int IPlugProcessor::NBuses(ERoute direction) const
{
    return direction == kInput ? mNInputBuses.load() : mNOutputBuses.load();
}

// The result points into the slot itself, so a later CreateBuses changes what it shows.
const BusDescription* IPlugProcessor::GetBus(ERoute direction, int busIdx) const
{
    if (busIdx < 0 || busIdx >= NBuses(direction))
        return nullptr;
    return &Buses(direction)[busIdx].description;
}

bool IPlugProcessor::IsBusActive(ERoute direction, int busIdx) const
{
    if (busIdx < 0 || busIdx >= NBuses(direction))
        return false;
    return Buses(direction)[busIdx].active.load(std::memory_order_relaxed);
}

bool IPlugProcessor::SetBusActive(ERoute direction, int busIdx, bool active)
{
    if (busIdx < 0 || busIdx >= NBuses(direction))
        return false;
    Buses(direction)[busIdx].active.store(active, std::memory_order_relaxed);
    return true;
}

// --- Scratch buffers and entries ----------------------------------------------------------

void IPlugProcessor::ResizeScratchBuffers(int maxBlockSize)
{
    // At least one sample is kept, so a zero or negative size still leaves each channel a real
    // buffer to point at.
    maxBlockSize = std::max(maxBlockSize, 1);
    // An unchanged size skips the refill, so the samples in scratch survive the call; a changed
    // size zeroes them.
    if (maxBlockSize != mScratchSize) {
        for (auto* channels : {&mIns, &mOuts}) {
            for (Channel& channel : *channels)
                channel.scratch.assign(static_cast<size_t>(maxBlockSize), 0.0);
        }
        mScratchSize = maxBlockSize;
    }
    // The refill may have moved the buffers, which would leave the entries dangling. It also runs
    // at an unchanged size, replacing entries that still point at host memory.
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

// Limits a channel range to the channels that exist: with 4 channels, a start of 3 and a count of
// 2 give 1. A start outside the list or a negative count gives 0, so the callers' loops do not
// run; with a count of 1 it serves as an index check.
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
        // The entry goes back to scratch when connecting as well as when disconnecting; the host's
        // pointer is put in later by AttachBuffers.
        pointers[c] = channels[c].scratch.data();
    }
}

bool IPlugProcessor::IsChannelConnected(ERoute direction, int chIdx) const
{
    if (ClampRange(direction, chIdx, 1) == 0)
        return false;
    return Channels(direction)[chIdx].connected;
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

// --- Routing ----------------------------------------------------------------------------

int IPlugProcessor::NHostChannels(ERoute direction, int busIdx, const AudioBusBuffers& bus) const
{
    // Host channels beyond the bus's largest declared size are ignored, so they cannot spill into
    // the next bus's entries.
    return std::min(bus.numChannels, MaxNChannelsForBus(direction, busIdx));
}

void IPlugProcessor::ConnectChannels(const ProcessData& data)
{
    if (data.numInputs > 0 && data.inputs) {
        // Everything is disconnected before the supplied channels are connected, so when the host
        // sends 1 channel to a 2-channel bus, the second does not keep its flag from an earlier
        // block.
        SetChannelConnections(kInput, 0, MaxNChannels(kInput), false);
        SetChannelConnections(kInput, 0, NHostChannels(kInput, 0, data.inputs[0]), true);

        const bool auxActive = NBuses(kInput) > 1 && IsBusActive(kInput, 1);
        if (auxActive) {
            if (data.numInputs > 1)
                SetChannelConnections(kInput, BusChannelOffset(kInput, 1),
                                      NHostChannels(kInput, 1, data.inputs[1]), true);
        } else if (mAuxWasActive) {
            // Scratch may still hold the last auxiliary samples from 32-bit blocks, and the
            // disconnected entries now read from it, so without this they would repeat in every
            // block. mAuxWasActive limits the clearing to the block where the bus goes inactive.
            // Main inputs are cleared too, so this must happen before AttachBuffers copies new
            // samples in.
            ZeroScratchBuffers();
        }
        mAuxWasActive = auxActive;
    }

    SetChannelConnections(kOutput, 0, MaxNChannels(kOutput), false);
    if (data.outputs) {
        const int nBuses = std::min(static_cast<int>(data.numOutputs), NBuses(kOutput));
        for (int b = 0; b < nBuses; ++b) {
            if (IsBusActive(kOutput, b))
                SetChannelConnections(kOutput, BusChannelOffset(kOutput, b),
                                      NHostChannels(kOutput, b, data.outputs[b]), true);
        }
    }
}

void IPlugProcessor::AttachBuffers(const ProcessData& data, int offset, int nFrames)
{
    const bool is64 = data.symbolicSampleSize == Steinberg::Vst::kSample64;
    // Entries may still hold host pointers from the previous block, and the loops below reach only
    // the buses passed in this call, so all of them are reset first.
    PointEntriesAtScratch();

    const int nIns = data.inputs ? std::min(static_cast<int>(data.numInputs), NBuses(kInput)) : 0;
    for (int b = 0; b < nIns; ++b) {
        const AudioBusBuffers& bus = data.inputs[b];
        const int chIdx = BusChannelOffset(kInput, b);
        const int nChans = NHostChannels(kInput, b, bus);
        if (is64)
            AttachBuffers64(kInput, chIdx, nChans, bus.channelBuffers64, offset);
        else
            AttachInputBuffers32(chIdx, nChans, bus.channelBuffers32, offset, nFrames);
    }

    const int nOuts =
        data.outputs ? std::min(static_cast<int>(data.numOutputs), NBuses(kOutput)) : 0;
    for (int b = 0; b < nOuts; ++b) {
        const AudioBusBuffers& bus = data.outputs[b];
        const int chIdx = BusChannelOffset(kOutput, b);
        const int nChans = NHostChannels(kOutput, b, bus);
        if (is64)
            AttachBuffers64(kOutput, chIdx, nChans, bus.channelBuffers64, offset);
        else
            AttachOutputBuffers32(chIdx, nChans);
    }
}

void IPlugProcessor::ReturnBuffers(const ProcessData& data, int offset, int nFrames) const
{
    // With 64-bit samples, connected entries point straight into the host's buffers, so the output
    // is already in place.
    if (data.symbolicSampleSize == Steinberg::Vst::kSample64 || !data.outputs)
        return;
    nFrames = std::clamp(nFrames, 0, mScratchSize);
    const int nOuts = std::min(static_cast<int>(data.numOutputs), NBuses(kOutput));
    for (int b = 0; b < nOuts; ++b) {
        const AudioBusBuffers& bus = data.outputs[b];
        float* const* host = bus.channelBuffers32;
        if (!host)
            continue;
        const int chIdx = BusChannelOffset(kOutput, b);
        const int nChans = ClampRange(kOutput, chIdx, NHostChannels(kOutput, b, bus));
        for (int i = 0; i < nChans; ++i) {
            const Channel& channel = mOuts[chIdx + i];
            // A disconnected channel's host buffer is left untouched, even though its scratch may
            // hold rendered samples.
            if (!channel.connected || !host[i])
                continue;
            // Only the host side is shifted by the offset; scratch starts at 0 for each part of a
            // block. With offset 64 and 32 frames, scratch samples 0 to 31 go to host samples 64
            // to 95.
            float* dst = host[i] + offset;
            for (int s = 0; s < nFrames; ++s)
                dst[s] = static_cast<float>(channel.scratch[s]);
        }
    }
}

void IPlugProcessor::AttachBuffers64(ERoute direction, int chIdx, int nChans, double* const* host,
                                     int offset)
{
    nChans = ClampRange(direction, chIdx, nChans);
    auto& channels = Channels(direction);
    auto& pointers = Pointers(direction);
    for (int i = 0; i < nChans; ++i) {
        const int c = chIdx + i;
        // Scratch is the fallback: a disconnected channel or a null host pointer still leaves the
        // entry with memory to read or write.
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
        // An input that is not connected keeps whatever its scratch already holds; nothing is
        // zeroed here.
        if (channel.connected && host && host[i]) {
            const float* src = host[i] + offset;
            for (int s = 0; s < nFrames; ++s)
                channel.scratch[s] = static_cast<double>(src[s]);
        }
    }
}

// Processing writes doubles, which cannot go into the host's float buffers, so outputs are
// rendered to scratch and converted by ReturnBuffers afterwards.
void IPlugProcessor::AttachOutputBuffers32(int chIdx, int nChans)
{
    nChans = ClampRange(kOutput, chIdx, nChans);
    for (int c = chIdx; c < chIdx + nChans; ++c)
        mOutPtrs[c] = mOuts[c].scratch.data();
}

void IPlugProcessor::PassThroughBypassed(int nFrames)
{
    // Only channels present in both directions are passed on: with 1 input and 2 outputs, just
    // channel 0 is handled. The pointers must already be attached for this block, and 32-bit
    // output still needs ReturnBuffers after this.
    const int nChans = std::min(MaxNChannels(kInput), MaxNChannels(kOutput));
    mBypassDelay.Process(mInPtrs.data(), mOutPtrs.data(), nChans, nFrames);
}

} // namespace iplug
