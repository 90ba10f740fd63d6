/*
 * Tests a second-order filter section from two sides: the coefficients it computes, and the
 * recursion that process() runs with them. Coefficients are judged by the frequency response they
 * give, by exact formulas and by comparing setters with the constructor. The recursion is compared
 * with copies that the tests step alongside it. Since the tests read and write the section's
 * coefficients and state directly, the exact comparisons also pin the order of its arithmetic.
 */
#include "Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

// |H| at a normalised frequency (cycles per sample) from the section's coefficients.
double magnitude(const Biquad& f, double freq)
{
    // This is z^-1 on the unit circle: 1 at frequency 0 and -1 at 0.5, half the sample rate. The a
    // coefficients form the numerator, the b ones the denominator, whose leading 1 is implied.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * freq);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((f.a0 + f.a1 * z1 + f.a2 * z2) / (1.0 + f.b1 * z1 + f.b2 * z2));
}

// Amplitude decibels: 6 dB gives about 1.995, and -6 dB its reciprocal, about 0.501.
double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

struct TypeCase {
    const char* name;
    int type;
    double peakGainDB;
    double atDc;      // expected |H| at 0 Hz
    double atCorner;  // expected |H| at Fc (not used for shelves)
    double atNyquist; // expected |H| at half the sample rate
};

constexpr double kFc = 0.05;
constexpr double kQ = 0.707;

// A second-order low-pass or high-pass has a gain equal to Q at its corner, which is why kQ
// appears there as an expected magnitude.
const TypeCase kTypeCases[] = {
    {"low-pass", Biquad::kLowpass, 0.0, 1.0, kQ, 0.0},
    {"high-pass", Biquad::kHighpass, 0.0, 0.0, kQ, 1.0},
    {"band-pass", Biquad::kBandpass, 0.0, 0.0, 1.0, 0.0},
    {"notch", Biquad::kNotch, 0.0, 1.0, 0.0, 1.0},
    {"peak +6", Biquad::kPeak, 6.0, 1.0, dbToGain(6.0), 1.0},
    {"peak -6", Biquad::kPeak, -6.0, 1.0, dbToGain(-6.0), 1.0},
    {"low shelf +6", Biquad::kLowshelf, 6.0, dbToGain(6.0), 0.0, 1.0},
    {"low shelf -6", Biquad::kLowshelf, -6.0, dbToGain(-6.0), 0.0, 1.0},
    {"high shelf +6", Biquad::kHighshelf, 6.0, 1.0, 0.0, dbToGain(6.0)},
    {"high shelf -6", Biquad::kHighshelf, -6.0, 1.0, 0.0, dbToGain(-6.0)},
};

} // namespace

TEST(Biquad, EveryTypeHasItsResponse)
{
    for (const auto& c : kTypeCases) {
        const Biquad f(c.type, kFc, kQ, c.peakGainDB);
        EXPECT_NEAR(magnitude(f, 0.0), c.atDc, 1e-9) << c.name;
        EXPECT_NEAR(magnitude(f, 0.5), c.atNyquist, 1e-9) << c.name;
        const double corner = magnitude(f, kFc);
        // Needs the shelf constants to be numbered after the other types. One end of a shelf has
        // gain 1, so the product of both ends is the shelf gain, and the absolute logarithm treats
        // boost and cut alike.
        if (c.type >= Biquad::kLowshelf) {
            // These shelves put V/Q in the K term, so with Q 0.707 they overshoot at the corner.
            EXPECT_GT(std::fabs(std::log(corner)), std::fabs(std::log(c.atDc * c.atNyquist)))
                << c.name;
        } else {
            EXPECT_NEAR(corner, c.atCorner, 1e-3) << c.name;
        }
    }
}

TEST(Biquad, HighPassFollowsItsOperationOrder)
{
    const double Fc = 120.0 / 44100.0;
    const Biquad f(Biquad::kHighpass, Fc, 0.707, 0.0);

    const double K = std::tan(Fc * 3.141592653589793);
    const double KQ = K / 0.707;
    // The brackets matter: floating-point addition is not associative, so another grouping could
    // change the last bit and fail the exact comparisons.
    const double N = 1.0 / ((KQ + 1.0) + K * K);
    EXPECT_EQ(f.a0, N);
    EXPECT_EQ(f.a1, -2.0 * N);
    EXPECT_EQ(f.a2, N);
    EXPECT_EQ(f.b1, ((K * K - 1.0) + (K * K - 1.0)) * N);
    EXPECT_EQ(f.b2, ((1.0 - KQ) + K * K) * N);
}

TEST(Biquad, DefaultConstructionComputesNothing)
{
    const Biquad f;
    EXPECT_EQ(f.type, 0);
    EXPECT_EQ(f.a0, 1.0);
    EXPECT_EQ(f.a1, 0.0);
    EXPECT_EQ(f.a2, 0.0);
    EXPECT_EQ(f.b1, 0.0);
    EXPECT_EQ(f.b2, 0.0);
    EXPECT_EQ(f.Fc, 0.5);
    EXPECT_EQ(f.Q, 0.707);
    EXPECT_EQ(f.peakGain, 0.0);
    EXPECT_EQ(f.z1, 0.0);
    EXPECT_EQ(f.z2, 0.0);

    // A pass-through until coefficients are set.
    Biquad g;
    EXPECT_EQ(g.process(0.25f), 0.25f);
}

TEST(Biquad, SettersRecomputeAndKeepTheState)
{
    Biquad f(Biquad::kHighpass, 0.01, 0.707, 0.0);
    for (int i = 0; i < 10; ++i)
        f.process(1.0f);
    const double z1 = f.z1, z2 = f.z2;
    // With a zero state, the checks below could not tell a kept state from a cleared one.
    ASSERT_NE(z1, 0.0);

    f.setBiquad(Biquad::kHighpass, 0.02, 0.707, 0.0);
    EXPECT_EQ(f.z1, z1);
    EXPECT_EQ(f.z2, z2);
    EXPECT_EQ(f.a0, Biquad(Biquad::kHighpass, 0.02, 0.707, 0.0).a0);

    struct Setter {
        const char* name;
        void (*apply)(Biquad&);
        Biquad expected;
    };
    // Each expected section is built by the constructor in one go, so a setter has to arrive at
    // the same coefficients bit for bit.
    const Setter setters[] = {
        {"setType", [](Biquad& b) { b.setType(Biquad::kLowpass); },
         Biquad(Biquad::kLowpass, 0.02, 0.707, 0.0)},
        {"setFc", [](Biquad& b) { b.setFc(0.1); }, Biquad(Biquad::kHighpass, 0.1, 0.707, 0.0)},
        {"setQ", [](Biquad& b) { b.setQ(2.0); }, Biquad(Biquad::kHighpass, 0.02, 2.0, 0.0)},
        {"setPeakGain",
         [](Biquad& b) {
             // The type changes first because the high-pass formulas do not use the peak gain, so
             // setting it alone would leave nothing to compare.
             b.setType(Biquad::kPeak);
             b.setPeakGain(-4.0);
         },
         Biquad(Biquad::kPeak, 0.02, 0.707, -4.0)},
    };
    for (const auto& s : setters) {
        // A fresh copy for each setter, so that every one starts from the 0.02 high-pass and its
        // non-zero state.
        Biquad g = f;
        s.apply(g);
        EXPECT_EQ(g.a0, s.expected.a0) << s.name;
        EXPECT_EQ(g.a1, s.expected.a1) << s.name;
        EXPECT_EQ(g.a2, s.expected.a2) << s.name;
        EXPECT_EQ(g.b1, s.expected.b1) << s.name;
        EXPECT_EQ(g.b2, s.expected.b2) << s.name;
        EXPECT_EQ(g.z1, z1) << s.name;
    }
}

TEST(Biquad, UnknownTypeLeavesTheCoefficients)
{
    Biquad f(Biquad::kLowpass, 0.1, 0.707, 0.0);
    const Biquad before = f;
    f.setType(7);
    EXPECT_EQ(f.a0, before.a0);
    EXPECT_EQ(f.a1, before.a1);
    EXPECT_EQ(f.b2, before.b2);
}

TEST(Biquad, ProcessStepInDoubleWithSinglePrecisionSamples)
{
    Biquad f;
    f.a0 = 0.5;
    f.a1 = 0.25;
    f.a2 = 0.125;
    f.b1 = -0.5;
    f.b2 = 0.25;
    const float x = 0.1f;
    // Widened from the float, not written as 0.1, because 0.1f is slightly larger than the double
    // 0.1.
    const double xd = x;

    // The coefficients are powers of two, so these products are exact. With x near 0.1 the output
    // is 0.05, z1 becomes 0.025 + 0.025 = 0.05 and z2 becomes 0.0125 - 0.0125 = 0.
    const double out1 = xd * 0.5;
    EXPECT_EQ(f.process(x), static_cast<float>(out1));
    EXPECT_EQ(f.z1, (xd * 0.25 + 0.0) - (-0.5) * out1);
    EXPECT_EQ(f.z2, xd * 0.125 - 0.25 * out1);
}

namespace {

// A few hundred single-precision samples: two tones, a step and a deterministic noise.
std::vector<float> variedSignal(int length)
{
    std::vector<float> x(length);
    unsigned seed = 12345u;
    for (int n = 0; n < length; ++n) {
        // Unsigned arithmetic wraps around, so the sequence is the same on every run. The shift
        // drops the low 8 bits, and the scaling below leaves noise from -0.15 up to 0.15.
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.3;
        const double tones = 0.5 * std::sin(0.037 * n) + 0.25 * std::sin(1.9 * n + 0.3);
        x[n] = static_cast<float>(tones + noise + (n >= 150 && n < 260 ? 0.4 : 0.0));
    }
    return x;
}

// Unit in the last place of single precision at the magnitude of v.
double singleUlp(double v)
{
    const float f = static_cast<float>(std::fabs(v));
    // The target 2f + 1 lies above f even when f is 0, so the step always goes upwards. At v = 1
    // the result is 2^-23, about 1.19e-7.
    return static_cast<double>(std::nextafter(f, 2.0f * f + 1.0f)) - static_cast<double>(f);
}

} // namespace

TEST(Biquad, MatchesTheDirectFormOverManySamples)
{
    struct Case {
        const char* name;
        int type;
        double Fc, Q, peakGainDB;
    };
    const Case cases[] = {
        {"low-pass", Biquad::kLowpass, 0.05, 0.707, 0.0},
        {"high-pass", Biquad::kHighpass, 0.05, 0.707, 0.0},
        {"sidechain high-pass 1 kHz", Biquad::kHighpass, 1000.0 / 44100.0, 0.707, 0.0},
        {"sidechain high-pass 20 Hz", Biquad::kHighpass, 20.0 / 44100.0, 0.707, 0.0},
        {"band-pass", Biquad::kBandpass, 0.12, 2.0, 0.0},
        {"notch", Biquad::kNotch, 0.2, 1.5, 0.0},
        {"peak +6", Biquad::kPeak, 0.08, 0.707, 6.0},
        {"peak -9", Biquad::kPeak, 0.3, 1.2, -9.0},
        {"low shelf +6", Biquad::kLowshelf, 0.05, 0.707, 6.0},
        {"low shelf -6", Biquad::kLowshelf, 0.1, 0.707, -6.0},
        {"high shelf +6", Biquad::kHighshelf, 0.15, 0.707, 6.0},
        {"high shelf -6", Biquad::kHighshelf, 0.25, 0.707, -6.0},
    };
    const std::vector<float> input = variedSignal(400);
    for (const auto& c : cases) {
        Biquad f(c.type, c.Fc, c.Q, c.peakGainDB);
        // The reference keeps its own unrounded outputs as history. Feeding back the float results
        // instead would let their rounding errors build up.
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (size_t n = 0; n < input.size(); ++n) {
            const double x = input[n];
            const double y = f.a0 * x + f.a1 * x1 + f.a2 * x2 - f.b1 * y1 - f.b2 * y2;
            // The section's unrounded output, from the state it holds before the step.
            const double out = x * f.a0 + f.z1;
            const float got = f.process(input[n]);

            // Both forms run the same recursion in double; their roundings (about 1e-16 each)
            // grow through the poles to at most about 1e-13 here (the 20 Hz high-pass, with
            // poles nearest z = 1), far below single precision. The float output adds at most
            // half a single ulp, one ulp when the two straddle a binade.
            EXPECT_NEAR(out, y, 1e-12) << c.name << " sample " << n;
            ASSERT_NEAR(got, y, singleUlp(y) + 1e-12) << c.name << " sample " << n;
            // The older value is shifted first. In the other order both history slots would hold
            // the newest sample.
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
        }
    }
}

TEST(Biquad, StepsFollowTheTransposedFormBitForBit)
{
    // These coefficients are not short binary fractions, so the steps round, and a changed order
    // of operations can show in the exact comparison. The state starts non-zero so that it counts
    // from the first sample.
    Biquad f;
    f.a0 = 0.31415926535;
    f.a1 = -0.577215664901;
    f.a2 = 0.1414213562373;
    f.b1 = -1.6180339887;
    f.b2 = 0.7071067811865;
    f.z1 = 0.123456789012;
    f.z2 = -0.0987654321098;

    double z1 = f.z1, z2 = f.z2;
    for (float in : {0.7f, -0.3337f, 0.05f}) {
        const double x = in;
        const double out = x * f.a0 + z1;
        // Uses z2 from the previous sample, so it has to come before the line that overwrites z2.
        // Both updates use the unrounded output, not the float that process() returns.
        z1 = (x * f.a1 + z2) - f.b1 * out;
        z2 = x * f.a2 - f.b2 * out;
        EXPECT_EQ(f.process(in), static_cast<float>(out)) << in;
        EXPECT_EQ(f.z1, z1) << in;
        EXPECT_EQ(f.z2, z2) << in;
    }
}
