#pragma once

// A small plug-in of the framework's own for its tests: three slots (a continuous gain, an
// integer mode with display texts and one slot left at the framework's default), a main
// input with an optional sidechain, and hooks that record what the framework calls. It is
// driven with the host library's stream, parameter queues, buffers and host objects.

#include "IPlugVST3.h"

#include "vst3host/ComponentHandler.h"
#include "vst3host/HostApplication.h"
#include "vst3host/MemoryStream.h"
#include "vst3host/ParameterChanges.h"
#include "vst3host/ProcessBuffers.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace testplug {

enum EParams { kGain = 0, kMode, kLevel, kNumParams };

inline constexpr int kLatency = 8;

inline iplug::Config MakeConfig()
{
    return iplug::Config(kNumParams, 1, "1-1 2-2 2.2-2", "Testplug", "Testplug Pro", "Acme Audio",
                         0x00010203, iplug::MakeFourCC("TST1"), iplug::MakeFourCC("Acme"), kLatency,
                         false, false, false, true, iplug::kPlugTypeEffect, true, 400, 200, 200,
                         800, 100, 400, false, "com.acme.vst3.Testplug");
}

// "Gain" -24..12 dB in steps of 0.1, default 0; "Mode" 0..2 named Soft, Hard, Auto, default 1;
// slot 2 untouched.
inline void InitParams(iplug::IPluginBase& plug)
{
    plug.GetParam(kGain)->InitDouble("Gain", 0., -24., 12., 0.1, "dB");
    plug.GetParam(kMode)->InitInt("Mode", 1, 0, 2);
    plug.GetParam(kMode)->SetDisplayText(0, "Soft");
    plug.GetParam(kMode)->SetDisplayText(1, "Hard");
    plug.GetParam(kMode)->SetDisplayText(2, "Auto");
}

// Which hook throws, to see that no exception crosses the binary interface.
enum class Throw { Nothing, OnPrepare, OnReset, OnParamChange, Serialize, Unserialize };

// Records what the framework calls. ProcessBlock keeps a copy of every input entry and
// writes output k = input k * 0.5 + input (k + 2) * 0.25.
class TestPlug : public iplug::IPlugVST3 {
public:
    TestPlug() : iplug::IPlugVST3(iplug::InstanceInfo{}, MakeConfig()) { InitParams(*this); }

    void OnPrepare() override
    {
        Maybe(Throw::OnPrepare);
        ++prepareCount;
    }
    void OnReset() override
    {
        Maybe(Throw::OnReset);
        ++resetCount;
        resetSampleRate = GetSampleRate();
    }
    void OnParamChange(int paramIdx) override
    {
        Maybe(Throw::OnParamChange);
        paramChanges.push_back(paramIdx);
    }
    void OnParamChangeUI(int paramIdx) override { uiChanges.push_back(paramIdx); }

    void ProcessBlock(double** inputs, double** outputs, int nFrames) override
    {
        ++processCount;
        lastFrames = nFrames;
        for (int c = 0; c < 4; ++c)
            lastInputs[c].assign(inputs[c], inputs[c] + nFrames);
        for (int k = 0; k < 2; ++k) {
            for (int i = 0; i < nFrames; ++i)
                outputs[k][i] = inputs[k][i] * 0.5 + inputs[k + 2][i] * 0.25;
        }
    }

    bool SerializeState(iplug::IByteChunk& chunk) const override
    {
        Maybe(Throw::Serialize);
        SerializeEditorState(chunk);
        return SerializeParams(chunk) && !failSerialize;
    }

    int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override
    {
        Maybe(Throw::Unserialize);
        return UnserializeParams(chunk, UnserializeEditorState(chunk, startPos));
    }

    void ClearRecords()
    {
        paramChanges.clear();
        uiChanges.clear();
        prepareCount = 0;
        resetCount = 0;
        processCount = 0;
    }

    std::vector<int> paramChanges;
    std::vector<int> uiChanges;
    int prepareCount = 0;
    int resetCount = 0;
    double resetSampleRate = 0.0;
    int processCount = 0;
    int lastFrames = -1;
    std::vector<double> lastInputs[4];
    bool failSerialize = false;
    Throw throwing = Throw::Nothing;

private:
    void Maybe(Throw hook) const
    {
        if (throwing != hook)
            return;
        if (hook == Throw::OnPrepare)
            throw std::bad_alloc();
        throw std::runtime_error("hook failed");
    }
};

// Owns one reference and releases it.
struct PlugDeleter {
    void operator()(iplug::IPlugVST3* plug) const { plug->release(); }
};
using PlugPtr = std::unique_ptr<TestPlug, PlugDeleter>;

inline PlugPtr MakePlug()
{
    return PlugPtr(new TestPlug());
}

// A host application of the given name, as the context of initialize.
inline Steinberg::FUnknown* HostContext(vst3host::Ptr<vst3host::HostApplication>& host)
{
    return static_cast<Steinberg::Vst::IHostApplication*>(host.get());
}

// An initialised instance whose host has the given name; the records start empty.
struct Initialized {
    explicit Initialized(const std::string& hostName = "Test Host")
        : host(vst3host::HostApplication::create(hostName))
    {
        plug->initialize(HostContext(host));
        plug->ClearRecords();
    }
    TestPlug* operator->() const { return plug.get(); }
    TestPlug& operator*() const { return *plug; }

    vst3host::Ptr<vst3host::HostApplication> host;
    PlugPtr plug = MakePlug();
};

inline Steinberg::Vst::ProcessSetup MakeSetup(double sampleRate, int maxBlock, bool use64 = true)
{
    return {Steinberg::Vst::kRealtime,
            use64 ? Steinberg::Vst::kSample64 : Steinberg::Vst::kSample32, maxBlock, sampleRate};
}

// Set up at 44.1 kHz, active and processing; the records start empty.
inline void StartProcessing(TestPlug& plug, int maxBlock = 256, bool use64 = true)
{
    Steinberg::Vst::ProcessSetup setup = MakeSetup(44100., maxBlock, use64);
    plug.setupProcessing(setup);
    plug.setActive(1);
    plug.setProcessing(1);
    plug.ClearRecords();
}

inline vst3host::SampleSize SizeOf(bool use64)
{
    return use64 ? vst3host::SampleSize::Float64 : vst3host::SampleSize::Float32;
}

// A ramp of n samples: start, start + step, ...
inline std::vector<double> Ramp(int n, double start, double step)
{
    std::vector<double> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = start + step * i;
    return v;
}

inline std::vector<double> Constant(int n, double v)
{
    return std::vector<double>(static_cast<size_t>(n), v);
}

inline std::string ToUtf8(const Steinberg::Vst::TChar* text)
{
    return Steinberg::utf16ToUtf8(text, 128);
}

// The bytes of a stream's chunk: editor portion, then the slot values; no flag.
inline std::vector<std::uint8_t> ChunkBytes(int width, int height, float scale,
                                            const std::vector<double>& values)
{
    iplug::IByteChunk chunk;
    chunk.Put(&width);
    chunk.Put(&height);
    chunk.Put(&scale);
    for (double v : values)
        chunk.Put(&v);
    return std::vector<std::uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size());
}

} // namespace testplug
