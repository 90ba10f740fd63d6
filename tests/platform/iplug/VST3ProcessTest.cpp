// Processing calls: parameter delivery (flush calls included), the channel entries of
// ProcessBlock, 32/64-bit conversion, block sizes beyond the maximum and the host bypass.

#include "TestPlug.h"

#include <gtest/gtest.h>

#include <random>

using namespace testplug;
using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3host::ParameterChanges;
using vst3host::ProcessBuffers;

namespace {

// Each test plays the host: it feeds a new plug-in through process() and compares samples,
// parameter values and hook calls with figures worked out by hand. Changes builds the parameter
// input, ProcessBuffers supplies the audio, and the test plug-in records what reached its hooks in
// processCount, lastFrames, lastInputs and paramChanges. Its ProcessBlock gives half the main
// input plus a quarter of the sidechain, hence the factors 0.5 and 0.25 in the expectations.
// StartProcessing has to come before process(), which refuses a component that is not set up or
// not active.
constexpr ParamID kHostBypass = iplug::IPlugVST3::kBypassParamID;

// Keep the returned Ptr for as long as process() reads the changes. A temporary written as
// Changes(...).get() inside the call is enough, since it lives until the end of the full
// expression.
vst3host::Ptr<ParameterChanges> Changes(std::initializer_list<std::pair<ParamID, double>> points)
{
    auto changes = ParameterChanges::create();
    for (const auto& [id, value] : points)
        changes->add(id, value);
    return changes;
}

} // namespace

TEST(ParametersFlush, ChangesApplyWithoutFramesOrBuffers)
{
    Initialized plug;
    StartProcessing(*plug);
    auto changes = Changes({{kGain, 0.5}, {kMode, 0.75}});
    ProcessData data{};
    data.symbolicSampleSize = kSample64;
    data.inputParameterChanges = changes.get();
    EXPECT_EQ(plug->process(data), kResultOk);
    // Gain runs from -24 to 12, so 0.5 gives -24 + 0.5 * 36 = -6. Mode runs from 0 to 2 in whole
    // steps.
    EXPECT_EQ(plug->GetParam(kGain)->Value(), -6.);
    EXPECT_EQ(plug->GetParam(kMode)->Value(), 2.); // 1.5 rounds to 2
    EXPECT_EQ(plug->paramChanges, (std::vector<int>{kGain, kMode}));
    // A flush still makes one ProcessBlock call, with zero frames, so ProcessBlock has to cope
    // with nFrames == 0.
    EXPECT_EQ(plug->processCount, 1);
    EXPECT_EQ(plug->lastFrames, 0);

    // Zero or negative frames with or without buffers: nothing is processed.
    ProcessBuffers buffers(vst3host::SampleSize::Float64, {2, 2}, {2}, 16);
    EXPECT_EQ(plug->process(buffers.prepare(0)), kResultOk);
    ProcessData empty{};
    // A negative count has to arrive as zero: lastFrames must read 0 afterwards, not -5.
    empty.numSamples = -5;
    EXPECT_EQ(plug->process(empty), kResultOk);
    EXPECT_EQ(plug->lastFrames, 0);

    // Frames but no buffers: processed on scratch, nothing to crash on.
    ProcessData noBuffers{};
    noBuffers.symbolicSampleSize = kSample32;
    noBuffers.numSamples = 100;
    // The counts announce buses while the inputs and outputs pointers stay null from the zero
    // initialisation, so a count alone must not lead to a dereference.
    noBuffers.numInputs = 2;
    noBuffers.numOutputs = 1;
    EXPECT_EQ(plug->process(noBuffers), kResultOk);
    EXPECT_EQ(plug->lastFrames, 100);
}

TEST(ParametersFlush, LastPointPerParameterAndWhatIsIgnored)
{
    Initialized plug;
    StartProcessing(*plug);
    auto changes = ParameterChanges::create();
    changes->add(kGain, 0.0, 0);
    changes->add(kGain, 1.0, 3);
    changes->add(kGain, 0.75, 9);
    changes->add(kMode, 1.0);
    // The point would move mode to 2. With its queue unreadable the slot has to keep its default
    // of 1 and no change is reported.
    changes->queue(kMode)->setUnreadable(true);
    int32 index = 0;
    changes->addParameterData(kLevel, index); // no points at all
    // kNumParams is the first ID past the slots, the one an off-by-one range check would let
    // through.
    changes->add(kNumParams, 0.5);
    changes->add(12345, 0.5);
    ProcessBuffers buffers(vst3host::SampleSize::Float64, {2, 2}, {2}, 16);
    ASSERT_EQ(plug->process(buffers.prepare(16, changes.get())), kResultOk);

    // Of the points 0.0, 1.0 and 0.75 just the last counts: -24 + 0.75 * 36 = 3. The earlier two
    // leave no trace in paramChanges either. The untouched host side holds the default gain of 0,
    // normalised 24 / 36 = 2/3.
    EXPECT_EQ(plug->GetParam(kGain)->Value(), 3.);
    EXPECT_EQ(plug->GetParam(kMode)->Value(), 1.);
    EXPECT_EQ(plug->paramChanges, std::vector<int>{kGain});
    EXPECT_FALSE(plug->GetBypassed());
    // The host side is the host's: processing does not move it.
    EXPECT_EQ(plug->getParamNormalized(kGain), 2. / 3.);
}

TEST(ParametersFlush, HostBypassEngagesAboveOneHalf)
{
    struct Case {
        double value;
        bool engaged;
    };
    const Case cases[] = {{0.0, false}, {0.5, false}, {0.5000001, true}, {1.0, true}};
    for (const Case& c : cases) {
        Initialized plug;
        StartProcessing(*plug);
        ProcessBuffers buffers(vst3host::SampleSize::Float64, {2, 2}, {2}, 8);
        // Engaging first gives 0.0 and 0.5 something to switch off. On a new instance the bypass
        // is off anyway, and those cases would pass without the second change being read.
        plug->process(buffers.prepare(8, Changes({{kHostBypass, 1.0}}).get())); // engaged
        plug->process(buffers.prepare(8, Changes({{kHostBypass, c.value}}).get()));
        EXPECT_EQ(plug->GetBypassed(), c.engaged) << c.value;
        // The bypass is kept apart from the slots, so it does not show up as an OnParamChange.
        EXPECT_TRUE(plug->paramChanges.empty());
    }
}

TEST(ProcessEntries, SidechainReachesEntriesTwoAndThreeOnlyWhenActive)
{
    struct Case {
        const char* what;
        bool use64;
        bool auxActive;
        std::vector<int32> inBuses;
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
        Initialized plug;
        StartProcessing(*plug, 256, c.use64);
        if (c.auxActive) {
            // The sidechain starts out inactive: the inactive cases skip this call and expect
            // zeros although the host supplies samples.
            ASSERT_EQ(plug->activateBus(kAudio, Vst::kInput, 1, 1), kResultTrue);
        }
        const int n = 32;
        ProcessBuffers buffers(SizeOf(c.use64), c.inBuses, {2}, n);
        buffers.setInput(0, 0, Constant(n, 0.5));
        buffers.setInput(0, 1, Constant(n, -0.25));
        // In the last case the bus is active but the host passes no buffers for it. Entries 2 and
        // 3 must then read as silence.
        if (c.inBuses.size() > 1) {
            buffers.setInput(1, 0, Constant(n, 0.75));
            buffers.setInput(1, 1, Constant(n, -0.5));
        }
        ASSERT_EQ(plug->process(buffers.prepare(n)), kResultOk);
        ASSERT_EQ(plug->lastFrames, n);
        EXPECT_EQ(plug->lastInputs[0], Constant(n, 0.5));
        EXPECT_EQ(plug->lastInputs[1], Constant(n, -0.25));
        EXPECT_EQ(plug->lastInputs[2], Constant(n, c.expectSc0));
        EXPECT_EQ(plug->lastInputs[3], Constant(n, c.expectSc1));
        // With the sidechain on, the left gives 0.5 * 0.5 + 0.75 * 0.25 = 0.4375 and the right
        // -0.125 - 0.125 = -0.25. Such binary fractions are exact in single precision, so the
        // 32-bit cases can be compared with == too.
        EXPECT_EQ(buffers.output(0, 0, 5), 0.5 * 0.5 + c.expectSc0 * 0.25);
        EXPECT_EQ(buffers.output(0, 1, 5), -0.25 * 0.5 + c.expectSc1 * 0.25);
    }
}

// ProcessBlock takes doubles, so 32-bit input reaches it through a converted copy, which could
// still hold the previous block's sidechain. The host goes on passing 0.75 and 0.5 after the bus
// is off; the zeros in the second call have to come from the bus state, not from the input.
TEST(ProcessEntries, DeactivatingTheSidechainClearsConvertedSamples)
{
    Initialized plug;
    StartProcessing(*plug, 64, false);
    ASSERT_EQ(plug->activateBus(kAudio, Vst::kInput, 1, 1), kResultTrue);
    const int n = 16;
    ProcessBuffers buffers(vst3host::SampleSize::Float32, {2, 2}, {2}, n);
    buffers.setInput(1, 0, Constant(n, 0.75));
    buffers.setInput(1, 1, Constant(n, 0.5));
    plug->process(buffers.prepare(n));
    EXPECT_EQ(plug->lastInputs[2], Constant(n, 0.75));

    ASSERT_EQ(plug->activateBus(kAudio, Vst::kInput, 1, 0), kResultTrue);
    plug->process(buffers.prepare(n));
    EXPECT_EQ(plug->lastInputs[2], Constant(n, 0.));
    EXPECT_EQ(plug->lastInputs[3], Constant(n, 0.));
}

TEST(ProcessEntries, MonoBusesLeaveTheSecondEntriesSilent)
{
    Initialized plug;
    SpeakerArrangement ins[1] = {SpeakerArr::kMono};
    SpeakerArrangement outs[1] = {SpeakerArr::kMono};
    // Arrangements are set before StartProcessing makes the component active, as VST 3 expects.
    // ProcessBlock is still given a second input entry, filled with zeros, so it can read a stereo
    // pair in a mono arrangement.
    ASSERT_EQ(plug->setBusArrangements(ins, 1, outs, 1), kResultTrue);
    StartProcessing(*plug);

    const int n = 8;
    ProcessBuffers buffers(vst3host::SampleSize::Float64, {1}, {1}, n);
    buffers.setInput(0, 0, Constant(n, 0.5));
    plug->process(buffers.prepare(n));
    EXPECT_EQ(plug->lastInputs[0], Constant(n, 0.5));
    EXPECT_EQ(plug->lastInputs[1], Constant(n, 0.)) << "a mono main's second entry is silent";
    EXPECT_EQ(buffers.output(0, 0, 0), 0.25);
}

TEST(ProcessEntries, InactiveOutputBusLeavesTheHostBufferAlone)
{
    for (bool use64 : {true, false}) {
        Initialized plug;
        StartProcessing(*plug, 256, use64);
        ASSERT_EQ(plug->activateBus(kAudio, Vst::kOutput, 0, 0), kResultTrue);
        ProcessBuffers buffers(SizeOf(use64), {2, 2}, {2}, 8);
        buffers.setInput(0, 0, Constant(8, 1.0));
        // The marker tells an untouched buffer from a written one: the left channel would become
        // 1.0 * 0.5 = 0.5 if the bus were processed, and 0 if it were cleared. ProcessBlock runs
        // all the same, so its output must go somewhere other than the host's buffer.
        buffers.fillOutputs(-7.0);
        plug->process(buffers.prepare(8));
        EXPECT_EQ(plug->processCount, 1);
        EXPECT_EQ(buffers.output(0, 0, 3), -7.0);
        EXPECT_EQ(buffers.output(0, 1, 3), -7.0);
    }
}

TEST(ProcessFormat, ThirtyTwoAndSixtyFourBitGiveTheSameResults)
{
    const int n = 64;
    std::vector<double> left(n), right(n);
    // The fixed seed gives both runs and later test runs the same samples. They are drawn as
    // float, so narrowing them for the 32-bit run loses nothing.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.f, 1.f);
    for (int i = 0; i < n; ++i) {
        left[static_cast<size_t>(i)] = dist(rng); // values exact in single precision
        right[static_cast<size_t>(i)] = dist(rng);
    }

    // Index 0 holds the 32-bit run and index 1 the 64-bit run, left and right interleaved. The
    // 64-bit results are rounded to float for the comparison because the other run has rounded its
    // output in the same way.
    std::vector<double> results[2];
    for (int use64 = 0; use64 < 2; ++use64) {
        Initialized plug;
        StartProcessing(*plug, n, use64 == 1);
        ProcessBuffers buffers(SizeOf(use64 == 1), {2, 2}, {2}, n);
        buffers.setInput(0, 0, left);
        buffers.setInput(0, 1, right);
        plug->process(buffers.prepare(n));
        for (int i = 0; i < n; ++i) {
            results[use64].push_back(buffers.output(0, 0, i));
            results[use64].push_back(buffers.output(0, 1, i));
        }
    }
    for (size_t i = 0; i < results[0].size(); ++i)
        EXPECT_EQ(results[0][i], static_cast<float>(results[1][i])) << i;
}

// Input and output buses point to the same channel arrays, which VST 3 hosts may do. Input samples
// must be read before anything is written over them; clearing the outputs up front, for instance,
// would turn the block into silence. The ramps expose misplaced samples: left starts 1, 2, 3 and
// must become 0.5, 1, 1.5.
TEST(ProcessFormat, InPlaceBuffers)
{
    Initialized plug;
    StartProcessing(*plug);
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
        Initialized plug;
        StartProcessing(*plug, 100, use64);
        std::mt19937 rng(1);
        std::uniform_int_distribution<int> sizes(0, 100);
        ProcessBuffers buffers(SizeOf(use64), {2, 2}, {2}, 250);
        // The ramp runs on across calls, so a repeated, dropped or swapped piece gives a wrong
        // value. At most 54 * 100 + 6 * 250 = 6900 frames go by, and numbers of that size and
        // their halves are exact in single precision.
        int sample = 0;
        for (int call = 0; call < 60; ++call) {
            // Every tenth call exceeds the maximum: it is processed in pieces.
            const int n = call % 10 == 9 ? 250 : sizes(rng);
            buffers.setInput(0, 0, Ramp(n, sample, 1.));
            buffers.setInput(0, 1, Ramp(n, -sample, -1.));
            plug->processCount = 0;
            ASSERT_EQ(plug->process(buffers.prepare(n)), kResultOk);
            // 250 frames at a maximum of 100 need three pieces, 100 + 100 + 50. The random sizes
            // include 0, which still counts as one ProcessBlock call.
            EXPECT_EQ(plug->processCount, n > 100 ? 3 : 1);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(buffers.output(0, 0, i), (sample + i) * 0.5)
                    << "call " << call << " i " << i;
                ASSERT_EQ(buffers.output(0, 1, i), -(sample + i) * 0.5);
            }
            sample += n;
        }
    }
}

TEST(HostBypass, PassesInputThroughDelayedAndSkipsProcessBlock)
{
    for (bool use64 : {true, false}) {
        SCOPED_TRACE(use64 ? "64-bit" : "32-bit");
        Initialized plug;
        StartProcessing(*plug, 256, use64);
        ASSERT_EQ(plug->activateBus(kAudio, Vst::kInput, 1, 1), kResultTrue);
        auto engage = Changes({{kHostBypass, 1.0}});

        // First bypassed stretch: kLatency samples of silence, then the delayed input.
        const int n = 20;
        ProcessBuffers first(SizeOf(use64), {2, 2}, {2}, n);
        first.setInput(0, 0, Ramp(n, 1., 1.));
        first.setInput(0, 1, Ramp(n, -1., -1.));
        first.setInput(1, 0, Constant(n, 9.)); // the sidechain is not used
        ASSERT_EQ(plug->process(first.prepare(n, engage.get())), kResultOk);
        // The change takes effect for the block it arrives with, so ProcessBlock does not run even
        // once.
        EXPECT_EQ(plug->processCount, 0);
        for (int i = 0; i < n; ++i) {
            // Frame kLatency carries the first input sample, 1, and the last frame carries 20 -
            // kLatency. The newest kLatency samples stay behind in the delay line.
            const double expect = i < kLatency ? 0. : i - kLatency + 1.;
            ASSERT_EQ(first.output(0, 0, i), expect) << i;
            ASSERT_EQ(first.output(0, 1, i), -expect) << i;
        }

        // Processing resumes once the bypass is off; the delay line is not fed meanwhile.
        ProcessBuffers processed(SizeOf(use64), {2, 2}, {2}, 10);
        processed.setInput(0, 0, Constant(10, 1000.));
        plug->process(processed.prepare(10, Changes({{kHostBypass, 0.0}}).get()));
        EXPECT_EQ(plug->processCount, 1);
        // Processed audio is not delayed: the first frame is already 1000 * 0.5. Had this block
        // been fed to the delay line, 1000s would turn up in the next bypassed stretch.
        EXPECT_EQ(processed.output(0, 0, 0), 500.);

        // Engaged again: the last kLatency samples of the previous bypassed stretch come first.
        ProcessBuffers again(SizeOf(use64), {2, 2}, {2}, 12);
        again.setInput(0, 0, Ramp(12, 2001., 1.));
        plug->process(again.prepare(12, engage.get()));
        EXPECT_EQ(plug->processCount, 1);
        // The first stretch gave out samples 1 to 20 - kLatency, so 21 - kLatency is next and 20
        // is the last before the new ramp starts at 2001.
        for (int i = 0; i < kLatency; ++i)
            ASSERT_EQ(again.output(0, 0, i), n - kLatency + 1. + i) << i;
        for (int i = kLatency; i < 12; ++i)
            ASSERT_EQ(again.output(0, 0, i), 2001. + i - kLatency) << i;
    }
}

TEST(HostBypass, FlagAndDelayLineSurviveANewSetup)
{
    Initialized plug;
    StartProcessing(*plug);
    // One block of exactly kLatency frames fills the delay line with 1, 2, 3 and so on, while its
    // initial silence comes out.
    ProcessBuffers buffers(vst3host::SampleSize::Float64, {2, 2}, {2}, kLatency);
    buffers.setInput(0, 0, Ramp(kLatency, 1., 1.));
    plug->process(buffers.prepare(kLatency, Changes({{kHostBypass, 1.0}}).get()));

    ProcessSetup setup = MakeSetup(96000., 128);
    ASSERT_EQ(plug->setupProcessing(setup), kResultOk);
    EXPECT_TRUE(plug->GetBypassed());
    buffers.setInput(0, 0, Constant(kLatency, 0.));
    // No bypass change comes with this block, so the pass-through relies on the flag kept from
    // before the new set-up. Silence goes in, hence the 1 and the 4 can come only from the old
    // delay line. Four frames need kLatency to be at least 4.
    plug->process(buffers.prepare(4));
    EXPECT_EQ(buffers.output(0, 0, 0), 1.);
    EXPECT_EQ(buffers.output(0, 0, 3), 4.);
}

TEST(ProcessSetup, ProcessingNeedsASetupAndAnActiveComponent)
{
    struct Case {
        const char* what;
        bool setUp;
        bool active;
    };
    const Case cases[] = {
        {"neither", false, false},
        {"active without a set-up", false, true},
        {"set up, not active", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Initialized plug;
        if (c.setUp) {
            ProcessSetup setup = MakeSetup(44100., 64);
            ASSERT_EQ(plug->setupProcessing(setup), kResultOk);
        }
        plug->setActive(c.active ? 1 : 0);
        ProcessBuffers buffers(vst3host::SampleSize::Float64, {2, 2}, {2}, 64);
        buffers.fillOutputs(7.0);
        // Both changes would leave a trace if applied: gain in paramChanges, the other in
        // GetBypassed. A refused call has to turn back before it reads parameters or touches the
        // outputs, which keep their 7.
        auto changes = Changes({{kGain, 0.5}, {kHostBypass, 1.0}});
        EXPECT_EQ(plug->process(buffers.prepare(64, changes.get())), kNotInitialized);
        EXPECT_EQ(plug->processCount, 0);
        EXPECT_TRUE(plug->paramChanges.empty());
        EXPECT_FALSE(plug->GetBypassed());
        EXPECT_EQ(buffers.output(0, 0, 10), 7.0);
    }
}
