/*
 * Owns the sample memory for a processing block and presents it in the pointer layout that
 * ProcessData expects. Construction allocates each channel at the full block size and binds the
 * pointers once; after that samples are written and read in place, and prepare fills in the record
 * for a block. Samples are kept as float or double, whichever the size chosen at construction
 * says, while the general accessors use double. Bus and channel indexes are checked with at(),
 * which throws when they are out of range.
 */
#include "vst3host/ProcessBuffers.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>

namespace vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

ProcessBuffers::ProcessBuffers(SampleSize size, std::vector<int32> inputChannels,
                               std::vector<int32> outputChannels, int32 maxFrames)
    : size_(size), maxFrames_(std::max<int32>(maxFrames, 0))
{
    for (int32 c : inputChannels)
        in_.push_back(makeBus(c));
    for (int32 c : outputChannels)
        out_.push_back(makeBus(c));
    // The bus records need their final size before bindPointers writes to them by index, and the
    // buses must all exist by then, since their addresses are stored.
    inBuffers_.resize(in_.size());
    outBuffers_.resize(out_.size());
    bindPointers();
}

ProcessBuffers::Bus ProcessBuffers::makeBus(int32 channels) const
{
    if (channels < 0)
        throw std::invalid_argument("negative channel count");
    Bus bus;
    const auto n = static_cast<size_t>(maxFrames_);
    // Just one of the two sample lists is filled and the other stays empty; fill and bindPointers
    // rely on this and go through both.
    if (size_ == SampleSize::Float32)
        bus.samples32.assign(static_cast<size_t>(channels), std::vector<float>(n, 0.0f));
    else
        bus.samples64.assign(static_cast<size_t>(channels), std::vector<double>(n, 0.0));
    return bus;
}

// Builds two levels: a bus record points to an array of channel pointers, which point to the
// samples. A stereo float bus has two entries in pointers32, and channelBuffers32 points to the
// first. The sample and pointer vectors must not be resized afterwards, or the processor would get
// stale addresses.
void ProcessBuffers::bindPointers()
{
    auto bind = [this](std::vector<Bus>& buses, std::vector<AudioBusBuffers>& buffers) {
        for (size_t b = 0; b < buses.size(); ++b) {
            Bus& bus = buses[b];
            bus.pointers32.clear();
            bus.pointers64.clear();
            for (auto& ch : bus.samples32)
                bus.pointers32.push_back(ch.data());
            for (auto& ch : bus.samples64)
                bus.pointers64.push_back(ch.data());
            AudioBusBuffers& abb = buffers[b];
            abb.silenceFlags = 0;
            if (size_ == SampleSize::Float32) {
                abb.numChannels = static_cast<int32>(bus.pointers32.size());
                abb.channelBuffers32 = bus.pointers32.empty() ? nullptr : bus.pointers32.data();
            } else {
                abb.numChannels = static_cast<int32>(bus.pointers64.size());
                abb.channelBuffers64 = bus.pointers64.empty() ? nullptr : bus.pointers64.data();
            }
        }
    };
    bind(in_, inBuffers_);
    bind(out_, outBuffers_);
}

int32 ProcessBuffers::inputChannels(int32 bus) const
{
    // A negative bus becomes a huge number in the cast, so at() throws for it as well.
    return inBuffers_.at(static_cast<size_t>(bus)).numChannels;
}

int32 ProcessBuffers::outputChannels(int32 bus) const
{
    return outBuffers_.at(static_cast<size_t>(bus)).numChannels;
}

void ProcessBuffers::setInput(int32 bus, int32 channel, std::span<const double> samples)
{
    Bus& b = in_.at(static_cast<size_t>(bus));
    // Extra samples are dropped, and a short span leaves the rest of the channel as it was. With
    // 512 frames, 600 samples fill it and 100 samples leave frames 100 to 511 unchanged.
    const size_t n = std::min(samples.size(), static_cast<size_t>(maxFrames_));
    if (size_ == SampleSize::Float32) {
        auto& ch = b.samples32.at(static_cast<size_t>(channel));
        for (size_t i = 0; i < n; ++i)
            ch[i] = static_cast<float>(samples[i]);
    } else {
        auto& ch = b.samples64.at(static_cast<size_t>(channel));
        std::copy_n(samples.begin(), n, ch.begin());
    }
}

void ProcessBuffers::fill(std::vector<Bus>& buses, double value)
{
    for (auto& b : buses) {
        for (auto& ch : b.samples32)
            std::fill(ch.begin(), ch.end(), static_cast<float>(value));
        for (auto& ch : b.samples64)
            std::fill(ch.begin(), ch.end(), value);
    }
}

void ProcessBuffers::fillInputs(double value)
{
    fill(in_, value);
}

void ProcessBuffers::fillOutputs(double value)
{
    fill(out_, value);
}

double ProcessBuffers::sample(const Bus& bus, int32 channel, int32 frame) const
{
    // The frame is checked here because the inner index below is not; the channel is checked by
    // at().
    if (frame < 0 || frame >= maxFrames_)
        throw std::out_of_range("frame out of range");
    if (size_ == SampleSize::Float32)
        return bus.samples32.at(static_cast<size_t>(channel))[static_cast<size_t>(frame)];
    return bus.samples64.at(static_cast<size_t>(channel))[static_cast<size_t>(frame)];
}

double ProcessBuffers::input(int32 bus, int32 channel, int32 frame) const
{
    return sample(in_.at(static_cast<size_t>(bus)), channel, frame);
}

double ProcessBuffers::output(int32 bus, int32 channel, int32 frame) const
{
    return sample(out_.at(static_cast<size_t>(bus)), channel, frame);
}

std::vector<double> ProcessBuffers::outputChannel(int32 bus, int32 channel, int32 frames) const
{
    const Bus& b = out_.at(static_cast<size_t>(bus));
    // The count is clamped to the buffer: with 512 frames, a request for 600 gives 512 values and
    // a negative one gives none.
    std::vector<double> r(static_cast<size_t>(std::clamp(frames, 0, maxFrames_)));
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = sample(b, channel, static_cast<int32>(i));
    return r;
}

template <typename Sample>
Sample* ProcessBuffers::channelData(std::vector<Bus>& buses, int32 bus, int32 channel)
{
    constexpr bool is32 = std::is_same_v<Sample, float>;
    auto& b = buses.at(static_cast<size_t>(bus));
    // Asking for the other sample type gives null instead of an exception. The bus index has been
    // checked by then, but the channel index has not.
    if (size_ != (is32 ? SampleSize::Float32 : SampleSize::Float64))
        return nullptr;
    if constexpr (is32)
        return b.samples32.at(static_cast<size_t>(channel)).data();
    else
        return b.samples64.at(static_cast<size_t>(channel)).data();
}

float* ProcessBuffers::input32(int32 bus, int32 channel)
{
    return channelData<float>(in_, bus, channel);
}

double* ProcessBuffers::input64(int32 bus, int32 channel)
{
    return channelData<double>(in_, bus, channel);
}

float* ProcessBuffers::output32(int32 bus, int32 channel)
{
    return channelData<float>(out_, bus, channel);
}

double* ProcessBuffers::output64(int32 bus, int32 channel)
{
    return channelData<double>(out_, bus, channel);
}

// The flags stay set from block to block, because prepare resets only those of the outputs.
// Whoever writes new input must update them.
void ProcessBuffers::setInputSilenceFlags(int32 bus, uint64 flags)
{
    inBuffers_.at(static_cast<size_t>(bus)).silenceFlags = flags;
}

ProcessData& ProcessBuffers::prepare(int32 numFrames, IParameterChanges* inputChanges,
                                     IParameterChanges* outputChanges, int32 processMode)
{
    if (numFrames < 0 || numFrames > maxFrames_)
        throw std::out_of_range("block larger than the buffers");
    // The processor may have marked outputs silent in the last block, and such a mark must not
    // carry over to this one.
    for (auto& o : outBuffers_)
        o.silenceFlags = 0;
    // Starting from an empty record also clears fields not set below, so nothing from the last
    // block remains.
    data_ = ProcessData{};
    data_.processMode = processMode;
    data_.symbolicSampleSize = static_cast<int32>(size_);
    data_.numSamples = numFrames;
    // A side switched off is passed as zero buses with a null pointer, though its buffers still
    // exist.
    data_.numInputs = passInputs_ ? static_cast<int32>(inBuffers_.size()) : 0;
    data_.numOutputs = passOutputs_ ? static_cast<int32>(outBuffers_.size()) : 0;
    data_.inputs = data_.numInputs > 0 ? inBuffers_.data() : nullptr;
    data_.outputs = data_.numOutputs > 0 ? outBuffers_.data() : nullptr;
    data_.inputParameterChanges = inputChanges;
    data_.outputParameterChanges = outputChanges;
    // The reference is to a member that the next prepare overwrites, so it serves one block at a
    // time.
    return data_;
}

} // namespace vst3host
