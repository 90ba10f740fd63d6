#include "LevelDetector.h"

#include <gtest/gtest.h>

#include <cmath>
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
        EXPECT_EQ(prepared(44100.0, r.threshold, 5.0, 0.0, 0).threshold, r.expectedT) << r.threshold;

    // Each 0.1 step of the parameter lowers the threshold by 0.4 dB.
    const double step = 20.0 * std::log10(prepared(44100.0, 3.1, 5.0, 0.0, 0).threshold
                                          / prepared(44100.0, 3.0, 5.0, 0.0, 0).threshold);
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
        float level;  // steady magnitude at the pre-section's output, in units of T
        float gain;   // settled gain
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
            loud = d.process(i % 2 ? 0.5f : -0.5f);
        EXPECT_LT(loud, 0.1f) << tc;
        // The longest setting (25 s second release) needs a few minutes to drop below T's LSB.
        EXPECT_EQ(settle(d, 0.0f, 44100 * 600), 1.0f) << tc;
    }
}

TEST(LevelDetector, EqualLevelTakesTheReleaseBranch)
{
    LevelDetector d;
    d.preCoef = 1.0f;  // g = x, preState stays 0 for x = 0.5 after one step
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
        const float x = i % 2 ? 0.5f : -0.5f;
        fixed.process(x);
        automatic.process(x);
    }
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
