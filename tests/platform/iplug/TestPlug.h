#pragma once

// A small plug-in on the framework with the slot layout of Tovrane, and fake host objects
// (stream, parameter queues, host application, audio buffers) to drive it.

#include "IPlugVST3.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testplug {

enum EParams {
    kInputGain = 0,
    kThreshold,
    kOutput,
    kSidechainFilter,
    kDCThreshold,
    kMix,
    kMeter,
    kTimeConstant,
    kBypass,
    kExternalSidechain,
    kNumParams
};

inline constexpr const char* kChannelIO = "1-1 1.1-1 1.2-1 1.2-2 2.1-1 2.1-2 2-2 2.2-2";

inline iplug::Config MakeConfig()
{
    return iplug::Config(kNumParams, 1, kChannelIO, "Tovrane", "Tovrane", "Quillhaven", 0x00010000,
                         iplug::MakeFourCC("TOV1"), iplug::MakeFourCC("Qlhv"), 64, false, false,
                         false, true, iplug::kPlugTypeEffect, true, 815, 331, 407, 1630, 165, 662,
                         false, "com.Quillhaven.vst3.Tovrane");
}

// The slot definitions, in the order the plug-in makes them.
inline void InitParams(iplug::IPluginBase& plug)
{
    plug.GetParam(kInputGain)->InitDouble("Input Gain", -18., -96., 0., 1., "dB");
    plug.GetParam(kOutput)->InitDouble("Output", 0., -20., 20., 0.1, "dB");
    plug.GetParam(kThreshold)->InitDouble("Threshold", 0., 0., 10., 0.1);
    plug.GetParam(kDCThreshold)->InitDouble("DC Threshold", 5., 0., 10., 0.1);
    plug.GetParam(kMix)->InitDouble("Mix", 100., 0., 100., 1., "%");
    plug.GetParam(kSidechainFilter)->InitDouble("Sidechain Filter", 0., 0., 1000., 1., "Hz");
    plug.GetParam(kTimeConstant)->InitInt("Time Constant", 0, 0, 5);
    const char* texts[] = {"0.2ms - 0.3sec", "0.2ms - 0.8sec", "0.4ms - 2sec",
                           "0.8ms - 5sec",   "0.2ms - Auto",   "0.4ms - Auto"};
    for (int i = 0; i < 6; ++i)
        plug.GetParam(kTimeConstant)->SetDisplayText(i, texts[i]);
    plug.GetParam(kExternalSidechain)->InitInt("External Sidechain", 0, 0, 1);
    plug.GetParam(kBypass)->InitInt("Bypass", 1, 0, 1);
}

// Records what the framework calls. ProcessBlock keeps a copy of every input entry and
// writes output k = input k * 0.5 + input (k + 2) * 0.25.
class TestPlug : public iplug::IPlugVST3 {
public:
    TestPlug() : iplug::IPlugVST3(iplug::InstanceInfo{}, MakeConfig()) { InitParams(*this); }

    void OnReset() override
    {
        ++resetCount;
        resetSampleRate = GetSampleRate();
    }
    void OnParamChange(int paramIdx) override { paramChanges.push_back(paramIdx); }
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
        SerializeEditorState(chunk);
        return SerializeParams(chunk) && !failSerialize;
    }

    int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override
    {
        return UnserializeParams(chunk, UnserializeEditorState(chunk, startPos));
    }

    void ClearRecords()
    {
        paramChanges.clear();
        uiChanges.clear();
        resetCount = 0;
        processCount = 0;
    }

    std::vector<int> paramChanges;
    std::vector<int> uiChanges;
    int resetCount = 0;
    double resetSampleRate = 0.0;
    int processCount = 0;
    int lastFrames = -1;
    std::vector<double> lastInputs[4];
    bool failSerialize = false;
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

// --- Fake host objects ---------------------------------------------------------------------

// Host objects live on the test's stack: reference counting is a no-op.
#define TESTPLUG_NO_REFCOUNT                                                                       \
    Steinberg::uint32 PLUGIN_API addRef() override                                                 \
    {                                                                                              \
        return 1;                                                                                  \
    }                                                                                              \
    Steinberg::uint32 PLUGIN_API release() override                                                \
    {                                                                                              \
        return 1;                                                                                  \
    }

class FakeStream : public Steinberg::IBStream {
public:
    FakeStream() = default;
    explicit FakeStream(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {}

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    TESTPLUG_NO_REFCOUNT

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override
    {
        ++readCalls;
        readSizes.push_back(numBytes);
        const long available = static_cast<long>(data.size()) - pos;
        const long n = std::max(0L, std::min(static_cast<long>(numBytes), available));
        if (n > 0)
            std::memcpy(buffer, data.data() + pos, static_cast<size_t>(n));
        pos += n;
        if (numBytesRead)
            *numBytesRead = static_cast<Steinberg::int32>(n);
        if (errorAtEnd && n == 0)
            return Steinberg::kResultFalse;
        if (errorOnReadCall == readCalls)
            return Steinberg::kResultFalse;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override
    {
        if (static_cast<size_t>(pos + numBytes) > data.size())
            data.resize(static_cast<size_t>(pos + numBytes));
        if (numBytes > 0)
            std::memcpy(data.data() + pos, buffer, static_cast<size_t>(numBytes));
        pos += numBytes;
        ++writeCalls;
        if (numBytesWritten)
            *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 position, Steinberg::int32 mode,
                                       Steinberg::int64* result) override
    {
        if (failSeek)
            return Steinberg::kResultFalse;
        seekPositions.push_back(position);
        if (mode == kIBSeekSet)
            pos = static_cast<long>(position);
        else if (mode == kIBSeekCur)
            pos += static_cast<long>(position);
        else
            pos = static_cast<long>(data.size()) + static_cast<long>(position);
        if (result)
            *result = pos;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* position) override
    {
        if (position)
            *position = pos;
        return Steinberg::kResultOk;
    }

    std::vector<std::uint8_t> data;
    long pos = 0;
    bool errorAtEnd = false;  // a read that delivers no bytes reports an error
    int errorOnReadCall = -1; // this read (1-based) reports an error
    bool failSeek = false;
    int readCalls = 0;
    int writeCalls = 0;
    std::vector<Steinberg::int32> readSizes;
    std::vector<Steinberg::int64> seekPositions;
};

class FakeQueue : public Steinberg::Vst::IParamValueQueue {
public:
    FakeQueue(Steinberg::Vst::ParamID id, std::vector<double> values, bool unreadable = false)
        : id(id), values(std::move(values)), unreadable(unreadable)
    {}

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    TESTPLUG_NO_REFCOUNT

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override
    {
        return static_cast<Steinberg::int32>(values.size());
    }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override
    {
        if (unreadable || index < 0 || index >= getPointCount())
            return Steinberg::kResultFalse;
        sampleOffset = index;
        value = values[static_cast<size_t>(index)];
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32, Steinberg::Vst::ParamValue,
                                           Steinberg::int32&) override
    {
        return Steinberg::kResultFalse;
    }

    Steinberg::Vst::ParamID id;
    std::vector<double> values;
    bool unreadable;
};

class FakeChanges : public Steinberg::Vst::IParameterChanges {
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    TESTPLUG_NO_REFCOUNT

    Steinberg::int32 PLUGIN_API getParameterCount() override
    {
        return static_cast<Steinberg::int32>(queues.size());
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override
    {
        if (index < 0 || index >= getParameterCount())
            return nullptr;
        return queues[static_cast<size_t>(index)].get();
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID&,
                                                                  Steinberg::int32&) override
    {
        return nullptr;
    }

    void Add(Steinberg::Vst::ParamID id, std::vector<double> values, bool unreadable = false)
    {
        queues.push_back(std::make_unique<FakeQueue>(id, std::move(values), unreadable));
    }

    std::vector<std::unique_ptr<FakeQueue>> queues;
};

class FakeHostApplication : public Steinberg::Vst::IHostApplication {
public:
    explicit FakeHostApplication(std::string name) : name(std::move(name)) {}

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        if (Steinberg::iidEqual(iid, Steinberg::FUnknown::iid) ||
            Steinberg::iidEqual(iid, Steinberg::Vst::IHostApplication::iid)) {
            *obj = this;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    TESTPLUG_NO_REFCOUNT

    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 out) override
    {
        Steinberg::copyUtf8ToUtf16(out, 128, name);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID, Steinberg::TUID,
                                                 void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNotImplemented;
    }

    std::string name;
};

// A host application that outlives every plug-in of the test program.
inline FakeHostApplication& HostNamed(const std::string& name)
{
    static std::map<std::string, std::unique_ptr<FakeHostApplication>> hosts;
    auto& host = hosts[name];
    if (!host)
        host = std::make_unique<FakeHostApplication>(name);
    return *host;
}

// Host audio buffers for one process call, in 32 or 64 bit.
class HostBuffers {
public:
    // Channel counts per bus.
    HostBuffers(std::vector<int> inBuses, std::vector<int> outBuses, int nFrames, bool use64)
        : mUse64(use64), mFrames(nFrames)
    {
        Make(inBuses, mIn);
        Make(outBuses, mOut);
    }

    // Sample i of host input channel c of bus b.
    void SetInput(int bus, int channel, const std::vector<double>& samples)
    {
        for (int i = 0; i < mFrames && i < static_cast<int>(samples.size()); ++i) {
            if (mUse64)
                mIn.buffers64[static_cast<size_t>(bus)][static_cast<size_t>(channel)]
                             [static_cast<size_t>(i)] = samples[static_cast<size_t>(i)];
            else
                mIn.buffers32[static_cast<size_t>(bus)][static_cast<size_t>(channel)]
                             [static_cast<size_t>(i)] =
                    static_cast<float>(samples[static_cast<size_t>(i)]);
        }
    }
    void FillOutputs(double value)
    {
        for (size_t b = 0; b < mOut.counts.size(); ++b)
            for (int c = 0; c < mOut.counts[b]; ++c)
                for (int i = 0; i < mFrames; ++i) {
                    if (mUse64)
                        mOut.buffers64[b][static_cast<size_t>(c)][static_cast<size_t>(i)] = value;
                    else
                        mOut.buffers32[b][static_cast<size_t>(c)][static_cast<size_t>(i)] =
                            static_cast<float>(value);
                }
    }
    double Output(int bus, int channel, int i) const
    {
        if (mUse64)
            return mOut.buffers64[static_cast<size_t>(bus)][static_cast<size_t>(channel)]
                                 [static_cast<size_t>(i)];
        return mOut.buffers32[static_cast<size_t>(bus)][static_cast<size_t>(channel)]
                             [static_cast<size_t>(i)];
    }

    Steinberg::Vst::ProcessData Data(Steinberg::Vst::IParameterChanges* changes = nullptr)
    {
        Steinberg::Vst::ProcessData data{};
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = mUse64 ? Steinberg::Vst::kSample64 : Steinberg::Vst::kSample32;
        data.numSamples = mFrames;
        data.numInputs = static_cast<Steinberg::int32>(mIn.buses.size());
        data.numOutputs = static_cast<Steinberg::int32>(mOut.buses.size());
        data.inputs = mIn.buses.empty() ? nullptr : mIn.buses.data();
        data.outputs = mOut.buses.empty() ? nullptr : mOut.buses.data();
        data.inputParameterChanges = changes;
        return data;
    }

private:
    struct Side {
        std::vector<int> counts;
        std::vector<std::vector<std::vector<double>>> buffers64;
        std::vector<std::vector<std::vector<float>>> buffers32;
        std::vector<std::vector<double*>> pointers64;
        std::vector<std::vector<float*>> pointers32;
        std::vector<Steinberg::Vst::AudioBusBuffers> buses;
    };

    void Make(const std::vector<int>& counts, Side& side)
    {
        side.counts = counts;
        const size_t n = counts.size();
        side.buffers64.resize(n);
        side.buffers32.resize(n);
        side.pointers64.resize(n);
        side.pointers32.resize(n);
        side.buses.resize(n);
        for (size_t b = 0; b < n; ++b) {
            const size_t nc = static_cast<size_t>(counts[b]);
            side.buffers64[b].assign(nc, std::vector<double>(static_cast<size_t>(mFrames), 0.0));
            side.buffers32[b].assign(nc, std::vector<float>(static_cast<size_t>(mFrames), 0.0f));
            for (size_t c = 0; c < nc; ++c) {
                side.pointers64[b].push_back(side.buffers64[b][c].data());
                side.pointers32[b].push_back(side.buffers32[b][c].data());
            }
            Steinberg::Vst::AudioBusBuffers& bus = side.buses[b];
            bus.numChannels = counts[b];
            bus.silenceFlags = 0;
            if (mUse64)
                bus.channelBuffers64 = side.pointers64[b].data();
            else
                bus.channelBuffers32 = side.pointers32[b].data();
        }
    }

    bool mUse64;
    int mFrames;
    Side mIn;
    Side mOut;
};

// A ramp of n samples: start, start + step, ...
inline std::vector<double> Ramp(int n, double start, double step)
{
    std::vector<double> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = start + step * i;
    return v;
}

inline Steinberg::Vst::ProcessSetup MakeSetup(double sampleRate, int maxBlock, bool use64 = true)
{
    Steinberg::Vst::ProcessSetup setup{};
    setup.processMode = Steinberg::Vst::kRealtime;
    setup.symbolicSampleSize = use64 ? Steinberg::Vst::kSample64 : Steinberg::Vst::kSample32;
    setup.maxSamplesPerBlock = maxBlock;
    setup.sampleRate = sampleRate;
    return setup;
}

inline std::string ToUtf8(const Steinberg::Vst::TChar* text)
{
    return Steinberg::utf16ToUtf8(text, 128);
}

} // namespace testplug
