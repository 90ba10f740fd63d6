// The whole ProcessBlock, stereo, 512-frame blocks: music-like signal, and a long silence
// after a loud passage (where decaying states reach subnormal values), with and without
// flushing subnormals; and the reset of a restart of processing.
#include "Tovrane.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kBlock = 512;

struct Fixture {
    explicit Fixture(double sampleRate, bool flush)
        : plug(std::make_unique<Tovrane>(iplug::InstanceInfo{})), rate(sampleRate)
    {
        plug->OnParamReset();
        plug->GetParam(kThreshold)->Set(6.0);
        plug->GetParam(kTimeConstant)->Set(5.0);
        plug->OnParamChange(kThreshold);
        plug->OnParamChange(kTimeConstant);
        plug->SetFlushDenormals(flush);
        Steinberg::Vst::ProcessSetup setup{};
        setup.processMode = Steinberg::Vst::kRealtime;
        setup.symbolicSampleSize = Steinberg::Vst::kSample64;
        setup.maxSamplesPerBlock = kBlock;
        setup.sampleRate = sampleRate;
        plug->setupProcessing(setup);
        for (auto& c : in)
            c.assign(kBlock, 0.0);
        for (auto& c : out)
            c.assign(kBlock, 0.0);
    }

    // Drum-like bursts over a bass tone with noise, about -12 dBFS.
    void fillMusic(long long start)
    {
        for (int n = 0; n < kBlock; ++n) {
            const double t = static_cast<double>(start + n) / rate;
            const double beat = std::fmod(t, 0.5);
            seed = seed * 1664525u + 1013904223u;
            const double noise = (seed >> 8) * (1.0 / 16777216.0) - 0.5;
            const double kick = std::exp(-beat * 30.0) * std::sin(2.0 * M_PI * 60.0 * beat);
            const double bass = 0.3 * std::sin(2.0 * M_PI * 55.0 * t);
            in[0][n] = 0.25 * (kick + bass + 0.2 * noise);
            in[1][n] = 0.25 * (kick + bass - 0.2 * noise);
        }
    }

    void process()
    {
        double* ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
        double* outs[2] = {out[0].data(), out[1].data()};
        plug->ProcessBlock(ins, outs, kBlock);
    }

    std::unique_ptr<Tovrane> plug;
    double rate;
    unsigned seed = 777u;
    std::vector<double> in[4];
    std::vector<double> out[2];
};

void setCounters(benchmark::State& state, double rate)
{
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    state.counters["ns_per_frame"] = benchmark::Counter(
        frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}

void BM_ProcessBlockMusic(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    Fixture f(rate, state.range(1) != 0);
    long long position = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.fillMusic(position);
        position += kBlock;
        state.ResumeTiming();
        f.process();
        benchmark::DoNotOptimize(f.out[0].data());
    }
    setCounters(state, rate);
}

void BM_ProcessBlockSilenceAfterLoud(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    Fixture f(rate, state.range(1) != 0);
    // Ten seconds of loud signal, then a minute of silence before timing starts, so the
    // envelopes, filters and DC blockers are deep in their decay.
    const long long loudBlocks = static_cast<long long>(10.0 * rate) / kBlock;
    for (long long b = 0; b < loudBlocks; ++b) {
        f.fillMusic(b * kBlock);
        for (auto& c : f.in)
            for (double& x : c)
                x *= 3.0;
        f.process();
    }
    for (auto& c : f.in)
        c.assign(kBlock, 0.0);
    const long long quietBlocks = static_cast<long long>(60.0 * rate) / kBlock;
    for (long long b = 0; b < quietBlocks; ++b)
        f.process();
    for (auto _ : state) {
        f.process();
        benchmark::DoNotOptimize(f.out[0].data());
    }
    setCounters(state, rate);
}

// Processing switched off and on again at an unchanged set-up, as hosts do on transport
// stops (possibly on the audio thread): the reset it runs.
void BM_RestartProcessing(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    Fixture f(rate, true);
    f.fillMusic(0);
    f.process();
    for (auto _ : state) {
        f.plug->setProcessing(0);
        f.plug->setProcessing(1);
    }
}

} // namespace

BENCHMARK(BM_RestartProcessing)
    ->Arg(44100)
    ->Arg(384000)
    ->ArgName("rate")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessBlockMusic)
    ->ArgsProduct({{44100, 384000}, {1, 0}})
    ->ArgNames({"rate", "flush"});
BENCHMARK(BM_ProcessBlockSilenceAfterLoud)
    ->ArgsProduct({{44100, 384000}, {1, 0}})
    ->ArgNames({"rate", "flush"});
