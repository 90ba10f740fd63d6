#include "DCBlocker.h"
#include "VUClass.h"
#include "maxiDelayline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

TEST(maxiDelayline, DelaysBySize)
{
    auto line = std::make_unique<maxiDelayline>();
    for (int i = 0; i < 200; ++i) {
        const double out = line->dl(i + 1.0, 64);
        EXPECT_EQ(out, i < 64 ? 0.0 : i + 1.0 - 64) << i;
        EXPECT_EQ(line->output, out);
    }
}

TEST(maxiDelayline, ResetRotatesTheMemory)
{
    // 100 samples, then a reset: slot 0 holds sample 64, so 64..99 come first, then 36..63.
    auto line = std::make_unique<maxiDelayline>();
    for (int i = 0; i < 100; ++i)
        line->dl(i, 64);
    line->reset();
    EXPECT_EQ(line->phase, 0);
    EXPECT_EQ(line->output, 0.0);
    for (int i = 0; i < 64; ++i) {
        const double expected = i < 36 ? 64 + i : i;
        EXPECT_EQ(line->dl(-1.0, 64), expected) << i;
    }
}

TEST(DCBlocker, CoefficientFromTheSampleRate)
{
    const struct {
        double sr;
        float coef;
    } rows[] = {{44100.0, 0.999288f}, {48000.0, 0.999346f}, {96000.0, 0.999673f}, {22050.0, 0.998576f}};
    for (const auto& r : rows) {
        DCBlocker b;
        EXPECT_EQ(b.cutoffHz, 5.0f);
        EXPECT_EQ(b.coef, 0.999f);
        b.lastIn = 1.0f;
        b.lastOut = 2.0f;
        b.reset(r.sr);
        EXPECT_NEAR(b.coef, r.coef, 1e-6f) << r.sr;
        EXPECT_EQ(b.lastIn, 0.0f);
        EXPECT_EQ(b.lastOut, 0.0f);
    }
}

TEST(DCBlocker, RemovesAConstant)
{
    DCBlocker b;
    b.reset(44100.0);
    EXPECT_EQ(b.process(0.5f), 0.5f);
    EXPECT_EQ(b.process(0.5f), b.coef * 0.5f);
    float y = 0.0f;
    for (int i = 0; i < 44100; ++i)
        y = b.process(0.5f);
    EXPECT_LT(std::fabs(y), 1e-6f);
}

TEST(VUClass, OvershootsARiseAndAimsLowOnAFall)
{
    const double sr = 44100.0;
    // Half the 0.3 s time: 90 % of the way, before the state passes the input and the target flips.
    const int samples = static_cast<int>(sr * 0.15);
    const struct {
        const char* name;
        double start, input, target;
    } cases[] = {
        {"rise", 0.0, 0.8, 0.8 * 1.0125},
        {"fall", 1.0, 0.5, 0.5 * 0.9875},
        {"negative input is rectified", 1.0, -0.5, 0.5 * 0.9875},
    };
    for (const auto& c : cases) {
        VUClass vu;
        vu.state = c.start;
        double out = 0.0;
        for (int i = 0; i < samples; ++i)
            out = vu.Process(c.input, sr);
        EXPECT_NEAR((out - c.target) / (c.start - c.target), 0.1, 1e-4) << c.name;
    }
}

TEST(VUClass, StartsAtUnityAndCanOvershootToTheTarget)
{
    VUClass vu;
    EXPECT_EQ(vu.state, 1.0);
    double out = 0.0;
    for (int i = 0; i < 100000; ++i)
        out = vu.Process(i % 2 ? 0.5 : 0.25, 48000.0);
    EXPECT_GT(out, 0.25);
    EXPECT_LE(out, 0.5 * 1.0125);
    EXPECT_EQ(VUClass().Process(0.5, 44100.0), VUClass().step(0.5, VUClass::coefficient(44100.0)));
}
