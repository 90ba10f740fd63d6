// Processing through the bundle: flush calls, block sizes, sample formats and rates, the
// dry/wet alignment, the two bypasses, sidechain routing and mono buses.
#include "TovraneHost.h"

#include <functional>

using namespace tovrane_test;
using vst3host::Channels;
using vst3host::ParameterChanges;
using vst3host::ProcessBuffers;
using vst3host::RenderRequest;
using vst3host::RenderResult;

namespace {

constexpr SpeakerArrangement M = SpeakerArr::kMono;
constexpr SpeakerArrangement S = SpeakerArr::kStereo;

// How a test sets up an instance before its first block.
struct Rig {
    // The defaults describe a plain host: stereo main, stereo sidechain that stays switched off,
    // stereo output. No block of a run may be longer than maxBlock.
    double sampleRate = 48000.0;
    SampleSize size = SampleSize::Float64;
    std::vector<SpeakerArrangement> inputs{S, S};
    std::vector<SpeakerArrangement> outputs{S};
    bool auxActive = false;
    // Delivered one after the other, so a later entry for the same ID replaces an earlier one.
    // Tests use this to append to kCompressing.
    std::vector<std::pair<ParamID, double>> params; // normalized, delivered before the first block
    int32 maxBlock = 4096;
};

// Settings under which the detectors compress hard, in auto mode, with the sidechain filter on.
const std::vector<std::pair<ParamID, double>> kCompressing = {{Id::Threshold, 0.6},
                                                              {Id::TimeConstant, 1.0},
                                                              {Id::SidechainFilter, 0.1},
                                                              {Id::Output, 0.6},
                                                              {Id::InputGain, 0.9}};

// Order matters here: bus arrangements and bus activation belong before processing starts, and
// parameters go in last, because an instance that is not yet set up and active refuses to process
// and leaves its parameters alone.
std::unique_ptr<Plugin> start(const Rig& s)
{
    auto p = makePlugin();
    // Default buses are left as the plugin made them, so most tests also run without any call to
    // setBusArrangements.
    if (s.inputs != std::vector<SpeakerArrangement>{S, S} ||
        s.outputs != std::vector<SpeakerArrangement>{S}) {
        EXPECT_EQ(p->setBusArrangements(s.inputs, s.outputs), kResultOk);
    }
    if (s.auxActive) {
        EXPECT_EQ(p->activateBus(kInput, 1, true), kResultOk);
    }
    startProcessing(*p, s.sampleRate, s.maxBlock, s.size);
    for (auto [id, v] : s.params)
        deliver(*p, id, v);
    return p;
}

// Renders on an instance that lives on, so its delays, detectors and bypass state carry over into
// the next call. The block list repeats until the signal ends, and the frame given to beforeBlock
// starts at 0 again in each call. A failed render is reported but the result is still returned.
RenderResult run(Plugin& p, const std::vector<Channels>& inputs, std::vector<int32> blocks,
                 std::function<void(std::int64_t, int32, ParameterChanges&)> beforeBlock = {})
{
    RenderRequest r;
    r.inputs = inputs;
    r.blockSizes = std::move(blocks);
    r.beforeBlock = std::move(beforeBlock);
    RenderResult result = vst3host::render(p, r);
    EXPECT_EQ(result.result, kResultOk);
    return result;
}

// Starts a fresh instance for this one render and drops it on return, so two calls with the same
// Rig share no state and their outputs can be compared.
RenderResult run(const Rig& s, const std::vector<Channels>& inputs, std::vector<int32> blocks,
                 std::function<void(std::int64_t, int32, ParameterChanges&)> beforeBlock = {})
{
    auto p = start(s);
    return run(*p, inputs, std::move(blocks), std::move(beforeBlock));
}

// One bus of two channels. Left and right use different seeds, so swapped channels would show. The
// samples fit single precision, which lets 32-bit runs be compared with them bit for bit.
std::vector<Channels> stereo(size_t n, unsigned seed, double amplitude = 0.5)
{
    return {
        {asFloats(testSignal(n, seed, amplitude)), asFloats(testSignal(n, seed + 1, amplitude))}};
}

// The output DC blocker, single precision, as the engine defines it.
class DcBlocker {
public:
    // With h = pi * 5 / rate the coefficient is (1 - h) / (1 + h); at 48 kHz h is about 0.000327
    // and the coefficient about 0.999346. Tests compare bits, so the narrowing of the rate to
    // float and the multiplication by a reciprocal must stay as written: a tidier formula may
    // round differently.
    explicit DcBlocker(double sampleRate)
    {
        const double h = static_cast<double>(5.0f) * 3.141592653589793 /
                         static_cast<double>(static_cast<float>(sampleRate));
        coef_ = static_cast<float>((1.0 - h) * (1.0 / (h + 1.0)));
    }
    // Passes changes and lets a constant level die away: a step from 0 to 0.5 gives 0.5, then
    // about 0.49967 at 48 kHz, and so on down. The difference is taken in float before the
    // addition, and another grouping could change the last bit.
    float process(float x)
    {
        const float y = coef_ * lastOut_ + (x - lastIn_);
        lastIn_ = x;
        lastOut_ = y;
        return y;
    }

private:
    float coef_;
    // Zero memories match an engine just set up or reset. Each channel needs a DcBlocker of its
    // own.
    float lastIn_ = 0.0f;
    float lastOut_ = 0.0f;
};

// What "Mix" at 0 makes of a fresh instance's input: delayed by 64, then DC-blocked.
std::vector<double> delayedThroughDcBlocker(const std::vector<double>& in, double sampleRate)
{
    // Holds for a fresh instance, whose dry delay is still full of zeros. The test on i also keeps
    // the unsigned i - 64 from wrapping around during the first 64 frames.
    DcBlocker dc(sampleRate);
    std::vector<double> out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = dc.process(static_cast<float>(i >= 64 ? in[i - 64] : 0.0));
    return out;
}

void expectSameSamples(const std::vector<double>& got, const std::vector<double>& expected,
                       const char* what)
{
    // Asserted, since the loop indexes both vectors by the length of the first.
    ASSERT_EQ(got.size(), expected.size()) << what;
    size_t mismatches = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        // The counter goes up for each mismatch, but just the first five are printed, so a wholly
        // wrong signal does not flood the log. The check after the loop then reports the total.
        if (!sameBits(got[i], expected[i]) && mismatches++ < 5)
            ADD_FAILURE() << what << ": frame " << i << " is " << got[i] << ", expected "
                          << expected[i];
    }
    EXPECT_EQ(mismatches, 0u) << what;
}

} // namespace

TEST(ParametersFlush, CallsWithoutSamplesOrBuffersApplyTheChanges)
{
    struct Case {
        const char* name;
        int32 numSamples;
        bool passInputs;
        bool passOutputs;
    };
    // The three rows with 64 samples withhold one or both sides of the buses. The changes must be
    // applied all the same, and the call must still succeed.
    const Case cases[] = {
        {"no samples, no buffers", 0, false, false}, {"no samples, with buffers", 0, true, true},
        {"samples, no buses", 64, false, false},     {"samples, inputs only", 64, true, false},
        {"samples, outputs only", 64, false, true},
    };
    for (SampleSize size : {SampleSize::Float32, SampleSize::Float64}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << c.name << ", " << (size == SampleSize::Float32 ? 32 : 64) << "-bit");
            Rig s;
            s.size = size;
            s.maxBlock = 64;
            // A new instance for each case, or the values set by one case would make the next one
            // pass without doing anything.
            auto p = start(s);
            auto buffers = p->makeBuffers();
            buffers->setPassInputs(c.passInputs);
            buffers->setPassOutputs(c.passOutputs);
            // 7.0 marks the outputs, so a write during a call without samples becomes visible.
            buffers->fillOutputs(7.0);
            auto changes = ParameterChanges::create();
            changes->add(Id::Mix, 0.25);
            changes->add(Id::TimeConstant, 0.6);
            changes->add(Id::HostBypass, 1.0);
            changes->add(4242, 0.5); // unknown IDs are ignored
            ASSERT_EQ(p->process(*buffers, c.numSamples, changes.get()), kResultOk);
            const StateImage got = decode(p->getState());
            // In plain units: 0.25 of 100 is 25, and 0.6 of 5 steps is 3.
            EXPECT_EQ(got.slots[Id::Mix], 25.0);
            EXPECT_EQ(got.slots[Id::TimeConstant], 3.0);
            EXPECT_EQ(got.hostBypass, 1);
            if (c.numSamples == 0 && c.passOutputs) {
                // A call of no samples writes nothing.
                for (int32 i = 0; i < 64; ++i)
                    ASSERT_EQ(buffers->output(0, 0, i), 7.0) << i;
            }
            // And processing goes on normally afterwards.
            buffers->setPassInputs(true);
            buffers->setPassOutputs(true);
            // The changes above left the host bypass engaged, so this block runs bypassed.
            ASSERT_EQ(p->process(*buffers, 64), kResultOk);
        }
    }
}

TEST(ParametersFlush, OnlyTheLastQueuedPointCounts)
{
    auto p = start(Rig{});
    auto buffers = p->makeBuffers(32);
    auto changes = ParameterChanges::create();
    // Three points at offsets 0, 5 and 31 of one block. The state afterwards must hold the last,
    // 0.5 or 50 %, and the lone Output point counts wherever it sits: -20 + 0.75 * 40 = 10.
    changes->add(Id::Mix, 0.0, 0);
    changes->add(Id::Mix, 0.9, 5);
    changes->add(Id::Mix, 0.5, 31);
    changes->add(Id::Output, 0.75, 3);
    ASSERT_EQ(p->process(*buffers, 32, changes.get()), kResultOk);
    const StateImage got = decode(p->getState());
    EXPECT_EQ(got.slots[Id::Mix], 50.0);
    EXPECT_EQ(got.slots[Id::Output], 10.0);
}

TEST(ParametersFlush, UnreadableAndEmptyQueuesAreSkipped)
{
    auto p = start(Rig{});
    auto changes = ParameterChanges::create();
    // If this value were read after all, Mix would end at 0 instead of its default of 100.
    changes->add(Id::Mix, 0.0);
    changes->queue(Id::Mix)->setUnreadable(true);
    int32 index = 0;
    // Creates a queue and adds nothing to it; index merely receives its position. Output must keep
    // its default of 0 dB.
    changes->addParameterData(Id::Output, index); // no points at all
    // Stands behind the two bad queues on purpose of order: a loop that stopped at the first one
    // would never reach it. 0.2 on a range of 10 gives 2.
    changes->add(Id::DCThreshold, 0.2);
    auto buffers = p->makeBuffers(16);
    ASSERT_EQ(p->process(*buffers, 16, changes.get()), kResultOk);
    const StateImage got = decode(p->getState());
    EXPECT_EQ(got.slots[Id::Mix], 100.0);
    EXPECT_EQ(got.slots[Id::Output], 0.0);
    EXPECT_EQ(got.slots[Id::DCThreshold], 2.0);
}

TEST(VariableBlockSize, AnySplitOfTheSignalGivesTheSameOutput)
{
    Rig s;
    s.params = kCompressing;
    // The sidechain bus is active but gets no signal here, and External Sidechain at 0 keeps the
    // detectors on the main input.
    s.auxActive = true;
    s.params.push_back({Id::ExternalSidechain, 0.0});
    const auto input = stereo(3000, 11, 0.8);
    // The reference is a single block of 3000, which fits the default maxBlock of 4096.
    const RenderResult whole = run(s, {input[0]}, {3000});
    // The long list adds up to 513 samples and repeats, so its cuts fall at shifting places
    // against the 64-sample delay. Its 0 is a call without samples in mid-signal, which must not
    // move any state.
    const std::vector<std::vector<int32>> splits = {
        {1}, {7}, {64}, {1000}, {13, 0, 1, 100, 64, 333, 2}, {4095, 1},
    };
    for (const auto& split : splits) {
        SCOPED_TRACE(::testing::Message() << "first block " << split[0] << " of " << split.size());
        const RenderResult parts = run(s, {input[0]}, split);
        expectSameSamples(parts.outputs[0][0], whole.outputs[0][0], "left");
        expectSameSamples(parts.outputs[0][1], whole.outputs[0][1], "right");
    }
    // The signal was compressed, not passed through.
    EXPECT_NE(whole.outputs[0][0], delayedThroughDcBlocker(input[0][0], 48000.0));
}

TEST(ProcessFormat, ThirtyTwoAndSixtyFourBitHostsGetTheSameEngineResult)
{
    const auto input = stereo(2048, 21, 0.9);
    for (const auto& params : {std::vector<std::pair<ParamID, double>>{}, kCompressing}) {
        Rig s64;
        s64.params = params;
        Rig s32 = s64;
        // Differs from the 64-bit rig in sample size alone; the input fits single precision, so
        // both engines start from equal numbers.
        s32.size = SampleSize::Float32;
        const RenderResult r64 = run(s64, input, {256});
        const RenderResult r32 = run(s32, input, {256});
        for (size_t c = 0; c < 2; ++c) {
            // Rounding the 64-bit output to float must give the 32-bit output exactly. That fails
            // if the two formats take different paths inside the engine, and not just at the final
            // write.
            std::vector<double> rounded = r64.outputs[0][c];
            for (auto& v : rounded)
                v = static_cast<float>(v);
            expectSameSamples(r32.outputs[0][c], rounded, c == 0 ? "left" : "right");
        }
    }
}

TEST(ProcessFormat, SampleRatesOddAndUsual)
{
    // 1234.5678 is the one rate here that changes when narrowed to float, so it tells whether the
    // DC blocker's coefficient is computed from the narrowed rate.
    for (double rate : {22050.0, 1234.5678, 8000.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        const auto input = stereo(2000, 31);
        // Default settings: every sample comes out finite.
        Rig s;
        s.sampleRate = rate;
        s.params = kCompressing;
        const RenderResult r = run(s, input, {500});
        for (const auto& ch : r.outputs[0])
            for (double v : ch)
                ASSERT_TRUE(std::isfinite(v));
        // "Mix" at 0: the input delayed by 64 samples through the 5 Hz DC blocker of that rate.
        s.params = {{Id::Mix, 0.0}};
        // The delay is 64 samples at each rate, not a fixed time: 8 ms at 8 kHz, about 1.3 ms at
        // 48 kHz.
        const RenderResult dry = run(s, input, {500});
        expectSameSamples(dry.outputs[0][0], delayedThroughDcBlocker(input[0][0], rate), "left");
        expectSameSamples(dry.outputs[0][1], delayedThroughDcBlocker(input[0][1], rate), "right");
    }
}

TEST(ProcessFormat, DryAndWetPathsAreAlignedAt64Samples)
{
    std::vector<double> impulse(256, 0.0);
    impulse[0] = 0.5;
    const std::vector<double> silence(256, 0.0);
    // Mix 0 hears the dry path alone and 1 the wet path alone, so each must show the impulse by
    // itself; 0.5 has both.
    for (double mix : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(mix);
        Rig s;
        s.params = {{Id::Mix, mix}};
        const RenderResult hit = run(s, {{impulse, impulse}}, {256});
        // The same run on silence. Comparing with it, rather than with zero, cancels whatever the
        // engine puts out by itself.
        const RenderResult quiet = run(s, {{silence, silence}}, {256});
        const auto& a = hit.outputs[0][0];
        const auto& b = quiet.outputs[0][0];
        // Nothing of the impulse arrives before the reported latency, and both paths do at it.
        for (size_t i = 0; i < 64; ++i)
            ASSERT_EQ(a[i], b[i]) << "frame " << i;
        // Just a difference is asked for, as the value at frame 64 depends on the path and its
        // gains.
        EXPECT_NE(a[64], b[64]);
        if (mix == 1.0) {
            // A fresh instance's wet path is silent for its first 64 samples.
            for (size_t i = 0; i < 64; ++i)
                ASSERT_EQ(a[i], 0.0) << "frame " << i;
        }
    }
}

TEST(ProcessFormat, SameBuffersForInputAndOutput)
{
    const auto input = stereo(1024, 41);
    Rig s;
    s.params = kCompressing;
    s.maxBlock = 1024;
    // Rendered with separate buffers and in one block of 1024, the same call pattern as the
    // in-place run below.
    const RenderResult separate = run(s, input, {1024});

    // The call is built by hand because the output bus has to point at the input's own memory. An
    // engine that wrote a sample before reading everything it needs from that frame would spoil
    // its own input.
    auto p = start(s);
    std::vector<double> left = input[0][0];
    std::vector<double> right = input[0][1];
    std::vector<double> silent(1024, 0.0);
    std::vector<double> silent2(1024, 0.0);
    double* main[2] = {left.data(), right.data()};
    double* aux[2] = {silent.data(), silent2.data()};
    AudioBusBuffers ins[2]{};
    ins[0].numChannels = 2;
    ins[0].channelBuffers64 = main;
    // The aux bus is inactive in this Rig but is passed anyway, with silent channels.
    ins[1].numChannels = 2;
    ins[1].channelBuffers64 = aux;
    AudioBusBuffers outs[1]{};
    outs[0].numChannels = 2;
    outs[0].channelBuffers64 = main; // in place
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample64;
    data.numSamples = 1024;
    data.numInputs = 2;
    data.numOutputs = 1;
    data.inputs = ins;
    data.outputs = outs;
    ASSERT_EQ(p->process(data), kResultOk);
    // left and right hold the output by now, as the call wrote over the input.
    expectSameSamples(left, separate.outputs[0][0], "left");
    expectSameSamples(right, separate.outputs[0][1], "right");
}

TEST(EngineBypass, AtZeroTheInputPassesUnchanged)
{
    for (SampleSize size : {SampleSize::Float32, SampleSize::Float64}) {
        SCOPED_TRACE(size == SampleSize::Float32 ? "32-bit" : "64-bit");
        Rig s;
        s.size = size;
        s.params = kCompressing;
        // Bypass at 0 switches the engine off; its default is 1.
        s.params.push_back({Id::Bypass, 0.0});
        // An amplitude of 1.5 goes above full scale, so clipping would show. The expected output
        // is the input itself: no gain, although Output stands at +4 dB (-20 + 0.6 * 40), and no
        // 64-sample delay, unlike the host bypass.
        const auto input = stereo(1500, 51, 1.5);
        const RenderResult r = run(s, input, {300});
        expectSameSamples(r.outputs[0][0], input[0][0], "left");
        expectSameSamples(r.outputs[0][1], input[0][1], "right");
    }
}

TEST(HostBypass, FirstEngagementGives64ZerosThenTheDelayedInput)
{
    for (SampleSize size : {SampleSize::Float32, SampleSize::Float64}) {
        SCOPED_TRACE(size == SampleSize::Float32 ? "32-bit" : "64-bit");
        Rig s;
        s.size = size;
        const auto input = stereo(700, 61);
        const RenderResult r =
            run(s, input, {100, 37}, [](std::int64_t frame, int32, ParameterChanges& c) {
                if (frame == 0)
                    c.add(Id::HostBypass, 1.0);
            });
        for (size_t ch = 0; ch < 2; ++ch) {
            std::vector<double> expected(700, 0.0);
            // The delay line of a fresh instance holds zeros, which come out first; input frame 0
            // appears at output frame 64. No DC blocker is in this path, so samples are compared
            // bit for bit.
            for (size_t i = 64; i < 700; ++i)
                expected[i] = input[0][ch][i - 64];
            expectSameSamples(r.outputs[0][ch], expected, ch == 0 ? "left" : "right");
        }
    }
}

TEST(HostBypass, ReEngagingReplaysTheEndOfTheLastBypassedStretch)
{
    const auto input = stereo(500, 71);
    auto p = start(Rig{});
    // Blocks of 50 put block starts exactly at frames 100 and 300; with a length that misses them,
    // the changes would never be sent.
    const RenderResult r = run(*p, input, {50}, [](std::int64_t frame, int32, ParameterChanges& c) {
        if (frame == 0)
            c.add(Id::HostBypass, 1.0); // stretch A: frames 0 to 99
        if (frame == 100)
            c.add(Id::HostBypass, 0.0);
        if (frame == 300)
            c.add(Id::HostBypass, 0.6); // above 0.5 engages
    });
    for (size_t ch = 0; ch < 2; ++ch) {
        const auto& in = input[0][ch];
        const auto& out = r.outputs[0][ch];
        // While the engine runs, from 100 to 299, the bypass delay is not fed. It still holds the
        // last 64 inputs of stretch A, frames 36 to 99, so output 300 is input 36 and output 363
        // is input 99.
        for (size_t i = 0; i < 64; ++i)
            ASSERT_EQ(out[300 + i], in[36 + i]) << "frame " << 300 + i;
        // From here the new stretch comes through: output 364 is input 300.
        for (size_t i = 364; i < 500; ++i)
            ASSERT_EQ(out[i], in[i - 64]) << "frame " << i;
    }
    EXPECT_EQ(decode(p->getState()).hostBypass, 1);
}

// Two instances hear the same first and second signals, and one of them also gets 500 frames of
// noise under host bypass in between. Equal output afterwards shows that detectors, delays and
// filters neither heard the noise nor moved on in time.
TEST(HostBypass, TheEngineStandsStillWhileBypassed)
{
    Rig s;
    s.params = kCompressing;
    const auto first = stereo(1000, 81, 0.9);
    const auto noise = stereo(500, 82, 1.0);
    const auto second = stereo(1000, 83, 0.9);

    auto bypassed = start(s);
    run(*bypassed, first, {100});
    run(*bypassed, noise, {100}, [](std::int64_t frame, int32, ParameterChanges& c) {
        if (frame == 0)
            c.add(Id::HostBypass, 1.0);
    });
    // The bypass ends with the first block of the second signal, so all of that signal is
    // processed by the engine.
    const RenderResult after =
        run(*bypassed, second, {100}, [](std::int64_t frame, int32, ParameterChanges& c) {
            if (frame == 0)
                c.add(Id::HostBypass, 0.0);
        });

    auto straight = start(s);
    run(*straight, first, {100});
    const RenderResult expected = run(*straight, second, {100});
    expectSameSamples(after.outputs[0][0], expected.outputs[0][0], "left");
    expectSameSamples(after.outputs[0][1], expected.outputs[0][1], "right");
}

TEST(Sidechain, RoutingFollowsTheAuxBusActivity)
{
    // The main signal is soft and the sidechain loud, so detectors that switch to the sidechain
    // give a clearly different result.
    const auto main = stereo(3000, 91, 0.3);
    const auto loud = stereo(3000, 92, 1.0);
    const Channels quiet = {std::vector<double>(3000, 0.0), std::vector<double>(3000, 0.0)};
    struct Case {
        const char* name;
        bool auxActive;
        double externalSidechain;
        bool sidechainMatters;
    };
    // The sidechain counts when the parameter asks for it and the bus is active as well; either
    // one alone must leave the output untouched.
    const Case cases[] = {
        {"external, aux inactive", false, 1.0, false},
        {"external, aux active", true, 1.0, true},
        {"internal, aux active", true, 0.0, false},
        {"internal, aux inactive", false, 0.0, false},
    };
    for (SampleSize size : {SampleSize::Float32, SampleSize::Float64}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << c.name << (size == SampleSize::Float32 ? ", 32-bit" : ", 64-bit"));
            Rig s;
            s.size = size;
            s.auxActive = c.auxActive;
            s.params = {{Id::Threshold, 0.8}, {Id::ExternalSidechain, c.externalSidechain}};
            // Both runs send a sidechain signal even where the bus is inactive, and differ in
            // nothing else, so a difference in output can come from nowhere but the sidechain.
            const RenderResult withLoud = run(s, {main[0], loud[0]}, {512});
            const RenderResult withQuiet = run(s, {main[0], quiet}, {512});
            for (size_t ch = 0; ch < 2; ++ch) {
                // Whole vectors are compared, so one differing sample is enough where the
                // sidechain matters; elsewhere all samples must agree.
                if (c.sidechainMatters)
                    EXPECT_NE(withLoud.outputs[0][ch], withQuiet.outputs[0][ch])
                        << "channel " << ch;
                else
                    expectSameSamples(withLoud.outputs[0][ch], withQuiet.outputs[0][ch], "channel");
            }
        }
    }
}

TEST(Sidechain, DeactivatedAuxReadsSilenceAgain)
{
    // After one block with an active, loud sidechain, the host switches the aux bus off but
    // keeps feeding it: the detectors must hear zeros, as with an active silent sidechain.
    const auto main = stereo(2048, 101, 0.3);
    const auto loud = stereo(2048, 102, 1.0);
    // Equal to the loud signal for the first 512 frames and zero from there on. The cut must match
    // the block length of both runs, since the switch can happen only between blocks.
    Channels quietAfterFirst = loud[0];
    for (auto& ch : quietAfterFirst)
        std::fill(ch.begin() + 512, ch.end(), 0.0);
    for (SampleSize size : {SampleSize::Float32, SampleSize::Float64}) {
        SCOPED_TRACE(size == SampleSize::Float32 ? "32-bit" : "64-bit");
        Rig s;
        s.size = size;
        s.auxActive = true;
        s.params = {{Id::Threshold, 0.8}, {Id::ExternalSidechain, 1.0}};

        auto switched = start(s);
        // Frame 512 is the start of the second block. The bus is switched off there without
        // stopping the processing.
        const RenderResult first = run(*switched, {main[0], loud[0]}, {512},
                                       [&](std::int64_t frame, int32, ParameterChanges&) {
                                           if (frame == 512)
                                               switched->activateBus(kInput, 1, false);
                                       });
        const RenderResult reference = run(s, {main[0], quietAfterFirst}, {512});
        expectSameSamples(first.outputs[0][0], reference.outputs[0][0], "left");
        expectSameSamples(first.outputs[0][1], reference.outputs[0][1], "right");
    }
}

TEST(Sidechain, MonoSidechainFeedsOnlyTheLeftDetector)
{
    const auto main = stereo(3000, 111, 0.3);
    const Channels loud = {asFloats(testSignal(3000, 112, 1.0))};
    const Channels quiet = {std::vector<double>(3000, 0.0)};
    Rig s;
    // The sidechain has one channel here while the main bus and the output stay stereo.
    s.inputs = {S, M};
    s.auxActive = true;
    s.params = {{Id::Threshold, 0.8}, {Id::ExternalSidechain, 1.0}};
    const RenderResult withLoud = run(s, {main[0], loud}, {512});
    const RenderResult withQuiet = run(s, {main[0], quiet}, {512});
    // Left must follow the sidechain. Right must not change by a single bit, so the mono channel
    // is neither copied to the right detector nor linked to it.
    EXPECT_NE(withLoud.outputs[0][0], withQuiet.outputs[0][0]);
    expectSameSamples(withLoud.outputs[0][1], withQuiet.outputs[0][1], "right");
}

TEST(Sidechain, HostPassingOnlyTheMainBusWhileAuxIsActive)
{
    Rig s;
    s.auxActive = true;
    s.params = {{Id::ExternalSidechain, 1.0}};
    auto p = start(s);
    // One input bus in the call, although the instance has two and its active sidechain is
    // selected. The engine must go by the number of buses it is given; reading a second one would
    // go past the array.
    ProcessBuffers only(SampleSize::Float64, {2}, {2}, 256);
    only.setInput(0, 0, testSignal(256, 121));
    only.setInput(0, 1, testSignal(256, 122));
    ASSERT_EQ(p->process(only, 256), kResultOk);
    for (int32 i = 0; i < 256; ++i)
        ASSERT_TRUE(std::isfinite(only.output(0, 0, i)));
}

TEST(MonoBuses, MonoInMonoOut)
{
    const Channels in = {asFloats(testSignal(1000, 131))};
    for (SampleSize size : {SampleSize::Float32, SampleSize::Float64}) {
        SCOPED_TRACE(size == SampleSize::Float32 ? "32-bit" : "64-bit");
        Rig s;
        s.size = size;
        s.inputs = {M};
        s.outputs = {M};
        // Each run starts a fresh instance from s, and assigning params replaces the earlier
        // settings, so the three checks do not affect each other.
        s.params = {{Id::Bypass, 0.0}};
        const RenderResult through = run(s, {in}, {250});
        // Asserted before channel 0 is read; a mono output must have exactly one channel.
        ASSERT_EQ(through.outputs[0].size(), 1u);
        expectSameSamples(through.outputs[0][0], in[0], "engine off");

        s.params = {{Id::Mix, 0.0}};
        const RenderResult dry = run(s, {in}, {250});
        expectSameSamples(dry.outputs[0][0], delayedThroughDcBlocker(in[0], 48000.0), "mix 0");

        s.params = kCompressing;
        const RenderResult wet = run(s, {in}, {250});
        for (double v : wet.outputs[0][0])
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(MonoBuses, MonoMainWithSidechainIntoStereo)
{
    Rig s;
    s.inputs = {M, S};
    s.outputs = {S};
    s.auxActive = true;
    // With the engine off the output shows directly what was read from each input. The active
    // stereo sidechain must not leak into the channel that the mono main bus lacks.
    s.params = {{Id::Bypass, 0.0}};
    const Channels in = {asFloats(testSignal(600, 141))};
    const auto sc = stereo(600, 142);
    const RenderResult r = run(s, {in, sc[0]}, {200});
    ASSERT_EQ(r.outputs[0].size(), 2u);
    expectSameSamples(r.outputs[0][0], in[0], "left");
    // The missing right input reads as silence.
    expectSameSamples(r.outputs[0][1], std::vector<double>(600, 0.0), "right");
}

TEST(HostBypass, FlagAndDelayLineSurviveANewSetup)
{
    const auto a = stereo(100, 151);
    const auto b = stereo(200, 152);
    auto p = start(Rig{});
    // Bypassed for all of its 100 frames, so the delay line ends up holding frames 36 to 99.
    run(*p, a, {100}, [](std::int64_t frame, int32, ParameterChanges& c) {
        if (frame == 0)
            c.add(Id::HostBypass, 1.0);
    });
    ASSERT_EQ(p->setProcessing(false), kResultOk);
    ASSERT_EQ(p->setActive(false), kResultOk);
    // Set-up belongs to an inactive instance, hence the two calls before. Both the rate and the
    // block size change, so even a real change of set-up must not clear the line.
    startProcessing(*p, 44100.0, 512);
    // No change is sent with this run: it comes out bypassed just because the flag was kept.
    const RenderResult r = run(*p, b, {200});
    for (size_t ch = 0; ch < 2; ++ch) {
        for (size_t i = 0; i < 64; ++i)
            ASSERT_EQ(r.outputs[0][ch][i], a[0][ch][36 + i]) << "frame " << i;
        for (size_t i = 64; i < 200; ++i)
            ASSERT_EQ(r.outputs[0][ch][i], b[0][ch][i - 64]) << "frame " << i;
    }
}

TEST(ProcessingRestart, DryDelayKeepsItsMemoryAcrossAReset)
{
    // 100 samples, then processing off and on (a reset): the dry delay starts again at its
    // slot 0, so it first replays inputs 64 to 99, then 36 to 63, then the new input.
    const auto x = stereo(100, 161);
    const auto y = stereo(300, 162);
    Rig s;
    s.params = {{Id::Mix, 0.0}};
    auto p = start(s);
    // 100 is not a multiple of 64, which makes the restart visible. Inputs 64 to 99 have
    // overwritten slots 0 to 35, while slots 36 to 63 still hold inputs 36 to 63. After 128
    // samples the position would be back at 0 anyway.
    run(*p, x, {100});
    ASSERT_EQ(p->setProcessing(false), kResultOk);
    ASSERT_EQ(p->setProcessing(true), kResultOk);
    const RenderResult r = run(*p, y, {300});
    for (size_t ch = 0; ch < 2; ++ch) {
        std::vector<double> dry;
        for (size_t i = 64; i < 100; ++i)
            dry.push_back(x[0][ch][i]);
        for (size_t i = 36; i < 64; ++i)
            dry.push_back(x[0][ch][i]);
        // 36 + 28 old samples fill the first 64 frames and 236 new ones the rest, 300 in all.
        for (size_t i = 0; i + 64 < 300; ++i)
            dry.push_back(y[0][ch][i]);
        // Starts from zero, because the reset clears the DC blocker's memory although it keeps the
        // delay's.
        DcBlocker dc(48000.0);
        std::vector<double> expected;
        for (double d : dry)
            expected.push_back(dc.process(static_cast<float>(d)));
        expectSameSamples(r.outputs[0][ch], expected, ch == 0 ? "left" : "right");
    }
}

TEST(ProcessFormat, NonFiniteInputIsTakenAsSilence)
{
    // One bad sample in a host's buffer must not silence the track: it counts as silence,
    // so the output is exactly that of the same signal with a zero in its place.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Where {
        const char* name;
        size_t bus;
        size_t channel;
    };
    const Where places[] = {{"main left", 0, 0}, {"main right", 0, 1}, {"sidechain left", 1, 0}};
    // The third row routes the sidechain through its filter, where a NaN would stay in the
    // filter's memory for good. In the last row the engine is off, and even the plain pass-through
    // must replace the bad sample.
    const std::vector<std::vector<std::pair<ParamID, double>>> settings = {
        kCompressing,
        {{Id::Mix, 0.0}},
        {{Id::Mix, 0.5}, {Id::ExternalSidechain, 1.0}, {Id::SidechainFilter, 0.2}},
        {{Id::Bypass, 0.0}},
    };
    // The bad sample at frame 1000 falls in the second block, so most of the half second at 48 kHz
    // comes after it and would show lasting damage.
    const auto main = stereo(24000, 171, 0.8);
    const auto key = stereo(24000, 172, 0.8);
    for (double bad : {nan, -nan, inf, -inf}) {
        for (const auto& place : places) {
            for (size_t s = 0; s < settings.size(); ++s) {
                SCOPED_TRACE(::testing::Message()
                             << bad << " in the " << place.name << ", settings " << s);
                Rig rig;
                rig.auxActive = true;
                rig.params = settings[s];
                std::vector<Channels> poisoned = {main[0], key[0]};
                poisoned[place.bus][place.channel][1000] = bad;
                std::vector<Channels> silenced = {main[0], key[0]};
                // The reference differs from the poisoned input in this one sample.
                silenced[place.bus][place.channel][1000] = 0.0;
                const RenderResult got = run(rig, poisoned, {512});
                const RenderResult expected = run(rig, silenced, {512});
                expectSameSamples(got.outputs[0][0], expected.outputs[0][0], "left");
                expectSameSamples(got.outputs[0][1], expected.outputs[0][1], "right");
            }
        }
    }
}

TEST(ProcessFormat, InputBeyondSinglePrecisionDoesNotSilenceTheTrack)
{
    // Finite samples far beyond single precision overflow the engine's single-precision
    // stages. The blocks where that happens come out silent and the engine starts afresh,
    // so the output stays finite and the signal comes back.
    const auto main = stereo(48000, 181, 0.5);
    for (double mix : {1.0, 0.0, 0.5}) {
        SCOPED_TRACE(::testing::Message() << "mix " << mix);
        Rig rig;
        // Input Gain at 1 is 0 dB, the top of its range, instead of the default -18 dB.
        rig.params = {{Id::InputGain, 1.0}, {Id::Mix, mix}, {Id::Threshold, 0.5}};
        Channels in = main[0];
        // The largest float is about 3.4e38, so 1e300 becomes infinite when narrowed. Both samples
        // lie in the block of frames 4608 to 5119, one in each channel and with opposite signs.
        in[0][5000] = 1e300;
        in[1][5001] = -1e300;
        const RenderResult r = run(rig, {in}, {512});
        for (size_t ch = 0; ch < 2; ++ch) {
            const auto& out = r.outputs[0][ch];
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE(std::isfinite(out[i])) << "channel " << ch << ", frame " << i;
            // The last half second carries the signal again.
            double energy = 0.0;
            for (size_t i = 24000; i < out.size(); ++i)
                energy += out[i] * out[i];
            // A low bar meant for silence, not for level: spread over 24000 frames, an energy of 1
            // is an RMS of about 0.0065.
            EXPECT_GT(energy, 1.0) << "channel " << ch;
        }
    }
}
