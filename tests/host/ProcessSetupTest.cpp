// Processing set-up and restarts as hosts and validators drive them: set-ups outside what the
// engine can run, processing before a set-up or an activation, and restarts that must reset
// the engine without allocating.
#include "TovraneHost.h"

#include "common/CountingAllocator.h"

#include <limits>

using namespace tovrane_test;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A second of compressed stereo through an instance set up at 44.1 kHz with 256-sample
// blocks, after whatever `before` did to it.
vst3host::RenderResult compressedSecond(Plugin& p)
{
    deliver(p, Id::Threshold, 0.6);
    deliver(p, Id::TimeConstant, 0.8);
    vst3host::RenderRequest r;
    r.inputs = {{testSignal(44100, 5, 0.8), testSignal(44100, 6, 0.8)}};
    r.blockSizes = {256};
    return vst3host::render(p, r);
}

void expectSameOutputs(const vst3host::RenderResult& got, const vst3host::RenderResult& expected)
{
    ASSERT_EQ(got.result, kResultOk);
    ASSERT_EQ(expected.result, kResultOk);
    for (size_t ch = 0; ch < 2; ++ch) {
        const auto& a = got.outputs[0][ch];
        const auto& b = expected.outputs[0][ch];
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_TRUE(sameBits(a[i], b[i]))
                << "channel " << ch << ", frame " << i << ": " << a[i] << " vs " << b[i];
    }
}

struct SetupCase {
    const char* name;
    double sampleRate;
    int32 maxBlock;
    bool accepted;
};

// The limits: a finite rate from 1 kHz to 768 kHz, a maximum block of 1 to 65536 samples.
const SetupCase kSetups[] = {
    {"rate zero", 0.0, 512, false},
    {"rate NaN", kNaN, 512, false},
    {"rate negative", -48000.0, 512, false},
    {"rate infinite", kInf, 512, false},
    {"rate 2 GHz", 2e9, 512, false},
    {"rate just below 1 kHz", 999.9, 512, false},
    {"rate 1 kHz", 1000.0, 512, true},
    {"rate 768 kHz", 768000.0, 512, true},
    {"rate just above 768 kHz", 768000.5, 512, false},
    {"block zero", 48000.0, 0, false},
    {"block negative", 48000.0, -1, false},
    {"block one", 48000.0, 1, true},
    {"block 65536", 48000.0, 65536, true},
    {"block 65537", 48000.0, 65537, false},
    {"block 2^30", 48000.0, 1 << 30, false},
};

} // namespace

TEST(ProcessSetup, RatesAndBlockSizesOutsideTheLimitsAreRefused)
{
    auto reference = makePlugin();
    startProcessing(*reference, 44100.0, 256);
    const auto expected = compressedSecond(*reference);

    for (const SetupCase& c : kSetups) {
        SCOPED_TRACE(c.name);
        auto p = makePlugin();
        ASSERT_EQ(p->setupProcessing(44100.0, 256, SampleSize::Float64), kResultOk);
        EXPECT_EQ(p->setupProcessing(c.sampleRate, c.maxBlock, SampleSize::Float64),
                  c.accepted ? kResultOk : kResultFalse);
        if (c.accepted) {
            // The engine runs at the new set-up and stays finite.
            ASSERT_EQ(p->setActive(true), kResultOk);
            const int32 frames = std::min<int32>(c.maxBlock, 256);
            auto buffers = p->makeBuffers(frames);
            buffers->setInput(0, 0, testSignal(static_cast<size_t>(frames), 7, 0.8));
            for (int block = 0; block < 8; ++block) {
                ASSERT_EQ(p->process(*buffers, frames), kResultOk);
                for (int32 i = 0; i < frames; ++i)
                    ASSERT_TRUE(std::isfinite(buffers->output(0, 0, i))) << "frame " << i;
            }
            continue;
        }
        // Refused: the previous set-up stays, and processing goes on with it.
        ASSERT_EQ(p->setActive(true), kResultOk);
        ASSERT_EQ(p->setProcessing(true), kResultOk);
        expectSameOutputs(compressedSecond(*p), expected);
    }
}

TEST(ProcessSetup, ProcessingWithoutASetupOrActivationIsRefused)
{
    struct Case {
        const char* name;
        void (*prepare)(Plugin& p);
    };
    const Case cases[] = {
        {"never set up, active", [](Plugin& p) { p.setActive(true); }},
        {"only a refused set-up, active",
         [](Plugin& p) {
             p.setupProcessing(0.0, 512, SampleSize::Float64);
             p.setActive(true);
         }},
        {"set up, never activated",
         [](Plugin& p) { p.setupProcessing(48000.0, 512, SampleSize::Float64); }},
        {"set up, activated and deactivated again",
         [](Plugin& p) {
             p.setupProcessing(48000.0, 512, SampleSize::Float64);
             p.setActive(true);
             p.setActive(false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = makePlugin();
        c.prepare(*p);
        vst3host::ProcessBuffers buffers(SampleSize::Float64, {2, 2}, {2}, 512);
        buffers.setInput(0, 0, testSignal(512, 3));
        buffers.fillOutputs(7.0);
        auto changes = vst3host::ParameterChanges::create();
        changes->add(Id::Mix, 0.25);
        changes->add(Id::HostBypass, 1.0);
        EXPECT_EQ(p->process(buffers.prepare(512, changes.get())), kNotInitialized);
        EXPECT_EQ(p->process(buffers.prepare(0, changes.get())), kNotInitialized);
        // Nothing was touched: the outputs, the parameters, the host bypass.
        for (int32 i = 0; i < 512; ++i)
            ASSERT_EQ(buffers.output(0, 0, i), 7.0) << "frame " << i;
        const StateImage state = decode(p->getState());
        EXPECT_EQ(state.slots[Id::Mix], 100.0);
        EXPECT_EQ(state.hostBypass, 0);
    }
}

TEST(ProcessingRestart, RestartsAtTheSameSetupAllocateNothing)
{
    if (!counting_allocator::kCountsAllocations)
        GTEST_SKIP() << "the sanitizer's allocator cannot be replaced to count allocations";
    auto p = makePlugin();
    startProcessing(*p, 96000.0, 512);
    auto buffers = p->makeBuffers();
    buffers->setInput(0, 0, testSignal(512, 9, 0.8));

    counting_allocator::Scope counting;
    const char* unseen = counting_allocator::firstUnseenAllocation();
    ASSERT_EQ(unseen, nullptr) << "the counter does not see " << unseen;
    auto* processor = p->processor();
    auto* component = p->component();
    ProcessSetup setup{kRealtime, kSample64, 512, 96000.0};
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_EQ(processor->process(buffers->prepare(512)), kResultOk);
        EXPECT_EQ(processor->setProcessing(0), kResultOk);
        EXPECT_EQ(counting.take(), 0) << "processing off";
        EXPECT_EQ(processor->setProcessing(1), kResultOk);
        EXPECT_EQ(component->setActive(0), kResultOk);
        EXPECT_EQ(component->setActive(1), kResultOk);
        EXPECT_EQ(counting.take(), 0) << "processing on, deactivated and activated";
        EXPECT_EQ(component->setActive(0), kResultOk);
        EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(component->setActive(1), kResultOk);
        EXPECT_EQ(counting.take(), 0) << "the same set-up again";
    }
}

TEST(ProcessingRestart, ARestartResetsTheEngineAsANewSetupDoes)
{
    // After loud, compressed audio, a restart (processing off and on, or deactivation, the
    // same set-up and activation) gives an engine that processes exactly as one just set up.
    // "Mix" at 100 % keeps the dry memories that a reset keeps out of the output, and the
    // sidechain filter is off, as a reset keeps its state.
    using Restart = void (*)(Plugin&);
    const std::pair<const char*, Restart> restarts[] = {
        {"processing off and on",
         [](Plugin& p) {
             ASSERT_EQ(p.setProcessing(false), kResultOk);
             ASSERT_EQ(p.setProcessing(true), kResultOk);
         }},
        {"deactivated, set up the same, activated",
         [](Plugin& p) {
             ASSERT_EQ(p.setProcessing(false), kResultOk);
             ASSERT_EQ(p.setActive(false), kResultOk);
             startProcessing(p, 44100.0, 256);
         }},
    };
    for (const auto& [name, restart] : restarts) {
        SCOPED_TRACE(name);
        auto used = makePlugin();
        startProcessing(*used, 44100.0, 256);
        compressedSecond(*used);
        restart(*used);

        auto fresh = makePlugin();
        startProcessing(*fresh, 44100.0, 256);
        // The meter's ballistics survive a reset, but they do not reach the audio.
        expectSameOutputs(compressedSecond(*used), compressedSecond(*fresh));
    }
}
