// The audio thread and the main thread at once: automation, meter hand-over and processing
// on one side; host edits, state saves and restores on the other. It can only fail under
// the thread sanitizer, which CI runs it with; it also checks that both sides finish with
// sane values.

#include "TestPlug.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testplug;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Touches only atomics from its hooks, as an engine does.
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
        const double gain = (controls[kGain].load(std::memory_order_relaxed) + 24.0) / 36.0;
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < nFrames; ++i)
                outputs[k][i] = inputs[k][i] * gain;
        SendParameterValueFromDelegate(kLevel, gain, false);
        blocks.fetch_add(1, std::memory_order_relaxed);
    }

    std::atomic<double> controls[kNumParams] = {};
    std::atomic<int> changes{0};
    std::atomic<int> blocks{0};
};

} // namespace

TEST(Threads, AudioAndMainThreadsShareNoLockAndNoRace)
{
    auto* plug = new AtomicPlug();
    auto host = vst3host::HostApplication::create("Test Host");
    ASSERT_EQ(plug->initialize(HostContext(host)), kResultOk);
    ProcessSetup setup = MakeSetup(48000., 128);
    ASSERT_EQ(plug->setupProcessing(setup), kResultOk);
    ASSERT_EQ(plug->setActive(1), kResultOk);
    ASSERT_EQ(plug->setProcessing(1), kResultOk);

    constexpr int kRounds = 300;
    std::atomic<bool> audioDone{false};

    std::thread audio([&] {
        vst3host::ProcessBuffers buffers(vst3host::SampleSize::Float64, {2, 2}, {2}, 128);
        buffers.setInput(0, 0, Ramp(128, 0., 0.001));
        auto changes = vst3host::ParameterChanges::create();
        for (int round = 0; round < kRounds; ++round) {
            changes->clear();
            changes->add(kGain, (round % 10) / 10.0);
            changes->add(kMode, 0.2);
            changes->add(kMode, (round % 3) / 2.0, 5);
            if (round % 50 == 25)
                changes->add(iplug::IPlugVST3::kBypassParamID, round % 100 == 25 ? 1.0 : 0.0);
            plug->process(buffers.prepare(128, changes.get()));
        }
        audioDone.store(true);
    });

    double level = 0.;
    int restores = 0;
    for (int round = 0; round < kRounds || !audioDone.load(); ++round) {
        plug->setParamNormalized(kMode, (round % 7) / 7.0);
        auto saved = vst3host::MemoryStream::create();
        plug->getState(saved.get());
        saved->rewind();
        if (plug->setState(saved.get()) == kResultOk)
            ++restores;
        // As the editor's tick takes them: every slot, when the flag says one has a value.
        if (plug->TakeAnyPublished()) {
            for (int i = 0; i < kNumParams; ++i) {
                double value = 0.;
                if (plug->TakePublishedValue(i, value) && i == kLevel)
                    level = value;
            }
        }
        if (round > 100 * kRounds)
            break; // the audio thread is stuck: let the assertions below report it
    }
    audio.join();
    // No value is published without the flag: a take guided by it leaves nothing behind.
    const bool flagged = plug->TakeAnyPublished();
    for (int i = 0; i < kNumParams; ++i) {
        double value = 0.;
        if (flagged)
            plug->TakePublishedValue(i, value);
        EXPECT_FALSE(plug->TakePublishedValue(i, value)) << "slot " << i;
    }

    EXPECT_TRUE(audioDone.load());
    EXPECT_GT(restores, 0);
    EXPECT_GT(plug->blocks.load(), 0);
    EXPECT_GE(level, 0.);
    EXPECT_LE(level, 1.);
    for (int i = 0; i < kNumParams; ++i) {
        const iplug::IParam* param = plug->GetParam(i);
        EXPECT_GE(param->Value(), param->GetMin()) << "slot " << i;
        EXPECT_LE(param->Value(), param->GetMax()) << "slot " << i;
    }
    plug->setProcessing(0);
    plug->terminate();
    plug->release();
}
