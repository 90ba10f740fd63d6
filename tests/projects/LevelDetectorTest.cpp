#include "LevelDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

namespace {

// Runs a detector on a constant input for a number of samples and returns the last gain.
float settle(LevelDetector& d, float x, int samples)
{
    float gain = 1.0f;
    for (int i = 0; i < samples; ++i)
        gain = d.process(x);
    return gain;
}

// A 440 Hz tone of amplitude 0.5 at 44.1 kHz: the pre-section passes it almost unchanged.
float tone(int n)
{
    return static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * n / 44100.0));
}

LevelDetector prepared(double sr, double threshold, double dcThreshold, double filterHz, int tc)
{
    LevelDetector d;
    d.reset(sr);
    d.setup(threshold + threshold, dcThreshold / 20.0, filterHz, tc);
    return d;
}

} // namespace

TEST(LevelDetector, TimeConstantTable)
{
    struct Row {
        int index;
        double attack, release, secondRelease;
    };
    const Row rows[] = {
        {0, 0.00020000000298023225, 0.3, 0.0},  {1, 0.00020000000298023225, 0.8, 0.0},
        {2, 0.0004000000059604645, 2.0, 0.0},   {3, 0.000800000011920929, 5.0, 0.0},
        {4, 0.00020000000298023225, 2.0, 10.0}, {5, 0.0004000000059604645, 0.3, 25.0},
        {-1, 0.0004000000059604645, 1.0, 0.0},  {6, 0.0004000000059604645, 1.0, 0.0},
    };
    for (const auto& r : rows) {
        const auto tc = LevelDetector::timeConstants(r.index);
        EXPECT_EQ(tc.attack, r.attack) << r.index;
        EXPECT_EQ(tc.release, r.release) << r.index;
        EXPECT_EQ(tc.secondRelease, r.secondRelease) << r.index;
    }
}

TEST(LevelDetector, BlockSetupCoefficients)
{
    struct Row {
        double threshold;
        float expectedT;
    };
    const Row thresholds[] = {{0.0, 1.0f}, {5.0, 0.1f}, {10.0, 0.01f}};
    for (const auto& r : thresholds)
        EXPECT_EQ(prepared(44100.0, r.threshold, 5.0, 0.0, 0).threshold, r.expectedT)
            << r.threshold;

    // Each 0.1 step of the parameter lowers the threshold by 0.4 dB.
    const double step = 20.0 * std::log10(prepared(44100.0, 3.1, 5.0, 0.0, 0).threshold /
                                          prepared(44100.0, 3.0, 5.0, 0.0, 0).threshold);
    EXPECT_NEAR(step, -0.4, 1e-5);

    const LevelDetector d = prepared(44100.0, 0.0, 5.0, 0.0, 0);
    EXPECT_NEAR(d.attack, 0.8928125f, 1e-7f);
    EXPECT_NEAR(d.release, 0.99992442f, 1e-8f);
    EXPECT_NEAR(d.preCoef, -0.99716f, 1e-5f);
    EXPECT_EQ(d.dcThreshold, 0.25f);
    EXPECT_FALSE(d.autoMode);

    const struct {
        int tc;
        bool autoMode;
    } modes[] = {{-3, false}, {0, false}, {3, false}, {4, true}, {5, true}, {9, true}};
    for (const auto& m : modes)
        EXPECT_EQ(prepared(44100.0, 0.0, 5.0, 0.0, m.tc).autoMode, m.autoMode) << m.tc;
}

TEST(LevelDetector, SecondReleaseIsKeptOutsideAutoMode)
{
    LevelDetector d = prepared(48000.0, 0.0, 5.0, 0.0, 5);
    const float autoRelease = d.autoRelease;
    EXPECT_NEAR(autoRelease, std::exp(-1.0 / (25.0 * 48000.0)), 1e-8);
    d.setup(0.0, 0.25, 0.0, 1);
    EXPECT_EQ(d.autoRelease, autoRelease);
}

TEST(LevelDetector, SettlingGains)
{
    struct Case {
        const char* name;
        double threshold, dcThreshold;
        float level; // steady magnitude at the pre-section's output, in units of T
        float gain;  // settled gain
        float tolerance;
    };
    // Gain settles at T / (T + L - d T) for a steady pre-section output L above d T.
    const Case cases[] = {
        {"(1 + d) T halves the gain", 5.0, 5.0, 1.25f, 0.5f, 2e-4f},
        {"no offset, level T", 5.0, 0.0, 1.0f, 0.5f, 2e-4f},
        {"level 3T above d T", 0.0, 5.0, 3.25f, 0.25f, 2e-4f},
        {"below the offset", 5.0, 10.0, 0.4f, 1.0f, 0.0f},
        {"silence", 10.0, 0.0, 0.0f, 1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        LevelDetector d = prepared(44100.0, c.threshold, c.dcThreshold, 0.0, 0);
        // A constant input reaches the pre-section's output scaled by its gain at 0 Hz.
        const float c0 = d.preCoef;
        const float dcGain = std::fabs(2.0f * c0 / (1.0f + c0 * c0));
        const float x = c.level * d.threshold / dcGain;
        EXPECT_NEAR(settle(d, x, 44100 * 3), c.gain, c.tolerance) << c.name;
    }
}

TEST(LevelDetector, SilenceAfterALoudPassageReturnsToUnityExactly)
{
    for (int tc = 0; tc < 6; ++tc) {
        LevelDetector d = prepared(44100.0, 10.0, 0.0, 0.0, tc);
        float loud = 1.0f;
        for (int i = 0; i < 4410; ++i)
            loud = d.process(tone(i));
        EXPECT_LT(loud, 0.1f) << tc;
        EXPECT_GT(d.envelope, 0.45f) << tc;
        // The longest setting (25 s second release) needs a few minutes to drop below T's LSB.
        EXPECT_EQ(settle(d, 0.0f, 44100 * 600), 1.0f) << tc;
    }
}

TEST(LevelDetector, EqualLevelTakesTheReleaseBranch)
{
    LevelDetector d;
    d.preCoef = 1.0f; // g = x, preState stays 0 for x = 0.5 after one step
    d.threshold = 1.0f;
    d.dcThreshold = 0.0f;
    d.attack = 0.1f;
    d.release = 0.99f;
    d.autoRelease = 0.9f;
    d.autoMode = true;
    d.envelope = 0.5f;
    d.autoEnvelope = 0.0f;
    d.process(0.5f);
    EXPECT_EQ(d.envelope, 0.5f * 0.99f + (1.0f - 0.99f) * 0.5f);
    EXPECT_EQ(d.autoEnvelope, 0.9f * 0.0f + 0.5f * (1.0f - 0.9f));
}

TEST(LevelDetector, AutoSettingsRecoverFastThenSlowly)
{
    // "0.4ms - 2sec" and "0.2ms - Auto" share the 2 s release; the auto one keeps a 10 s tail.
    LevelDetector fixed = prepared(44100.0, 5.0, 0.0, 0.0, 2);
    LevelDetector automatic = prepared(44100.0, 5.0, 0.0, 0.0, 4);
    for (int i = 0; i < 44100; ++i) {
        fixed.process(tone(i));
        automatic.process(tone(i));
    }
    // Both envelopes near the tone's peak: a real loud passage, not a start-up transient.
    EXPECT_GT(fixed.envelope, 0.45f);
    EXPECT_GT(automatic.autoEnvelope, 0.45f);
    const float fixedAfter = settle(fixed, 0.0f, 44100 * 8);
    const float autoAfter = settle(automatic, 0.0f, 44100 * 8);
    EXPECT_GT(fixedAfter, 0.9f);
    EXPECT_LT(autoAfter, 0.6f);
    EXPECT_EQ(automatic.autoEnvelope > automatic.envelope, true);
}

TEST(LevelDetector, AutoEnvelopeWaitsWhileTheSettingIsFixed)
{
    LevelDetector d = prepared(44100.0, 5.0, 0.0, 0.0, 4);
    settle(d, 0.3f, 20000);
    const float kept = d.autoEnvelope;
    ASSERT_GT(kept, 0.0f);
    d.setup(10.0, 0.0, 0.0, 1);
    settle(d, 0.0f, 20000);
    EXPECT_EQ(d.autoEnvelope, kept);
}

TEST(LevelDetector, NotANumberIsTreatedAsSilence)
{
    LevelDetector d = prepared(44100.0, 5.0, 0.0, 0.0, 0);
    const float gain = d.process(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(gain, 1.0f);
    EXPECT_EQ(d.envelope, 0.0f);
}

TEST(LevelDetector, ResetClearsOnlyTheRunningState)
{
    LevelDetector d = prepared(44100.0, 5.0, 0.0, 0.0, 4);
    settle(d, 0.3f, 1000);
    d.reset(96000.0);
    EXPECT_EQ(d.sampleRate, 96000.0);
    EXPECT_EQ(d.envelope, 0.0f);
    EXPECT_EQ(d.autoEnvelope, 0.0f);
    EXPECT_EQ(d.preState, 0.0f);
    EXPECT_FALSE(d.autoMode);
}

TEST(LevelDetector, PreSectionMagnitudeFollowsTheFilterControl)
{
    // Steady magnitude at the pre-section's output, read back from its state
    // (preState = x - c g), at 44.1 kHz.
    struct Row {
        double filterHz;
        double toneHz; // 0: a constant input
        double magnitude;
    };
    const Row rows[] = {
        {0.0, 0.0, 1.0000},        {0.0, 100.0, 1.0000},   {0.0, 1000.0, 1.0000},
        {0.0, 5000.0, 1.0000},     {0.0, 10000.0, 1.0000}, {0.0, 15000.0, 1.0000},
        {0.0, 20000.0, 0.9998},    {1000.0, 0.0, 0.9895},  {1000.0, 10000.0, 0.9818},
        {1000.0, 20000.0, 0.7051},
    };
    const double sr = 44100.0;
    for (const auto& r : rows) {
        LevelDetector d = prepared(sr, 0.0, 5.0, r.filterHz, 0);
        const double c = d.preCoef;
        const double w = 2.0 * M_PI * r.toneHz / sr;
        auto input = [&](int n) { return static_cast<float>(0.5 * std::cos(w * n)); };
        for (int n = 0; n < 4410; ++n)
            d.process(input(n));
        // One second holds a whole number of cycles: the correlation has no leakage.
        std::complex<double> sumIn = 0.0, sumOut = 0.0;
        for (int n = 4410; n < 4410 + 44100; ++n) {
            const float x = input(n);
            d.process(x);
            const double g = (static_cast<double>(x) - d.preState) / c;
            const std::complex<double> e = std::polar(1.0, -w * n);
            sumIn += static_cast<double>(x) * e;
            sumOut += g * e;
        }
        EXPECT_NEAR(std::abs(sumOut) / std::abs(sumIn), r.magnitude, 5e-5)
            << r.filterHz << " Hz control, " << r.toneHz << " Hz tone";

        // The same from H(z) = c (1 + z^-1) / (1 + c^2 z^-1) with the detector's coefficient.
        const std::complex<double> z1 = std::polar(1.0, -w);
        EXPECT_NEAR(std::abs(c * (1.0 + z1) / (1.0 + c * c * z1)), r.magnitude, 5e-5)
            << r.filterHz << " Hz control, " << r.toneHz << " Hz tone";
    }
}

TEST(LevelDetector, AutoModeBlendsSixTenthsOfTheMainEnvelope)
{
    // Silence in, with release coefficients that keep the arithmetic simple: the envelopes
    // only decay, and the level is a blend of two known, different values.
    struct Case {
        bool autoMode;
        float envelope, autoEnvelope, threshold;
    };
    const Case cases[] = {
        {true, 0.3f, 0.9f, 0.5f},
        {true, 0.8f, 0.1f, 0.1f},
        {false, 0.3f, 0.9f, 0.5f},
    };
    for (const auto& c : cases) {
        LevelDetector d;
        d.preCoef = -0.9f;
        d.preState = 0.0f;
        d.dcThreshold = 0.0f;
        d.threshold = c.threshold;
        d.attack = 0.5f;
        d.release = 0.75f;
        d.autoRelease = 0.5f;
        d.autoMode = c.autoMode;
        d.envelope = c.envelope;
        d.autoEnvelope = c.autoEnvelope;

        const float gain = d.process(0.0f);
        const float envelope = c.envelope * 0.75f;
        const float autoEnvelope = c.autoMode ? 0.5f * c.autoEnvelope : c.autoEnvelope;
        EXPECT_EQ(d.envelope, envelope);
        EXPECT_EQ(d.autoEnvelope, autoEnvelope);
        const float level = c.autoMode ? envelope * 0.6f + autoEnvelope * 0.4f : envelope;
        EXPECT_EQ(gain, 1.0f / (level / c.threshold + 1.0f)) << c.autoMode << " " << c.envelope;
    }

    // Many pairs, with release coefficients of 1 that hold both envelopes: the blend is formed
    // in single precision, each product rounded before the sum.
    LevelDetector d;
    d.preCoef = -0.9f;
    d.threshold = 0.25f;
    d.release = 1.0f;
    d.autoRelease = 1.0f;
    d.autoMode = true;
    for (int i = 1; i < 2000; ++i) {
        const float envelope = static_cast<float>(i) * 0.000731f;
        const float autoEnvelope = static_cast<float>(2000 - i) * 0.000617f + 0.1f;
        d.preState = 0.0f;
        d.envelope = envelope;
        d.autoEnvelope = autoEnvelope;
        const float level = envelope * 0.6f + autoEnvelope * 0.4f;
        ASSERT_EQ(d.process(0.0f), 1.0f / (level / 0.25f + 1.0f))
            << envelope << " " << autoEnvelope;
        ASSERT_EQ(d.envelope, envelope);
    }
}
