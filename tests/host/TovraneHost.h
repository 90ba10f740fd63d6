// Shared pieces of the tests that drive the built Tovrane bundle through the host library.
#pragma once

#include "vst3host/vst3host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tovrane_test {

using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3host::Plugin;
using vst3host::SampleSize;

// Parameter IDs as the host sees them.
namespace Id {
enum : ParamID {
    InputGain = 0,
    Threshold = 1,
    Output = 2,
    SidechainFilter = 3,
    DCThreshold = 4,
    Mix = 5,
    Meter = 6,
    TimeConstant = 7,
    Bypass = 8,
    ExternalSidechain = 9,
    HostBypass = 65536,
};
} // namespace Id

// A host name that matches none of the names the plug-in recognises.
inline constexpr const char* kNeutralHost = "Tovrane Test Host";

inline std::filesystem::path bundlePath()
{
    return TOVRANE_BUNDLE;
}

inline std::shared_ptr<vst3host::Module> tovraneModule()
{
    static std::shared_ptr<vst3host::Module> module = vst3host::Module::load(bundlePath());
    return module;
}

inline std::unique_ptr<Plugin> makePlugin(const std::string& hostName = kNeutralHost)
{
    vst3host::PluginOptions options;
    options.host = vst3host::HostApplication::create(hostName);
    return Plugin::create(tovraneModule(), options);
}

// Sets up processing and switches it on, as a host does before its first block.
inline void startProcessing(Plugin& p, double sampleRate = 48000.0, int32 maxBlock = 4096,
                            SampleSize size = SampleSize::Float64)
{
    ASSERT_EQ(p.setupProcessing(sampleRate, maxBlock, size), kResultOk);
    ASSERT_EQ(p.setActive(true), kResultOk);
    ASSERT_EQ(p.setProcessing(true), kResultOk);
}

// A deterministic test signal: two sines and some noise, within ±amplitude.
inline std::vector<double> testSignal(size_t n, unsigned seed, double amplitude = 0.5)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> s(n);
    const double f1 = 0.013 + 0.001 * (seed % 7);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i);
        s[i] = amplitude *
               (0.6 * std::sin(f1 * t) + 0.25 * std::sin(0.31 * t + seed) + 0.15 * noise(rng));
    }
    return s;
}

// The same signal rounded to single precision, so 32-bit and 64-bit hosts can feed the same.
inline std::vector<double> asFloats(std::vector<double> s)
{
    for (auto& v : s)
        v = static_cast<float>(v);
    return s;
}

// One value of a parameter change, delivered with a processing call of no samples.
inline void deliver(Plugin& p, ParamID id, double normalized)
{
    auto changes = vst3host::ParameterChanges::create();
    changes->add(id, normalized);
    ASSERT_EQ(p.flush(changes.get()), kResultOk);
}

// The stored state's fields.
struct StateImage {
    int32 width = 0;
    int32 height = 0;
    float scale = 0.0f;
    std::array<double, 10> slots{-18.0, 0.0, 0.0, 0.0, 5.0, 100.0, 0.0, 0.0, 1.0, 0.0};
    int32 hostBypass = 0;
};

inline std::vector<std::uint8_t> encode(const StateImage& s, size_t length = 96)
{
    std::vector<std::uint8_t> b(std::max<size_t>(96, length), 0);
    std::memcpy(b.data() + 0, &s.width, 4);
    std::memcpy(b.data() + 4, &s.height, 4);
    std::memcpy(b.data() + 8, &s.scale, 4);
    for (size_t i = 0; i < 10; ++i)
        std::memcpy(b.data() + 12 + 8 * i, &s.slots[i], 8);
    std::memcpy(b.data() + 92, &s.hostBypass, 4);
    b.resize(length);
    return b;
}

inline StateImage decode(const std::vector<std::uint8_t>& b)
{
    StateImage s;
    EXPECT_EQ(b.size(), 96u);
    if (b.size() < 96)
        return s;
    std::memcpy(&s.width, b.data() + 0, 4);
    std::memcpy(&s.height, b.data() + 4, 4);
    std::memcpy(&s.scale, b.data() + 8, 4);
    for (size_t i = 0; i < 10; ++i)
        std::memcpy(&s.slots[i], b.data() + 12 + 8 * i, 8);
    std::memcpy(&s.hostBypass, b.data() + 92, 4);
    return s;
}

// Plain ranges of the ten slots.
struct Range {
    double min;
    double max;
};
inline constexpr std::array<Range, 10> kRanges{{
    {-96.0, 0.0},
    {0.0, 10.0},
    {-20.0, 20.0},
    {0.0, 1000.0},
    {0.0, 10.0},
    {0.0, 100.0},
    {0.0, 1.0},
    {0.0, 5.0},
    {0.0, 1.0},
    {0.0, 1.0},
}};

inline bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace tovrane_test
