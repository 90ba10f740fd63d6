// What the audio thread may and may not do: no allocation, no data races with parameter
// changes from other threads, and subnormals flushed without audible difference.
#include "PluginFixture.h"

#include "vst3host/MemoryStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

namespace {

thread_local bool tCountAllocations = false;
std::atomic<int> gAllocations{0};

void* countedAlloc(std::size_t size)
{
    if (tCountAllocations)
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

struct CountAllocations {
    CountAllocations()
    {
        gAllocations = 0;
        tCountAllocations = true;
    }
    ~CountAllocations() { tCountAllocations = false; }
};

std::vector<double> burst(int frames, double sampleRate, double amplitude)
{
    std::vector<double> x(frames);
    for (int n = 0; n < frames; ++n)
        x[n] = amplitude * std::sin(2.0 * M_PI * 97.0 * n / sampleRate) * (n % 4410 < 2000 ? 1.0 : 0.3);
    return x;
}

} // namespace

void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TEST(AudioThread, ProcessingAllocatesNothing)
{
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

        CountAllocations counting;
        delete new int(1);
        ASSERT_EQ(gAllocations.exchange(0), 1) << "the counter does not see allocations";
        f.process(512, changes.get());
        f.process(300);
        f.process(0, changes.get());
        f.process(512, bypassOn.get());
        f.process(1);
        f.process(512, bypassOff.get());
        f.plug->activateBus(Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 1, false);
        f.process(64);
        EXPECT_EQ(gAllocations.load(), 0) << (size == vst3host::SampleSize::Float64 ? "64-bit" : "32-bit");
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
}

TEST(AudioThread, FlushedSubnormalsStayWithinReachOfTheExactArithmetic)
{
    // A loud passage, then silence long enough for the detectors, filters and DC blockers to
    // decay through the subnormal range.
    const double rate = 44100.0;
    PluginFixture exact(rate, 512), flushed(rate, 512);
    exact.plug->SetFlushDenormals(false);
    flushed.plug->SetFlushDenormals(true);

    const auto loud = burst(512, rate, 2.0);
    const std::vector<double> silence(512, 0.0);
    double largest = 0.0;
    bool exactLeftSubnormals = false;
    const int loudBlocks = 200, quietBlocks = 6000;
    for (int block = 0; block < loudBlocks + quietBlocks; ++block) {
        for (PluginFixture* f : {&exact, &flushed})
            for (int c = 0; c < 2; ++c)
                f->buffers.setInput(0, c, block < loudBlocks ? loud : silence);
        exact.process(512);
        flushed.process(512);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 512; ++n) {
                const double a = exact.buffers.output(0, c, n);
                const double b = flushed.buffers.output(0, c, n);
                largest = std::fmax(largest, std::fabs(a - b));
                if (a != 0.0 && std::fabs(a) < 1.1754943508222875e-38)
                    exactLeftSubnormals = true;
            }
    }
    EXPECT_TRUE(exactLeftSubnormals) << "the silence never reached subnormal values";
    EXPECT_LE(largest, 1e-30);
}
