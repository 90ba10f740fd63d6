// Host audio buffers for processing calls: any number of buses and channels, in 32-bit or
// 64-bit samples, and the ProcessData that hands them to the plug-in.
#pragma once

#include "vst3/processor.h"

#include <span>
#include <vector>

namespace vst3host {

enum class SampleSize : Steinberg::int32 {
    Float32 = Steinberg::Vst::kSample32,
    Float64 = Steinberg::Vst::kSample64,
};

class ProcessBuffers {
public:
    // Channel counts per input bus and per output bus; every channel holds maxFrames samples.
    ProcessBuffers(SampleSize size, std::vector<Steinberg::int32> inputChannels,
                   std::vector<Steinberg::int32> outputChannels, Steinberg::int32 maxFrames);
    ProcessBuffers(const ProcessBuffers&) = delete;
    ProcessBuffers& operator=(const ProcessBuffers&) = delete;

    SampleSize sampleSize() const { return size_; }
    Steinberg::int32 maxFrames() const { return maxFrames_; }
    Steinberg::int32 inputBusCount() const { return static_cast<Steinberg::int32>(in_.size()); }
    Steinberg::int32 outputBusCount() const { return static_cast<Steinberg::int32>(out_.size()); }
    Steinberg::int32 inputChannels(Steinberg::int32 bus) const;
    Steinberg::int32 outputChannels(Steinberg::int32 bus) const;

    // Writes samples into an input channel from frame 0, converted to the sample size.
    void setInput(Steinberg::int32 bus, Steinberg::int32 channel, std::span<const double> samples);
    void fillInputs(double value);
    void fillOutputs(double value);
    double input(Steinberg::int32 bus, Steinberg::int32 channel, Steinberg::int32 frame) const;
    double output(Steinberg::int32 bus, Steinberg::int32 channel, Steinberg::int32 frame) const;
    std::vector<double> outputChannel(Steinberg::int32 bus, Steinberg::int32 channel,
                                      Steinberg::int32 frames) const;

    // Raw channel memory, for the matching sample size only (null otherwise).
    float* input32(Steinberg::int32 bus, Steinberg::int32 channel);
    double* input64(Steinberg::int32 bus, Steinberg::int32 channel);
    float* output32(Steinberg::int32 bus, Steinberg::int32 channel);
    double* output64(Steinberg::int32 bus, Steinberg::int32 channel);

    // When off, the process data carries no input (or output) buses: count 0, null pointer.
    void setPassInputs(bool pass) { passInputs_ = pass; }
    void setPassOutputs(bool pass) { passOutputs_ = pass; }
    // Sets the silence flags of an input bus.
    void setInputSilenceFlags(Steinberg::int32 bus, Steinberg::uint64 flags);

    // The process data for one call of numFrames (at most maxFrames) samples.
    Steinberg::Vst::ProcessData& prepare(Steinberg::int32 numFrames,
                                         Steinberg::Vst::IParameterChanges* inputChanges = nullptr,
                                         Steinberg::Vst::IParameterChanges* outputChanges = nullptr,
                                         Steinberg::int32 processMode = Steinberg::Vst::kRealtime);

private:
    struct Bus {
        std::vector<std::vector<float>> samples32;
        std::vector<std::vector<double>> samples64;
        std::vector<float*> pointers32;
        std::vector<double*> pointers64;
    };
    Bus makeBus(Steinberg::int32 channels) const;
    double sample(const Bus& bus, Steinberg::int32 channel, Steinberg::int32 frame) const;
    static void fill(std::vector<Bus>& buses, double value);
    // A channel's memory when the buffers hold samples of type Sample (float or double), else null.
    template <typename Sample>
    Sample* channelData(std::vector<Bus>& buses, Steinberg::int32 bus, Steinberg::int32 channel);
    void bindPointers();

    SampleSize size_;
    Steinberg::int32 maxFrames_;
    std::vector<Bus> in_;
    std::vector<Bus> out_;
    std::vector<Steinberg::Vst::AudioBusBuffers> inBuffers_;
    std::vector<Steinberg::Vst::AudioBusBuffers> outBuffers_;
    Steinberg::Vst::ProcessData data_{};
    bool passInputs_ = true;
    bool passOutputs_ = true;
};

} // namespace vst3host
