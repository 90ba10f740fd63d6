// The audio thread and the main thread at once: automation, meter hand-over and processing
// on one side; host edits, state saves and restores on the other. Meant to be run under the
// thread sanitizer as well; it checks that both sides finish with sane values.

#include "TestPlug.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testplug;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Touches only atomics from its hooks, as the engine does.
class AtomicPlug : public iplug::IPlugVST3 {
public:
    AtomicPlug() : iplug::IPlugVST3(iplug::InstanceInfo{}, MakeConfig()) { InitParams(*this); }

    void OnParamChange(int paramIdx) override
    {
        controls[paramIdx].store(GetParam(paramIdx)->Value(), std::memory_order_relaxed);
        changes.fetch_add(1, std::memory_order_relaxed);
    }

    void ProcessBlock(double** inputs, double** outputs, int nFrames) override
    {
        const double gain = controls[kMix].load(std::memory_order_relaxed) / 100.0;
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < nFrames; ++i)
                outputs[k][i] = inputs[k][i] * gain;
        SendParameterValueFromDelegate(kMeter, gain, false);
        blocks.fetch_add(1, std::memory_order_relaxed);
    }

    bool SerializeState(iplug::IByteChunk& chunk) const override
    {
        SerializeEditorState(chunk);
        return SerializeParams(chunk);
    }

    int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override
    {
        return UnserializeParams(chunk, UnserializeEditorState(chunk, startPos));
    }

    std::atomic<double> controls[kNumParams] = {};
    std::atomic<int> changes{0};
    std::atomic<int> blocks{0};
};

} // namespace

TEST(Threads, AudioAndMainThreadsShareNoLockAndNoRace)
{
    auto* plug = new AtomicPlug();
    ASSERT_EQ(plug->initialize(&HostNamed("Test Host")), kResultOk);
    ProcessSetup setup = MakeSetup(48000., 128);
    ASSERT_EQ(plug->setupProcessing(setup), kResultOk);
    ASSERT_EQ(plug->setProcessing(1), kResultOk);

    constexpr int kRounds = 300;
    std::atomic<bool> audioDone{false};

    std::thread audio([&] {
        HostBuffers buffers({2, 2}, {2}, 128, true);
        buffers.SetInput(0, 0, Ramp(128, 0., 0.001));
        for (int round = 0; round < kRounds; ++round) {
            FakeChanges changes;
            changes.Add(kMix, {(round % 10) / 10.0});
            changes.Add(kTimeConstant, {0.2, (round % 6) / 5.0});
            if (round % 50 == 25)
                changes.Add(iplug::IPlugVST3::kBypassParamID, {round % 100 == 25 ? 1.0 : 0.0});
            ProcessData data = buffers.Data(&changes);
            plug->process(data);
        }
        audioDone.store(true);
    });

    double meter = 0.;
    int restores = 0;
    for (int round = 0; round < kRounds || !audioDone.load(); ++round) {
        plug->setParamNormalized(testplug::kOutput, (round % 7) / 7.0);
        FakeStream saved;
        plug->getState(&saved);
        saved.pos = 0;
        if (plug->setState(&saved) == kResultOk)
            ++restores;
        plug->TakeDelegateValue(kMeter, meter);
        if (round > 100 * kRounds)
            break; // the audio thread is stuck: let the assertions below report it
    }
    audio.join();

    EXPECT_TRUE(audioDone.load());
    EXPECT_GT(restores, 0);
    EXPECT_GT(plug->blocks.load(), 0);
    EXPECT_GE(meter, 0.);
    EXPECT_LE(meter, 1.);
    for (int i = 0; i < kNumParams; ++i) {
        const iplug::IParam* param = plug->GetParam(i);
        EXPECT_GE(param->Value(), param->GetMin()) << "slot " << i;
        EXPECT_LE(param->Value(), param->GetMax()) << "slot " << i;
    }
    plug->setProcessing(0);
    plug->terminate();
    plug->release();
}
