/*
 * Feeds short known signals to a delay line, a DC blocker and a level meter, and checks their
 * outputs along with their public state. Each output depends on earlier calls, so the tests start
 * from new objects and the order of calls matters. The DC blocker takes its sample rate in
 * reset(), while the meter receives it with each Process() call. Comparisons are exact where a
 * test repeats the arithmetic in the same order, and use a tolerance or a bound where it checks a
 * settled or rounded value.
 */
#include "DCBlocker.h"
#include "VUClass.h"
#include "maxiDelayline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

TEST(maxiDelayline, DelaysBySize)
{
    auto line = std::make_unique<maxiDelayline>();
    for (int i = 0; i < 200; ++i) {
        // The ramp starts at 1 so that a stored sample cannot be mistaken for the zeros of an
        // empty line. Call 64 returns 1, the input of call 0.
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
    // Rewinds the position and the output but keeps the stored samples, so old input is still
    // heard afterwards.
    line->reset();
    EXPECT_EQ(line->phase, 0);
    EXPECT_EQ(line->output, 0.0);
    for (int i = 0; i < 64; ++i) {
        // Slots 0 to 35 were overwritten by 64 to 99, while slots 36 to 63 still hold the first
        // pass. The loop ends at 64 because the next read would return the -1 written here.
        const double expected = i < 36 ? 64 + i : i;
        EXPECT_EQ(line->dl(-1.0, 64), expected) << i;
    }
}

TEST(DCBlocker, CoefficientFromTheSampleRate)
{
    const struct {
        double sr;
        float coef;
    } rows[] = {
        {44100.0, 0.999288f}, {48000.0, 0.999346f}, {96000.0, 0.999673f}, {22050.0, 0.998576f}};
    for (const auto& r : rows) {
        DCBlocker b;
        EXPECT_EQ(b.cutoffHz, 5.0f);
        EXPECT_EQ(b.coef, 0.999f);
        // Non-zero history, so the zeros expected below can only come from reset().
        b.lastIn = 1.0f;
        b.lastOut = 2.0f;
        b.reset(r.sr);
        EXPECT_NEAR(b.coef, r.coef, 1e-6f) << r.sr;
        EXPECT_EQ(b.lastIn, 0.0f);
        EXPECT_EQ(b.lastOut, 0.0f);
    }
}

namespace {

// The pole radius as defined: the rate rounded to single precision first.
float dcBlockerCoefficient(double sr)
{
    // At 44100 Hz h is about 0.000356, giving a coefficient of 0.999288. Multiplying by the
    // reciprocal rounds differently from one division, so the form matters for the exact
    // comparison.
    const double h =
        static_cast<double>(5.0f) * 3.141592653589793 / static_cast<double>(static_cast<float>(sr));
    return static_cast<float>((1.0 - h) * (1.0 / (h + 1.0)));
}

} // namespace

TEST(DCBlocker, CoefficientUsesTheSingleRoundedRate)
{
    // Rates that single precision does not hold exactly; for the last two, rounding the
    // rate or not moves the coefficient by one ulp.
    const double rates[] = {44100.0,   48000.0, 22050.0,   44100.3,  1234.5678,
                            96000.123, 100.7,   44103.639, 1234.5231};
    // Counts the rates where skipping the single-precision rounding changes the result. Without at
    // least two, the exact checks above could not tell the two definitions apart.
    int moved = 0;
    for (double sr : rates) {
        DCBlocker b;
        b.reset(sr);
        EXPECT_EQ(b.coef, dcBlockerCoefficient(sr)) << sr;

        const double unrounded = static_cast<double>(5.0f) * 3.141592653589793 / sr;
        if (static_cast<float>((1.0 - unrounded) * (1.0 / (unrounded + 1.0))) != b.coef)
            ++moved;
    }
    EXPECT_GE(moved, 2);
}

TEST(DCBlocker, RemovesAConstant)
{
    DCBlocker b;
    b.reset(44100.0);
    EXPECT_EQ(b.process(0.5f), 0.5f);
    // The input no longer changes, so only the decayed previous output remains, about 0.49964.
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
        // The fraction of the distance still to go. For the rise, 0.1 of the way from 0.81 back to
        // 0 leaves the state at 0.729, still below the input of 0.8.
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
    // Two new meters are used because both calls must start from the same state of 1.
    EXPECT_EQ(VUClass().Process(0.5, 44100.0), VUClass().step(0.5, VUClass::coefficient(44100.0)));
}

TEST(VUClass, AnEqualInputTakesTheFallingTarget)
{
    const double sr = 48000.0;
    // The exponent leaves 0.01 of the distance to the target after 0.3 s of samples.
    const double k = std::exp(-4.60517018599 / (sr * 0.3));
    for (double level : {0.5, 1.0, 0.123456789}) {
        for (double input : {level, -level}) {
            VUClass vu;
            vu.state = level;
            // Only a strictly larger magnitude counts as a rise, so a state of 0.5 meeting 0.5 or
            // -0.5 heads for 0.49375.
            const double t = level * 0.9875;
            EXPECT_EQ(vu.Process(input, sr), k * (level - t) + t) << input;
            EXPECT_LT(vu.state, level) << input;
        }
    }
}

TEST(VUClass, StepsBitForBitAsDefined)
{
    // Rises, falls, equal inputs, negative inputs and zero, at three rates.
    std::vector<double> inputs;
    // The amplitude switches every 250 samples and a spike comes every 97, so the state meets
    // inputs on both sides of it.
    for (int n = 0; n < 3000; ++n)
        inputs.push_back(0.7 * std::sin(0.013 * n) * (n % 500 < 250 ? 1.0 : 0.2) +
                         (n % 97 == 0 ? 0.5 : 0.0));
    inputs.push_back(0.0);
    for (double sr : {44100.0, 96000.0, 32000.0}) {
        const double k = std::exp(-4.60517018599 / (sr * 0.3));
        VUClass vu;
        double state = 1.0;
        for (size_t n = 0; n < inputs.size(); ++n) {
            // Every 50th input equals the state it meets.
            const double input = n % 50 == 49 ? state : inputs[n];
            const double a = std::fabs(input);
            const double t = a > state ? a * 1.0125 : a * 0.9875;
            // Written in the same order as the expected update, since regrouping the terms could
            // change the last bit and the error would carry into later steps.
            state = k * (state - t) + t;
            ASSERT_EQ(vu.Process(input, sr), state) << sr << " Hz, step " << n;
            ASSERT_EQ(vu.state, state) << sr << " Hz, step " << n;
        }
    }
}
