#include "Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

// |H| at a normalised frequency (cycles per sample) from the section's coefficients.
double magnitude(const Biquad& f, double freq)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * freq);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((f.a0 + f.a1 * z1 + f.a2 * z2) / (1.0 + f.b1 * z1 + f.b2 * z2));
}

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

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
        if (c.type >= Biquad::kLowshelf) {
            // These shelves put V/Q in the K term, so with Q 0.707 they overshoot at the corner.
            EXPECT_GT(std::fabs(std::log(corner)), std::fabs(std::log(c.atDc * c.atNyquist))) << c.name;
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
    const Setter setters[] = {
        {"setType", [](Biquad& b) { b.setType(Biquad::kLowpass); }, Biquad(Biquad::kLowpass, 0.02, 0.707, 0.0)},
        {"setFc", [](Biquad& b) { b.setFc(0.1); }, Biquad(Biquad::kHighpass, 0.1, 0.707, 0.0)},
        {"setQ", [](Biquad& b) { b.setQ(2.0); }, Biquad(Biquad::kHighpass, 0.02, 2.0, 0.0)},
        {"setPeakGain", [](Biquad& b) { b.setType(Biquad::kPeak); b.setPeakGain(-4.0); },
         Biquad(Biquad::kPeak, 0.02, 0.707, -4.0)},
    };
    for (const auto& s : setters) {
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
    const double xd = x;

    const double out1 = xd * 0.5;
    EXPECT_EQ(f.process(x), static_cast<float>(out1));
    EXPECT_EQ(f.z1, (xd * 0.25 + 0.0) - (-0.5) * out1);
    EXPECT_EQ(f.z2, xd * 0.125 - 0.25 * out1);
}
