// Properties of the committed impulse-response table GOLDEN_IR.

#include "F660CONV.h"
#include "GOLDEN_IR.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Every frequency in the table tests is measured against this rate, so 22050 Hz is the highest one
// the table can represent.
constexpr double kRate = 44100.0;

// DTFT of float taps at one frequency, in double precision.
std::complex<double> dtft(const float* taps, std::size_t count, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    // Radians per tap, negative so that a delay shows up as falling phase. The angle is formed
    // afresh from n for each tap, so rounding errors do not build up as they would in a repeatedly
    // multiplied phasor.
    const double step = -2.0 * kPi * hz / rate;
    for (std::size_t n = 0; n < count; ++n)
        sum += double(taps[n]) * std::polar(1.0, step * double(n));
    return sum;
}

// The argument must be above zero: log10 gives minus infinity at zero and NaN below it, and
// neither can be rounded to an integer by printed().
double decibels(double magnitude)
{
    return 20.0 * std::log10(magnitude);
}

// The value printed with `decimals` decimals, as an integer count of units.
long printed(double value, int decimals)
{
    // Rounding to the nearest integer lets two doubles be compared as printed: -13.026 with two
    // decimals becomes -1303, the same as -13.03.
    return std::lround(value * std::pow(10.0, decimals));
}

TEST(GoldenIrTest, HeadHoldsItsFixedTaps)
{
    // Compared as floats without a tolerance, so a change in the last bit of one of these taps
    // fails.
    const float head[16] = {1.0f,         0.43781874f,  -0.17987458f, 0.12951754f,
                            -0.09520863f, 0.06853603f,  -0.05386032f, 0.03654913f,
                            -0.02810431f, 0.01506312f,  -0.01037977f, 0.00034413f,
                            0.00131679f,  -0.00885745f, 0.00795009f,  -0.01343491f};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(GOLDEN_IR[i], head[i]) << "index " << i;
}

TEST(GoldenIrTest, ExtremesAndLastValue)
{
    EXPECT_EQ(GOLDEN_IR[0], 1.0f);
    EXPECT_EQ(GOLDEN_IR[kGoldenIrLength - 1], 0.0f);
    for (int i = 0; i < kGoldenIrLength; ++i) {
        // The peak is skipped because a strict comparison with itself would fail; strictness also
        // proves that no other tap equals it. Index 2, the minimum, is handled the same way.
        if (i != 0) {
            EXPECT_LT(GOLDEN_IR[i], GOLDEN_IR[0]) << "index " << i;
        }
        if (i != 2) {
            EXPECT_GT(GOLDEN_IR[i], GOLDEN_IR[2]) << "index " << i;
        }
    }
}

TEST(GoldenIrTest, DecaysBelowEachThresholdNearItsDesignIndex)
{
    struct Case {
        double threshold; // fraction of the peak
        int index;        // beyond it, every magnitude is below the threshold
    };
    // Thresholds can be used as absolute values because the peak is exactly 1. For 0.01 the last
    // index must be 18 or 19, since 0.9 * 19 is 17.1.
    const Case cases[] = {{0.01, 19}, {0.001, 737}, {0.0001, 3519}};
    for (const Case& c : cases) {
        // Stays -1 if no tap reaches the threshold, which then fails the lower bound.
        int last = -1;
        for (int i = 0; i < kGoldenIrLength; ++i)
            if (std::fabs(double(GOLDEN_IR[i])) >= c.threshold)
                last = i;
        // Not far earlier either: the last index at or above the threshold lies within 10 %.
        EXPECT_LE(last, c.index) << "threshold " << c.threshold;
        EXPECT_GE(last, 0.9 * c.index) << "threshold " << c.threshold;
    }
}

TEST(GoldenIrTest, SumAndEnergy)
{
    double sum = 0.0;
    double energy = 0.0;
    double head5 = 0.0;
    double head6 = 0.0;
    for (int i = 0; i < kGoldenIrLength; ++i) {
        const double v = GOLDEN_IR[i];
        sum += v;
        energy += v * v;
        if (i < 5)
            head5 += v * v;
        if (i < 6)
            head6 += v * v;
    }
    // At 0 Hz each DTFT factor is 1, so the plain sum of the taps is the gain there.
    EXPECT_EQ(printed(sum, 7), 2232077) << sum;         // 0.2232077, the 0 Hz gain
    EXPECT_EQ(printed(decibels(sum), 2), -1303) << sum; // -13.03 dB
    EXPECT_EQ(printed(energy, 5), 126349) << energy;    // 1.26349
    // 99 % of the energy lies in the first six values, and not in fewer.
    EXPECT_GE(head6 / energy, 0.99);
    // Together with the check above, this places the share between 0.99 and about 0.995.
    EXPECT_EQ(printed(100.0 * head6 / energy, 0), 99);
    EXPECT_LT(head5 / energy, 0.99);
}

TEST(GoldenIrTest, MagnitudeResponse)
{
    struct Case {
        double hz;
        double db; // to 0.1 dB
    };
    const Case cases[] = {{5, -16.3},    {10, -1.1},    {15, 2.6},     {20, 3.0},     {50, 2.6},
                          {100, 2.7},    {1000, 2.5},   {4000, 2.4},   {10000, 1.6},  {15000, 0.5},
                          {18000, -0.7}, {20000, -2.1}, {21000, -9.4}, {22050, -33.8}};
    for (const Case& c : cases) {
        const double got = decibels(std::abs(dtft(GOLDEN_IR, kGoldenIrLength, c.hz, kRate)));
        EXPECT_EQ(printed(got, 1), printed(c.db, 1)) << c.hz << " Hz: " << got << " dB";
    }
}

TEST(GoldenIrTest, StretchedGainAtOneKilohertzWithCompensation)
{
    struct Case {
        double rate;
        std::size_t length;
        double factor;
        double db; // compensated gain at 1 kHz, to 0.01 dB
    };
    // Lengths are 4096 * rate / 44100 cut to a whole number: 192000 Hz gives 17832.93, hence
    // 17832. The factor shrinks as the rate grows because a response spread over more taps sums to
    // a larger raw gain.
    const Case cases[] = {
        {44100, 4096, 0.7498942093324601, 0.04},    {48000, 4458, 0.6998419960022785, 0.11},
        {88200, 8192, 0.4623810213992674, 0.06},    {96000, 8916, 0.42657951880159983, 0.04},
        {192000, 17832, 0.23988329190195584, 0.01}, {384000, 35665, 0.1273503081016714, -0.04}};
    for (const Case& c : cases) {
        const std::vector<float> taps = F660CONV::stretchedResponse(float(c.rate));
        // A wrong length ends the test here, leaving the later rates unchecked.
        ASSERT_EQ(taps.size(), c.length) << c.rate;
        const double got =
            decibels(std::abs(dtft(taps.data(), taps.size(), 1000.0, c.rate)) * c.factor);
        EXPECT_EQ(printed(got, 2), printed(c.db, 2)) << c.rate << " Hz: " << got << " dB";
    }
}

// From 1 kHz to 15 kHz the phase is close to a pure delay of 0.2 samples: within 0.02 rad of
// the line -0.2 w, with a least-squares fitted delay of 0.18 to 0.22 samples, and a group delay
// that stays between 0.05 and 0.40 samples.
TEST(GoldenIrTest, PhaseIsNearlyLinearAboveOneKilohertz)
{
    std::vector<double> omega;
    std::vector<double> phase;
    double previous = 0.0;
    double turns = 0.0;
    for (double hz = 1000.0; hz <= 15000.0; hz += 25.0) {
        const double w = 2.0 * kPi * hz / kRate;
        std::complex<double> h = 0.0;
        // Sum of the terms weighted by tap index. The real part of nh / h is the group delay in
        // samples, obtained without differentiating the phase numerically.
        std::complex<double> nh = 0.0;
        for (int n = 0; n < kGoldenIrLength; ++n) {
            const std::complex<double> term = double(GOLDEN_IR[n]) * std::polar(1.0, -w * n);
            h += term;
            nh += double(n) * term;
        }
        const double groupDelay = (nh / h).real();
        EXPECT_GE(groupDelay, 0.05) << hz << " Hz";
        EXPECT_LE(groupDelay, 0.40) << hz << " Hz";

        // arg() only returns values from -pi to pi, so whole turns are added back. Going from -3.1
        // to 3.1 is a jump of 6.2, above pi; turns drops by 2 pi and the phase continues at about
        // -3.18.
        const double wrapped = std::arg(h);
        if (!phase.empty()) {
            if (wrapped - previous > kPi)
                turns -= 2.0 * kPi;
            else if (wrapped - previous < -kPi)
                turns += 2.0 * kPi;
        }
        // Must keep the wrapped value: with the unwrapped one, a single crossing would be counted
        // again at the following frequencies.
        previous = wrapped;
        omega.push_back(w);
        phase.push_back(wrapped + turns);
        EXPECT_NEAR(phase.back(), -0.2 * w, 0.02) << hz << " Hz";
    }

    double mw = 0.0;
    double mp = 0.0;
    for (std::size_t i = 0; i < omega.size(); ++i) {
        mw += omega[i];
        mp += phase[i];
    }
    // Both means are needed before the second pass. Centring on them gives the fit a free
    // intercept, so a constant phase offset would not alter the fitted delay.
    mw /= double(omega.size());
    mp /= double(omega.size());
    double cov = 0.0;
    double var = 0.0;
    for (std::size_t i = 0; i < omega.size(); ++i) {
        cov += (omega[i] - mw) * (phase[i] - mp);
        var += (omega[i] - mw) * (omega[i] - mw);
    }
    // A delay of D samples has phase -D w, so the delay is the negated slope.
    const double fittedDelay = -cov / var;
    EXPECT_GE(fittedDelay, 0.18);
    EXPECT_LE(fittedDelay, 0.22);
}

} // namespace
