// Processing calls: parameter delivery (flush calls included), channel entries of
// ProcessBlock, 32/64-bit conversion, variable block sizes and the host bypass.

#include "TestPlug.h"

#include <gtest/gtest.h>

#include <random>

using namespace testplug;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr ParamID kHostBypass = iplug::IPlugVST3::kBypassParamID;

PlugPtr ReadyPlug(int maxBlock = 256, bool use64 = true)
{
    auto plug = MakePlug();
    EXPECT_EQ(plug->initialize(&HostNamed("Test Host")), kResultOk);
    ProcessSetup setup = MakeSetup(44100., maxBlock, use64);
    EXPECT_EQ(plug->setupProcessing(setup), kResultOk);
    EXPECT_EQ(plug->setProcessing(1), kResultOk);
    plug->ClearRecords();
    return plug;
}

tresult Process(TestPlug& plug, HostBuffers& buffers, IParameterChanges* changes = nullptr)
{
    ProcessData data = buffers.Data(changes);
    return plug.process(data);
}

std::vector<double> Constant(int n, double v)
{
    return std::vector<double>(static_cast<size_t>(n), v);
}

} // namespace

TEST(ParametersFlush, ChangesApplyWithoutFramesOrBuffers)
{
    auto plug = ReadyPlug();
    FakeChanges changes;
    changes.Add(kMix, {0.1, 0.25});
    changes.Add(kTimeConstant, {0.5});

    ProcessData data{};
    data.symbolicSampleSize = kSample64;
    data.inputParameterChanges = &changes;
    EXPECT_EQ(plug->process(data), kResultOk);
    EXPECT_EQ(plug->GetParam(kMix)->Value(), 25.);
    EXPECT_EQ(plug->GetParam(kTimeConstant)->Value(), 3.);
    EXPECT_EQ(plug->paramChanges, (std::vector<int>{kMix, kTimeConstant}));
    EXPECT_EQ(plug->processCount, 1);
    EXPECT_EQ(plug->lastFrames, 0);

    // Zero frames with buffers, and a call with nothing at all.
    HostBuffers buffers({2, 2}, {2}, 0, true);
    EXPECT_EQ(Process(*plug, buffers), kResultOk);
    ProcessData empty{};
    EXPECT_EQ(plug->process(empty), kResultOk);
    empty.numSamples = -5;
    EXPECT_EQ(plug->process(empty), kResultOk);
    EXPECT_EQ(plug->lastFrames, 0);

    // Frames but no buffers: processed on scratch, nothing to crash on.
    ProcessData noBuffers{};
    noBuffers.symbolicSampleSize = kSample32;
    noBuffers.numSamples = 100;
    noBuffers.numInputs = 2;
    noBuffers.numOutputs = 1;
    EXPECT_EQ(plug->process(noBuffers), kResultOk);
    EXPECT_EQ(plug->lastFrames, 100);
}

TEST(ParametersFlush, LastPointPerParameterAndWhatIsIgnored)
{
    auto plug = ReadyPlug();
    FakeChanges changes;
    changes.Add(testplug::kOutput, {0.0, 1.0, 0.75});
    changes.Add(kThreshold, {0.9}, /*unreadable=*/true);
    changes.Add(kInputGain, {});
    changes.Add(10, {0.5});
    changes.Add(12345, {0.5});
    changes.Add(kMeter, {0.5});
    HostBuffers buffers({2, 2}, {2}, 16, true);
    ASSERT_EQ(Process(*plug, buffers, &changes), kResultOk);

    EXPECT_EQ(plug->GetParam(testplug::kOutput)->Value(), 10.);
    EXPECT_EQ(plug->GetParam(kThreshold)->Value(), 0.);
    EXPECT_EQ(plug->GetParam(kMeter)->Value(), 0.5);
    EXPECT_EQ(plug->paramChanges, (std::vector<int>{testplug::kOutput, kMeter}));
    EXPECT_FALSE(plug->GetBypassed());
    // The host side is the host's: processing does not move it.
    EXPECT_EQ(plug->getParamNormalized(testplug::kOutput), 0.5);
}

TEST(ParametersFlush, HostBypassEngagesAboveOneHalf)
{
    struct Case {
        double value;
        bool engaged;
    };
    const Case cases[] = {{0.0, false}, {0.5, false}, {0.5000001, true}, {1.0, true}};
    for (const Case& c : cases) {
        auto plug = ReadyPlug();
        FakeChanges on;
        on.Add(kHostBypass, {1.0});
        HostBuffers buffers({2, 2}, {2}, 8, true);
        Process(*plug, buffers, &on); // start engaged
        FakeChanges changes;
        changes.Add(kHostBypass, {c.value});
        Process(*plug, buffers, &changes);
        EXPECT_EQ(plug->GetBypassed(), c.engaged) << c.value;
        EXPECT_TRUE(plug->paramChanges.empty());
    }
}

TEST(ProcessEntries, SidechainReachesEntriesTwoAndThreeOnlyWhenActive)
{
    struct Case {
        const char* what;
        bool use64;
        bool auxActive;
        std::vector<int> inBuses;
        double expectSc0, expectSc1;
    };
    const Case cases[] = {
        {"64-bit, aux inactive", true, false, {2, 2}, 0., 0.},
        {"64-bit, aux active", true, true, {2, 2}, 0.75, -0.5},
        {"32-bit, aux inactive", false, false, {2, 2}, 0., 0.},
        {"32-bit, aux active", false, true, {2, 2}, 0.75, -0.5},
        {"aux active, host passes main only", true, true, {2}, 0., 0.},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plug = ReadyPlug(256, c.use64);
        if (c.auxActive) {
            ASSERT_EQ(plug->activateBus(kAudio, Vst::kInput, 1, 1), kResultTrue);
        }

        const int n = 32;
        HostBuffers buffers(c.inBuses, {2}, n, c.use64);
        buffers.SetInput(0, 0, Constant(n, 0.5));
        buffers.SetInput(0, 1, Constant(n, -0.25));
        if (c.inBuses.size() > 1) {
            buffers.SetInput(1, 0, Constant(n, 0.75));
            buffers.SetInput(1, 1, Constant(n, -0.5));
        }
        ASSERT_EQ(Process(*plug, buffers), kResultOk);
        ASSERT_EQ(plug->lastFrames, n);
        EXPECT_EQ(plug->lastInputs[0], Constant(n, 0.5));
        EXPECT_EQ(plug->lastInputs[1], Constant(n, -0.25));
        EXPECT_EQ(plug->lastInputs[2], Constant(n, c.expectSc0));
        EXPECT_EQ(plug->lastInputs[3], Constant(n, c.expectSc1));
        EXPECT_EQ(buffers.Output(0, 0, 5), 0.5 * 0.5 + c.expectSc0 * 0.25);
        EXPECT_EQ(buffers.Output(0, 1, 5), -0.25 * 0.5 + c.expectSc1 * 0.25);
    }
}

TEST(ProcessEntries, DeactivatingTheSidechainClearsConvertedSamples)
{
    auto plug = ReadyPlug(64, false);
    ASSERT_EQ(plug->activateBus(kAudio, Vst::kInput, 1, 1), kResultTrue);
    const int n = 16;
    HostBuffers buffers({2, 2}, {2}, n, false);
    buffers.SetInput(1, 0, Constant(n, 0.75));
    buffers.SetInput(1, 1, Constant(n, 0.5));
    Process(*plug, buffers);
    EXPECT_EQ(plug->lastInputs[2], Constant(n, 0.75));

    ASSERT_EQ(plug->activateBus(kAudio, Vst::kInput, 1, 0), kResultTrue);
    Process(*plug, buffers);
    EXPECT_EQ(plug->lastInputs[2], Constant(n, 0.));
    EXPECT_EQ(plug->lastInputs[3], Constant(n, 0.));
}

TEST(ProcessEntries, MonoMainAndMonoSidechain)
{
    auto plug = ReadyPlug();
    SpeakerArrangement ins[2] = {SpeakerArr::kMono, SpeakerArr::kMono};
    SpeakerArrangement outs[1] = {SpeakerArr::kMono};
    ASSERT_EQ(plug->setBusArrangements(ins, 2, outs, 1), kResultTrue);
    ASSERT_EQ(plug->activateBus(kAudio, Vst::kInput, 1, 1), kResultTrue);

    const int n = 8;
    HostBuffers buffers({1, 1}, {1}, n, true);
    buffers.SetInput(0, 0, Constant(n, 0.5));
    buffers.SetInput(1, 0, Constant(n, 0.25));
    Process(*plug, buffers);
    EXPECT_EQ(plug->lastInputs[0], Constant(n, 0.5));
    EXPECT_EQ(plug->lastInputs[1], Constant(n, 0.)) << "a mono main's second entry is silent";
    EXPECT_EQ(plug->lastInputs[2], Constant(n, 0.25)) << "the sidechain starts at entry 2";
    EXPECT_EQ(plug->lastInputs[3], Constant(n, 0.));
    EXPECT_EQ(buffers.Output(0, 0, 0), 0.5 * 0.5 + 0.25 * 0.25);
}

TEST(ProcessEntries, InactiveOutputBusLeavesTheHostBufferAlone)
{
    for (bool use64 : {true, false}) {
        auto plug = ReadyPlug(256, use64);
        ASSERT_EQ(plug->activateBus(kAudio, Vst::kOutput, 0, 0), kResultTrue);
        HostBuffers buffers({2, 2}, {2}, 8, use64);
        buffers.SetInput(0, 0, Constant(8, 1.0));
        buffers.FillOutputs(-7.0);
        Process(*plug, buffers);
        EXPECT_EQ(plug->processCount, 1);
        EXPECT_EQ(buffers.Output(0, 0, 3), -7.0);
        EXPECT_EQ(buffers.Output(0, 1, 3), -7.0);
    }
}

TEST(ProcessFormat, ThirtyTwoAndSixtyFourBitGiveTheSameResults)
{
    const int n = 64;
    std::vector<double> left(n), right(n);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.f, 1.f);
    for (int i = 0; i < n; ++i) {
        left[static_cast<size_t>(i)] = dist(rng); // values exact in single precision
        right[static_cast<size_t>(i)] = dist(rng);
    }

    std::vector<double> results[2];
    for (int use64 = 0; use64 < 2; ++use64) {
        auto plug = ReadyPlug(n, use64 == 1);
        HostBuffers buffers({2, 2}, {2}, n, use64 == 1);
        buffers.SetInput(0, 0, left);
        buffers.SetInput(0, 1, right);
        Process(*plug, buffers);
        for (int i = 0; i < n; ++i) {
            results[use64].push_back(buffers.Output(0, 0, i));
            results[use64].push_back(buffers.Output(0, 1, i));
        }
    }
    for (size_t i = 0; i < results[0].size(); ++i)
        EXPECT_EQ(results[0][i], static_cast<float>(results[1][i])) << i;
}

TEST(ProcessFormat, InPlaceBuffers)
{
    auto plug = ReadyPlug();
    const int n = 8;
    std::vector<double> left = Ramp(n, 1., 1.), right = Ramp(n, -1., -1.);
    double* chans[2] = {left.data(), right.data()};
    AudioBusBuffers in[1]{};
    in[0].numChannels = 2;
    in[0].channelBuffers64 = chans;
    AudioBusBuffers out[1]{};
    out[0].numChannels = 2;
    out[0].channelBuffers64 = chans;
    ProcessData data{};
    data.symbolicSampleSize = kSample64;
    data.numSamples = n;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = in;
    data.outputs = out;
    ASSERT_EQ(plug->process(data), kResultOk);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(left[static_cast<size_t>(i)], (i + 1) * 0.5);
        EXPECT_EQ(right[static_cast<size_t>(i)], -(i + 1) * 0.5);
    }
}

TEST(VariableBlockSize, AnySizeUpToTheMaximumAndBeyond)
{
    for (bool use64 : {true, false}) {
        auto plug = ReadyPlug(100, use64);
        std::mt19937 rng(1);
        std::uniform_int_distribution<int> sizes(0, 100);
        int sample = 0;
        for (int call = 0; call < 60; ++call) {
            // Every tenth call exceeds the maximum: it is processed in pieces.
            const int n = call % 10 == 9 ? 250 : sizes(rng);
            HostBuffers buffers({2, 2}, {2}, n, use64);
            buffers.SetInput(0, 0, Ramp(n, sample, 1.));
            buffers.SetInput(0, 1, Ramp(n, -sample, -1.));
            plug->processCount = 0;
            ASSERT_EQ(Process(*plug, buffers), kResultOk);
            EXPECT_EQ(plug->processCount, n > 100 ? 3 : 1);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(buffers.Output(0, 0, i), (sample + i) * 0.5)
                    << "call " << call << " i " << i;
                ASSERT_EQ(buffers.Output(0, 1, i), -(sample + i) * 0.5);
            }
            sample += n;
        }
    }
}

TEST(VariableBlockSize, OddSampleRates)
{
    for (double rate : {22050., 1234.5678, 8000., 384000.}) {
        auto plug = MakePlug();
        plug->initialize(nullptr);
        ProcessSetup setup = MakeSetup(rate, 37);
        ASSERT_EQ(plug->setupProcessing(setup), kResultOk);
        EXPECT_EQ(plug->GetSampleRate(), rate);
        HostBuffers buffers({2, 2}, {2}, 37, true);
        buffers.SetInput(0, 0, Constant(37, 1.));
        ASSERT_EQ(Process(*plug, buffers), kResultOk);
        EXPECT_EQ(buffers.Output(0, 0, 36), 0.5);
    }
}

TEST(HostBypass, PassesInputThroughDelayedAndSkipsProcessBlock)
{
    for (bool use64 : {true, false}) {
        SCOPED_TRACE(use64 ? "64-bit" : "32-bit");
        auto plug = ReadyPlug(256, use64);
        ASSERT_EQ(plug->activateBus(kAudio, Vst::kInput, 1, 1), kResultTrue);
        FakeChanges engage;
        engage.Add(kHostBypass, {1.0});

        // First bypassed stretch: 64 samples of silence, then the input 64 samples late.
        const int n = 100;
        HostBuffers first({2, 2}, {2}, n, use64);
        first.SetInput(0, 0, Ramp(n, 1., 1.));
        first.SetInput(0, 1, Ramp(n, -1., -1.));
        first.SetInput(1, 0, Constant(n, 9.)); // the sidechain is not used
        ASSERT_EQ(Process(*plug, first, &engage), kResultOk);
        EXPECT_EQ(plug->processCount, 0);
        for (int i = 0; i < n; ++i) {
            const double expect = i < 64 ? 0. : i - 63.;
            ASSERT_EQ(first.Output(0, 0, i), expect) << i;
            ASSERT_EQ(first.Output(0, 1, i), -expect) << i;
        }

        // Processing resumes once the bypass is off; the delay line is not fed meanwhile.
        FakeChanges release;
        release.Add(kHostBypass, {0.0});
        HostBuffers processed({2, 2}, {2}, 50, use64);
        processed.SetInput(0, 0, Constant(50, 1000.));
        Process(*plug, processed, &release);
        EXPECT_EQ(plug->processCount, 1);
        EXPECT_EQ(processed.Output(0, 0, 0), 500. + 9. * 0.);

        // Engaged again: the last 64 samples of the previous bypassed stretch come first.
        HostBuffers again({2, 2}, {2}, 70, use64);
        again.SetInput(0, 0, Ramp(70, 2001., 1.));
        Process(*plug, again, &engage);
        EXPECT_EQ(plug->processCount, 1);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(again.Output(0, 0, i), 37. + i) << i;
        for (int i = 64; i < 70; ++i)
            ASSERT_EQ(again.Output(0, 0, i), 2001. + i - 64) << i;
    }
}

TEST(HostBypass, FlagAndDelayLineSurviveANewSetup)
{
    auto plug = ReadyPlug();
    FakeChanges engage;
    engage.Add(kHostBypass, {1.0});
    HostBuffers buffers({2, 2}, {2}, 64, true);
    buffers.SetInput(0, 0, Ramp(64, 1., 1.));
    Process(*plug, buffers, &engage);

    ProcessSetup setup = MakeSetup(96000., 128);
    ASSERT_EQ(plug->setupProcessing(setup), kResultOk);
    EXPECT_TRUE(plug->GetBypassed());
    HostBuffers next({2, 2}, {2}, 4, true);
    Process(*plug, next);
    EXPECT_EQ(next.Output(0, 0, 0), 1.);
    EXPECT_EQ(next.Output(0, 0, 3), 4.);
}
