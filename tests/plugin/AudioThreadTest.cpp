// What the audio thread may and may not do: no allocation, no data races with parameter
// changes from other threads, and subnormals flushed without audible difference.
#include "PluginFixture.h"

#include "common/CountingAllocator.h"
#include "vst3host/MemoryStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

std::vector<double> burst(int frames, double sampleRate, double amplitude)
{
    std::vector<double> x(frames);
    for (int n = 0; n < frames; ++n)
        x[n] = amplitude * std::sin(2.0 * M_PI * 97.0 * n / sampleRate) *
               (n % 4410 < 2000 ? 1.0 : 0.3);
    return x;
}

} // namespace

TEST(AudioThread, ProcessingAllocatesNothing)
{
    if (!counting_allocator::kCountsAllocations)
        GTEST_SKIP() << "the sanitizer's allocator cannot be replaced to count allocations";
    for (auto size : {vst3host::SampleSize::Float64, vst3host::SampleSize::Float32}) {
        PluginFixture f(48000.0, 512, size);
        f.plug->activateBus(Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 1, true);
        const auto music = burst(512, 48000.0, 0.8);
        for (int c = 0; c < 2; ++c) {
            f.buffers.setInput(0, c, music);
            f.buffers.setInput(1, c, music);
        }

        // Every kind of change a host sends, built before the counted calls.
        auto changes = vst3host::ParameterChanges::create();
        for (Steinberg::Vst::ParamID id = 0; id < 10; ++id)
            changes->add(id, 0.7);
        changes->add(iplug::IPlugVST3::kBypassParamID, 0.0);
        auto bypassOn = vst3host::ParameterChanges::create();
        bypassOn->add(iplug::IPlugVST3::kBypassParamID, 1.0);
        auto bypassOff = vst3host::ParameterChanges::create();
        bypassOff->add(iplug::IPlugVST3::kBypassParamID, 0.0);

        counting_allocator::Scope counting;
        const char* unseen = counting_allocator::firstUnseenAllocation();
        ASSERT_EQ(unseen, nullptr) << "the counter does not see " << unseen;
        f.process(512, changes.get());
        f.process(300);
        f.process(0, changes.get());
        f.process(512, bypassOn.get());
        f.process(1);
        f.process(512, bypassOff.get());
        f.plug->activateBus(Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 1, false);
        f.process(64);
        EXPECT_EQ(counting.count(), 0)
            << (size == vst3host::SampleSize::Float64 ? "64-bit" : "32-bit");
    }
}

TEST(AudioThread, RestartsAtAnUnchangedSetupAllocateNothing)
{
    // Stopping processing resets the engine, and a host may do it on its audio thread; a
    // new set-up with the same rate and block size is a reset too. None of them allocates.
    if (!counting_allocator::kCountsAllocations)
        GTEST_SKIP() << "the sanitizer's allocator cannot be replaced to count allocations";
    for (double rate : {44100.0, 22050.0, 384000.0}) {
        SCOPED_TRACE(rate);
        PluginFixture f(rate, 512);
        const auto music = burst(512, rate, 0.8);
        for (int c = 0; c < 2; ++c)
            f.buffers.setInput(0, c, music);
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample64,
                                           512, rate};

        counting_allocator::Scope counting;
        for (int cycle = 0; cycle < 3; ++cycle) {
            ASSERT_EQ(f.process(512), Steinberg::kResultOk);
            f.plug->setProcessing(false);
            f.plug->setProcessing(true);
            ASSERT_EQ(f.process(512), Steinberg::kResultOk);
            f.plug->setProcessing(false);
            f.plug->setActive(false);
            ASSERT_EQ(f.plug->setupProcessing(setup), Steinberg::kResultOk);
            f.plug->setActive(true);
            f.plug->setProcessing(true);
        }
        EXPECT_EQ(counting.count(), 0);
    }
}

TEST(AudioThread, ParameterChangesFromThreeThreads)
{
    PluginFixture f(44100.0, 256);
    const auto music = burst(256, 44100.0, 0.5);
    for (int c = 0; c < 2; ++c)
        f.buffers.setInput(0, c, music);

    std::vector<std::uint8_t> state;
    {
        auto out = vst3host::MemoryStream::create();
        ASSERT_EQ(f.plug->getState(out.get()), Steinberg::kResultOk);
        state = out->bytes();
    }

    std::atomic<bool> stop{false};
    // Editor thread: user edits of every slot.
    std::thread ui([&] {
        for (int i = 0; !stop.load(); ++i) {
            const int slot = i % kNumParams;
            f.plug->SendParameterValueFromUI(slot, (i % 7) / 6.0);
            f.plug->setParamNormalized(static_cast<Steinberg::Vst::ParamID>(slot), (i % 5) / 4.0);
        }
    });
    // Host main thread: state restores and saves.
    std::thread main([&] {
        while (!stop.load()) {
            auto in = vst3host::MemoryStream::create(state);
            f.plug->setState(in.get());
            auto out = vst3host::MemoryStream::create();
            f.plug->getState(out.get());
        }
    });

    // Audio thread: host automation with every block.
    auto changes = vst3host::ParameterChanges::create();
    for (int block = 0; block < 400; ++block) {
        changes->clear();
        changes->add(static_cast<Steinberg::Vst::ParamID>(block % kNumParams), (block % 11) / 10.0);
        ASSERT_EQ(f.process(256, changes.get()), Steinberg::kResultOk);
    }
    stop = true;
    ui.join();
    main.join();

    for (int i = 0; i < kNumParams; ++i) {
        const auto* p = f.plug->GetParam(i);
        EXPECT_GE(p->Value(), p->GetMin()) << i;
        EXPECT_LE(p->Value(), p->GetMax()) << i;
    }

    // Afterwards the same known settings, restored into the stressed instance and into a
    // fresh one, must give the same engine: the state round-trips, and after a reset both
    // process bit-identically. Mix stays at 100 % so the dry memories a reset keeps don't
    // reach the output, and the sidechain filter off, since a reset keeps its state; the
    // meter is not compared, as a reset keeps its state too.
    PluginFixture fresh(44100.0, 256);
    auto known = vst3host::ParameterChanges::create();
    const double plain[kNumParams] = {-20.0, 4.5, 3.0, 0.0, 2.0, 100.0, 0.0, 5.0, 1.0, 0.0};
    for (int p = 0; p < kNumParams; ++p)
        if (p != kMeter)
            known->add(static_cast<Steinberg::Vst::ParamID>(p),
                       fresh.plug->GetParam(p)->ToNormalized(plain[p]));
    ASSERT_EQ(fresh.process(0, known.get()), Steinberg::kResultOk);
    std::vector<std::uint8_t> knownState;
    {
        auto out = vst3host::MemoryStream::create();
        ASSERT_EQ(fresh.plug->getState(out.get()), Steinberg::kResultOk);
        knownState = out->bytes();
    }
    for (PluginFixture* g : {&f, &fresh}) {
        auto in = vst3host::MemoryStream::create(knownState);
        ASSERT_EQ(g->plug->setState(in.get()), Steinberg::kResultOk);
        auto out = vst3host::MemoryStream::create();
        ASSERT_EQ(g->plug->getState(out.get()), Steinberg::kResultOk);
        EXPECT_EQ(out->bytes(), knownState);
        g->plug->setProcessing(false);
        g->plug->setProcessing(true);
        for (int c = 0; c < 2; ++c)
            g->buffers.setInput(0, c, music);
    }
    for (int block = 0; block < 40; ++block) {
        ASSERT_EQ(f.process(256), Steinberg::kResultOk);
        ASSERT_EQ(fresh.process(256), Steinberg::kResultOk);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 256; ++n)
                ASSERT_EQ(f.buffers.output(0, c, n), fresh.buffers.output(0, c, n))
                    << "block " << block << ", channel " << c << ", frame " << n;
    }
}

TEST(AudioThread, FlushedSubnormalsStayWithinReachOfTheExactArithmetic)
{
    // A loud passage, then silence long enough for the detectors, filters and DC blockers to
    // decay through the subnormal range. At silence the wet path carries the harmonic stage's
    // constant through the colour stage, whose block rounding leaves a jitter near 1e-12 at the
    // outputs; the dry path alone (Mix 0) lets the DC blockers' outputs decay into subnormals.
    struct Case {
        const char* name;
        double mixPercent;
        bool outputsReachSubnormals;
    };
    const Case cases[] = {{"wet", 100.0, false}, {"dry", 0.0, true}};
    const double rate = 44100.0;
    for (const auto& c : cases) {
        PluginFixture exact(rate, 512), flushed(rate, 512);
        exact.plug->SetFlushDenormals(false);
        flushed.plug->SetFlushDenormals(true);
        auto mix = vst3host::ParameterChanges::create();
        mix->add(static_cast<Steinberg::Vst::ParamID>(kMix),
                 exact.plug->GetParam(kMix)->ToNormalized(c.mixPercent));

        const auto loud = burst(512, rate, 2.0);
        const std::vector<double> silence(512, 0.0);
        double largest = 0.0;
        bool exactLeftSubnormals = false;
        const int loudBlocks = 200, quietBlocks = 6000;
        for (int block = 0; block < loudBlocks + quietBlocks; ++block) {
            for (PluginFixture* f : {&exact, &flushed})
                for (int ch = 0; ch < 2; ++ch)
                    f->buffers.setInput(0, ch, block < loudBlocks ? loud : silence);
            exact.process(512, block == 0 ? mix.get() : nullptr);
            flushed.process(512, block == 0 ? mix.get() : nullptr);
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < 512; ++n) {
                    const double a = exact.buffers.output(0, ch, n);
                    const double b = flushed.buffers.output(0, ch, n);
                    largest = std::fmax(largest, std::fabs(a - b));
                    if (a != 0.0 && std::fabs(a) < 1.1754943508222875e-38)
                        exactLeftSubnormals = true;
                }
        }
        if (c.outputsReachSubnormals) {
            EXPECT_TRUE(exactLeftSubnormals)
                << c.name << ": the silence never reached subnormal values";
        }
        EXPECT_LE(largest, 1e-30) << c.name;
    }
}
