// Cost of the convolution stage per sample, one channel, at each supported rate:
// F660CONV, the scalar form of the algorithm and zita-convolver on the same input and response.
//
// Times are process CPU time (CLOCK_PROCESS_CPUTIME_ID), so zita's worker threads are
// counted; nothing else runs in the process while a benchmark runs. Counters:
//   ns_per_sample  CPU nanoseconds per sample
//   rtf            CPU seconds per second of audio (real-time factor; below 1 keeps up)
//   realtime_x     seconds of audio per CPU second (1 / rtf)
// The scalar and zita benchmarks also report their ratio to F660CONV at the same rate.
//
// Stereo, per stereo sample: two F660CONV instances fed one after the other, and the same
// pair through processSamplePair (the impulse response streamed once for both channels);
// the pair reports the ratio of the two. Summary tables are printed when the program ends.
#include "F660CONV.h"
#include "ScalarConvolver.h"

#include <benchmark/benchmark.h>
#include <zita-convolver.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kBlock = 64;
// zita's largest partition: 4096 with measured FFTW plans gave it the lowest CPU time on
// the development machine at both 44.1 and 384 kHz (tried 512 to 8192).
constexpr int kZitaMaxPart = 4096;

const double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0};

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

std::vector<float> musicLikeNoise(std::size_t count, unsigned seed = 2024u)
{
    std::vector<float> x(count);
    for (std::size_t n = 0; n < count; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = float(int(seed)) * (1.0f / 2147483648.0f);
        x[n] = 0.5f * noise + 0.4f * std::sin(0.01f * float(n % 6283));
    }
    return x;
}

// Long enough for every rate's history to be fully in use during the timed part.
std::size_t samplesPerIteration(double rate)
{
    return std::size_t(16384.0 * rate / 44100.0);
}

struct Result {
    double f660 = 0.0;
    double scalar = 0.0;
    double zita = 0.0;
    double stereoSingles = 0.0; // per stereo sample
    double stereoPair = 0.0;    // per stereo sample
};

// Printed at exit, after the benchmark library's own report.
struct Summary {
    std::map<double, Result> results;
    ~Summary()
    {
        if (results.empty())
            return;
        std::printf("\nConvolution, one channel, CPU ns per sample (real-time factor):\n");
        std::printf("%9s %22s %22s %22s %12s %12s\n", "rate", "F660CONV", "scalar", "zita",
                    "speed-up", "F660/zita");
        for (const auto& [rate, r] : results) {
            if (r.f660 <= 0.0 && r.scalar <= 0.0 && r.zita <= 0.0)
                continue;
            std::printf("%9.0f %10.2f (%8.5f) %10.2f (%8.5f) %10.2f (%8.5f) %11.2fx %11.2fx\n",
                        rate, r.f660, r.f660 * rate * 1e-9, r.scalar, r.scalar * rate * 1e-9,
                        r.zita, r.zita * rate * 1e-9, r.f660 > 0 ? r.scalar / r.f660 : 0.0,
                        r.zita > 0 ? r.f660 / r.zita : 0.0);
        }
        std::printf("speed-up = scalar / F660CONV; F660/zita = F660CONV CPU / zita CPU\n");

        std::printf("\nConvolution, stereo, CPU ns per stereo sample (real-time factor):\n");
        std::printf("%9s %22s %22s %12s\n", "rate", "two instances", "pair", "two/pair");
        for (const auto& [rate, r] : results) {
            if (r.stereoSingles <= 0.0 || r.stereoPair <= 0.0)
                continue;
            std::printf("%9.0f %10.2f (%8.5f) %10.2f (%8.5f) %11.2fx\n", rate, r.stereoSingles,
                        r.stereoSingles * rate * 1e-9, r.stereoPair, r.stereoPair * rate * 1e-9,
                        r.stereoSingles / r.stereoPair);
        }
    }
} summary;

void report(benchmark::State& state, double rate, double cpuSeconds, double samples)
{
    const double ns = cpuSeconds * 1e9 / samples;
    state.counters["ns_per_sample"] = ns;
    state.counters["rtf"] = ns * rate * 1e-9;
    state.counters["realtime_x"] = 1.0 / (ns * rate * 1e-9);
}

template <typename Convolver>
void runConvolver(benchmark::State& state, double rate, double Result::*slot)
{
    const std::vector<float> input = musicLikeNoise(samplesPerIteration(rate));
    std::vector<float> output(input.size());
    Convolver conv;
    conv.prepare(float(rate), kBlock);
    for (std::size_t n = 0; n < input.size(); ++n) // warm-up: history full, caches settled
        output[n] = conv.processSample(input[n]);

    double cpu = 0.0, samples = 0.0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        for (std::size_t n = 0; n < input.size(); ++n)
            output[n] = conv.processSample(input[n]);
        benchmark::ClobberMemory();
        const double elapsed = processCpuSeconds() - start;
        state.SetIterationTime(elapsed);
        cpu += elapsed;
        samples += double(input.size());
    }
    benchmark::DoNotOptimize(output.data());
    report(state, rate, cpu, samples);
    summary.results[rate].*slot = cpu * 1e9 / samples;
}

void BM_F660CONV(benchmark::State& state)
{
    const double rate = kRates[state.range(0)];
    runConvolver<F660CONV>(state, rate, &Result::f660);
    state.SetLabel(F660CONV::kernelPathName(F660CONV::kernelPath()));
}

void BM_ScalarConvolver(benchmark::State& state)
{
    const double rate = kRates[state.range(0)];
    runConvolver<ScalarConvolver>(state, rate, &Result::scalar);
    const Result& r = summary.results[rate];
    if (r.f660 > 0.0)
        state.counters["F660CONV_speedup"] = r.scalar / r.f660;
}

// Two channels with different signals; `pair` selects processSamplePair.
void runStereo(benchmark::State& state, double rate, bool pair)
{
    const std::vector<float> left = musicLikeNoise(samplesPerIteration(rate), 2024u);
    const std::vector<float> right = musicLikeNoise(samplesPerIteration(rate), 4711u);
    std::vector<float> outLeft(left.size()), outRight(right.size());
    F660CONV convLeft, convRight;
    convLeft.prepare(float(rate), kBlock);
    convRight.prepare(float(rate), kBlock);
    auto pass = [&] {
        if (pair) {
            for (std::size_t n = 0; n < left.size(); ++n)
                F660CONV::processSamplePair(convLeft, convRight, left[n], right[n], outLeft[n],
                                            outRight[n]);
        } else {
            for (std::size_t n = 0; n < left.size(); ++n) {
                outLeft[n] = convLeft.processSample(left[n]);
                outRight[n] = convRight.processSample(right[n]);
            }
        }
    };
    pass(); // warm-up: history full, caches settled

    double cpu = 0.0, samples = 0.0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        pass();
        benchmark::ClobberMemory();
        const double elapsed = processCpuSeconds() - start;
        state.SetIterationTime(elapsed);
        cpu += elapsed;
        samples += double(left.size());
    }
    benchmark::DoNotOptimize(outLeft.data());
    benchmark::DoNotOptimize(outRight.data());
    report(state, rate, cpu, samples);
    Result& r = summary.results[rate];
    (pair ? r.stereoPair : r.stereoSingles) = cpu * 1e9 / samples;
    state.SetLabel(F660CONV::kernelPathName(F660CONV::kernelPath()));
}

void BM_F660CONVStereo(benchmark::State& state)
{
    runStereo(state, kRates[state.range(0)], false);
}

void BM_F660CONVPair(benchmark::State& state)
{
    const double rate = kRates[state.range(0)];
    runStereo(state, rate, true);
    const Result& r = summary.results[rate];
    if (r.stereoPair > 0.0)
        state.counters["two_over_pair"] = r.stereoSingles / r.stereoPair;
}

// SCHED_FIFO when the process may use it, otherwise ordinary scheduling.
bool realtimeAllowed()
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    pthread_attr_setschedparam(&attr, &param);
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_t thread;
    const int error = pthread_create(
        &thread, &attr, [](void*) -> void* { return nullptr; }, nullptr);
    pthread_attr_destroy(&attr);
    if (error != 0)
        return false;
    pthread_join(thread, nullptr);
    return true;
}

void BM_ZitaConvolver(benchmark::State& state)
{
    const double rate = kRates[state.range(0)];
    std::vector<float> taps = F660CONV::stretchedResponse(float(rate));
    const std::vector<float> input = musicLikeNoise(samplesPerIteration(rate));

    Convproc zita;
    zita.set_options(Convproc::OPT_FFTW_MEASURE);
    if (zita.configure(1, 1, uint32_t(taps.size()), kBlock, kBlock, kZitaMaxPart, 0.0f) != 0 ||
        zita.impdata_create(0, 0, 1, taps.data(), 0, int(taps.size())) != 0) {
        state.SkipWithError("zita-convolver configuration failed");
        return;
    }
    const bool realtime = realtimeAllowed();
    if (realtime)
        zita.start_process(sched_get_priority_min(SCHED_FIFO) + 10, SCHED_FIFO);
    else
        zita.start_process(0, SCHED_OTHER);

    // One 64-sample period: input in, all partition levels computed (sync), output out.
    auto period = [&](const float* in, float* out) {
        std::memcpy(zita.inpdata(0), in, kBlock * sizeof(float));
        zita.process(true);
        std::memcpy(out, zita.outdata(0), kBlock * sizeof(float));
    };

    // Warm-up, and a check that zita computes the same convolution as F660CONV. zita's
    // output for a period includes that period's input; F660CONV's comes one block later.
    std::vector<float> out(input.size()), reference(input.size());
    F660CONV conv;
    conv.prepare(float(rate), kBlock);
    for (std::size_t n = 0; n < input.size(); ++n)
        reference[n] = conv.processSample(input[n]);
    for (std::size_t n = 0; n + kBlock <= input.size(); n += kBlock)
        period(&input[n], &out[n]);
    double worst = 0.0, peak = 0.0;
    for (std::size_t n = 0; n + kBlock < input.size(); ++n) {
        worst = std::max(worst, double(std::fabs(out[n] - reference[n + kBlock])));
        peak = std::max(peak, double(std::fabs(reference[n + kBlock])));
    }

    double cpu = 0.0, samples = 0.0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        for (std::size_t n = 0; n + kBlock <= input.size(); n += kBlock)
            period(&input[n], &out[n]);
        const double elapsed = processCpuSeconds() - start;
        state.SetIterationTime(elapsed);
        cpu += elapsed;
        samples += double(input.size() / kBlock * kBlock);
    }
    benchmark::DoNotOptimize(out.data());
    zita.stop_process();
    while (!zita.check_stop())
        sched_yield();
    zita.cleanup();

    report(state, rate, cpu, samples);
    Result& r = summary.results[rate];
    r.zita = cpu * 1e9 / samples;
    if (r.zita > 0.0 && r.f660 > 0.0)
        state.counters["F660CONV_over_zita"] = r.f660 / r.zita;
    state.counters["max_diff_vs_F660CONV"] = peak > 0.0 ? worst / peak : worst;
    state.SetLabel(realtime ? "SCHED_FIFO" : "SCHED_OTHER");
}

// Registered per rate in the order F660CONV, scalar, zita, stereo, pair, so the ratios
// can be formed.
const bool registered = [] {
    for (int i = 0; i < int(std::size(kRates)); ++i) {
        for (auto [name, fn] : {std::pair{"BM_F660CONV", &BM_F660CONV},
                                std::pair{"BM_ScalarConvolver", &BM_ScalarConvolver},
                                std::pair{"BM_ZitaConvolver", &BM_ZitaConvolver},
                                std::pair{"BM_F660CONVStereo", &BM_F660CONVStereo},
                                std::pair{"BM_F660CONVPair", &BM_F660CONVPair}}) {
            std::string fullName = name;
            fullName += '/';
            fullName += std::to_string(int(kRates[i]));
            benchmark::RegisterBenchmark(fullName.c_str(), fn)
                ->Arg(i)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

} // namespace
