// Per-sample cost of the detector and the harmonic stage, one channel.
#include "F660HARM.h"
#include "LevelDetector.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Times LevelDetector and F660HARM one sample at a time over a 512-sample synthetic block. The
// block is built before the timed loop and replayed in each iteration, while the object under test
// lives across iterations. Both benchmarks then turn their iteration count into per-sample figures
// through setCounters.
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

std::vector<double> musicLike(int frames)
{
    std::vector<double> x(frames);
    unsigned seed = 12345u;
    for (int n = 0; n < frames; ++n) {
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, so scaling by 2^-24 and subtracting 0.5 gives noise in [-0.5,
        // 0.5); the fixed seed repeats it on every run.
        const double noise = (seed >> 8) * (1.0 / 16777216.0) - 0.5;
        const double env = 0.5 + 0.5 * std::sin(2.0 * M_PI * 2.0 * n / kRate);
        x[n] = env * (0.6 * std::sin(2.0 * M_PI * 110.0 * n / kRate) + 0.3 * noise);
    }
    return x;
}

void setCounters(benchmark::State& state, int samplesPerIteration)
{
    const double samples = static_cast<double>(state.iterations()) * samplesPerIteration;
    // A rate divides by elapsed seconds and kInvert takes the reciprocal: 512 samples in 5.12
    // microseconds give 0.1, reported as 10 ns.
    state.counters["ns_per_sample"] = benchmark::Counter(
        samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
}

void BM_LevelDetector(benchmark::State& state)
{
    const auto input = musicLike(kBlock);
    LevelDetector d;
    d.reset(kRate);
    const int tc = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Setup runs inside the timed loop, so its cost is spread over the block's samples.
        d.setup(10.0, 0.25, 100.0, tc);
        float g = 0.0f;
        for (int n = 0; n < kBlock; ++n)
            g += d.process(static_cast<float>(input[n]));
        benchmark::DoNotOptimize(g);
    }
    setCounters(state, kBlock);
}
BENCHMARK(BM_LevelDetector)->Arg(0)->Arg(4)->ArgName("timeConstant");

void BM_F660HARM(benchmark::State& state)
{
    const auto input = musicLike(kBlock);
    F660HARM stage;
    for (auto _ : state) {
        double sum = 0.0;
        for (int n = 0; n < kBlock; ++n) {
            double x = input[n];
            stage.process(&x, 1, 0.095);
            sum += x;
        }
        benchmark::DoNotOptimize(sum);
    }
    setCounters(state, kBlock);
}
BENCHMARK(BM_F660HARM);

} // namespace
