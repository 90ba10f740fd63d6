/*
 * Checks the partitioned FFT convolver F660CONV against direct convolution, known taps, a plain
 * DFT and, bit for bit, ScalarConvolver. Helpers build repeatable signals and feed them through
 * prepared instances; the tests then compare outputs and, where needed, the stored spectra and
 * ring position. An instance must be prepared before samples go in. Its output comes one block
 * late and without the compensation gain, which the tests multiply in themselves. The kernel path
 * is static state shared by all instances, so tests that force one hold a guard that puts the old
 * path back.
 */
#include "F660CONV.h"
#include "GOLDEN_IR.h"
#include "ScalarConvolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// A block of 64 means a transform of 128 points and a delay of 64 samples: input sample n first
// affects output sample n + 64.
constexpr int kBlock = 64;
constexpr float kEps = std::numeric_limits<float>::epsilon();

// length is the tap count of the stretched response, and partitions is that count divided by
// kBlock, rounded up: 4458 taps at 48000 fill 69 blocks and part of a 70th. gain is what
// compensationGain must return, compared without tolerance.
struct RateCase {
    double rate;
    int length;
    int partitions;
    double gain;
};

constexpr RateCase kRates[] = {
    {44100.0, 4096, 64, 0.7498942093324601},     {48000.0, 4458, 70, 0.6998419960022785},
    {88200.0, 8192, 128, 0.4623810213992674},    {96000.0, 8916, 140, 0.42657951880159983},
    {192000.0, 17832, 279, 0.23988329190195584}, {384000.0, 35665, 558, 0.1273503081016714},
};

std::string rateName(double rate)
{
    // The cast leaves digits only. std::to_string on the double would give 44100.000000, and
    // googletest does not accept a decimal point in a parameter name.
    return std::to_string(int(rate)) + "Hz";
}

// Deterministic noise in [-1, 1).
std::vector<float> noise(std::size_t count, std::uint32_t seed)
{
    std::vector<float> x(count);
    for (float& v : x) {
        // The unsigned arithmetic wraps modulo 2^32, so the sequence depends on the seed alone and
        // is the same on each run. The next line reads the 32 bits as signed and scales them by
        // 2^-31.
        seed = seed * 1664525u + 1013904223u;
        v = float(int32_t(seed)) * (1.0f / 2147483648.0f);
    }
    return x;
}

// Silence first, of both signs (whole blocks of zeros against an empty history, where
// only the signs of zeros tell results apart), then noise, a quiet stretch, a loud one
// and noise again.
std::vector<float> testSignal(std::size_t count, std::uint32_t seed)
{
    std::vector<float> x = noise(count, seed);
    for (std::size_t n = 0; n < count; ++n) {
        // Sections last 700 samples and repeat after 3500: 0 to 699 is silent, 1400 to 2099 quiet,
        // 2100 to 2799 loud. The first change falls 60 samples into a 64-sample block, so that
        // block holds both silence and noise.
        const std::size_t section = (n / 700) % 5;
        if (section == 0)
            x[n] = (n % 3 == 1) ? -0.0f : 0.0f;
        else if (section == 2)
            x[n] *= 1e-30f;
        else if (section == 3)
            x[n] *= 1e4f;
    }
    return x;
}

std::vector<float> impulse(std::size_t count)
{
    std::vector<float> x(count, 0.0f);
    x[0] = 1.0f;
    return x;
}

// Works with either convolver, as both offer processSample. The instance keeps its state between
// calls, so a second run on the same instance carries on from the first instead of starting from
// silence.
template <typename Convolver>
std::vector<float> run(Convolver& conv, const std::vector<float>& input)
{
    std::vector<float> out;
    out.reserve(input.size());
    for (float x : input)
        out.push_back(conv.processSample(x));
    return out;
}

// The instance lives for this call only, so nothing from an earlier signal can reach the result.
std::vector<float> runF660(double rate, const std::vector<float>& input, int block = kBlock)
{
    F660CONV conv;
    conv.prepare(float(rate), block);
    return run(conv, input);
}

std::vector<float> runScalar(double rate, const std::vector<float>& input, int block = kBlock)
{
    ScalarConvolver conv;
    conv.prepare(float(rate), block);
    return run(conv, input);
}

// Index of the first sample whose bits differ, or -1.
long firstBitDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    // Different lengths count as a difference at index 0, so a caller expecting -1 fails even when
    // the shorter vector is a prefix of the longer.
    if (a.size() != b.size())
        return 0;
    for (std::size_t n = 0; n < a.size(); ++n) {
        // Comparing bits sets +0.0 (0x00000000) apart from -0.0 (0x80000000), which == calls
        // equal. It also lets a NaN match a NaN with the same bits, which == never does.
        if (std::bit_cast<std::uint32_t>(a[n]) != std::bit_cast<std::uint32_t>(b[n]))
            return long(n);
    }
    return -1;
}

// Restores the kernel path a test forced.
class KernelPathGuard {
public:
    // The constructor reads the path in force, so the guard must be made before the test calls
    // setKernelPath. The destructor also runs when a failed ASSERT returns early, so a failure
    // does not carry the forced path into the next test.
    KernelPathGuard() : saved(F660CONV::kernelPath()) {}
    ~KernelPathGuard() { F660CONV::setKernelPath(saved); }

private:
    F660CONV::KernelPath saved;
};

bool pathAvailable(F660CONV::KernelPath path)
{
    const auto paths = F660CONV::availablePaths();
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// Googletest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of its
// type, here the unnamed one.
void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << rateName(c.rate);
}

} // namespace

// KernelPath is nested in F660CONV, so the lookup searches the namespace around that class. An
// overload in the unnamed namespace above would not be found, because argument-dependent lookup
// ignores using-directives.
void PrintTo(F660CONV::KernelPath path, std::ostream* os)
{
    *os << F660CONV::kernelPathName(path);
}

TEST(F660CONV, LengthsAndPartitionsAtEachRate)
{
    for (const RateCase& c : kRates) {
        SCOPED_TRACE(rateName(c.rate));
        EXPECT_EQ(int(F660CONV::stretchedResponse(float(c.rate)).size()), c.length);
        F660CONV conv;
        conv.prepare(float(c.rate), kBlock);
        EXPECT_EQ(conv.blockSize, kBlock);
        EXPECT_EQ(conv.fftSize, 2 * kBlock);
        EXPECT_EQ(conv.numPartitions, c.partitions);
        // Both stores hold one spectrum per partition, so the input history reaches back as far as
        // the response: at 48000, 70 blocks of 64 samples are 4480, enough for 4458 taps.
        EXPECT_EQ(conv.irSpectra.size(), c.partitions);
        EXPECT_EQ(conv.inputHistory.size(), c.partitions);
        EXPECT_EQ(conv.bufferIndex, 0);
        EXPECT_EQ(conv.historyHead, 0);
    }
}

TEST(F660CONV, CompensationGainPerRate)
{
    struct GainCase {
        double rate;
        double gain;
    };
    // The lookup must work on the full double. Passed through a float, 44099.99999999999 would
    // round to 44100 and find a factor instead of 0.
    std::vector<GainCase> cases;
    for (const RateCase& c : kRates)
        cases.push_back({c.rate, c.gain});
    // Rates that match no supported rate exactly.
    for (double rate : {176400.0, 352800.0, 32000.0, 44100.5, 0.0, 44099.99999999999})
        cases.push_back({rate, 0.0});
    for (const GainCase& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(F660CONV::compensationGain(c.rate), c.gain);
    }
    // Each factor is the decibel value through the engine's exponential.
    const double dB[] = {-2.5, -3.1, -6.7, -7.4, -12.4, -17.9};
    // dB[i] belongs to kRates[i], so the two tables must keep the same order and length. For the
    // first entry, exp(-2.5 * 0.1151292546497) is about 0.749894.
    for (std::size_t i = 0; i < std::size(kRates); ++i)
        EXPECT_EQ(F660CONV::compensationGain(kRates[i].rate), std::exp(dB[i] * 0.1151292546497));
}

TEST(F660CONV, UnsupportedRatesStillPrepare)
{
    for (double rate : {176400.0, 352800.0, 32000.0, 44100.5}) {
        SCOPED_TRACE(rate);
        F660CONV conv;
        conv.prepare(float(rate), kBlock);
        const int length = int(F660CONV::stretchedResponse(float(rate)).size());
        // Adding kBlock - 1 before the integer division rounds up, so a partly filled last
        // partition is counted. With 4458 taps, 4521 / 64 gives 70.
        EXPECT_EQ(conv.numPartitions, (length + kBlock - 1) / kBlock);
        EXPECT_GT(length, 0);
    }
}

TEST(F660CONV, FirstBlockIsExactlyZero)
{
    for (const RateCase& c : kRates) {
        SCOPED_TRACE(rateName(c.rate));
        const std::vector<float> out = runF660(c.rate, noise(3 * kBlock, 7));
        // Output is read from a buffer that is filled only once a block is complete, so the first
        // 64 reads see its initial zeros. Comparing with 0u demands +0.0; a -0.0 would fail.
        // Sample 64 is the first convolved one.
        for (int n = 0; n < kBlock; ++n)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[std::size_t(n)]), 0u) << "n = " << n;
        EXPECT_NE(out[kBlock], 0.0f);
    }
}

TEST(F660CONV, ImpulseResponseAt44100)
{
    const double factor = F660CONV::compensationGain(44100.0);
    // The length is 64 samples of delay, 4096 taps and 1024 more samples in which only rounding
    // may remain. At 44100 the response is not stretched, so output 64 + m is GOLDEN_IR[m]; the
    // first worked value is the peak tap 1.0 times the factor.
    const std::vector<float> out = runF660(44100.0, impulse(kBlock + 4096 + 1024));

    const double worked[] = {0.749894, 0.328318, -0.134887};
    for (int n = 0; n < 3; ++n)
        EXPECT_NEAR(out[std::size_t(kBlock + n)] * factor, worked[n], 1e-6) << "n = " << kBlock + n;

    // Rounding of the transforms is about eps relative to the peak tap, 1.0.
    for (int m = 0; m < 4096; ++m)
        ASSERT_NEAR(out[std::size_t(kBlock + m)] * factor, GOLDEN_IR[m] * factor, 4 * kEps)
            << "tap " << m;
    for (std::size_t n = kBlock + 4096; n < out.size(); ++n)
        ASSERT_LT(std::fabs(out[n]), 4 * kEps) << "n = " << n;
}

TEST(F660CONV, ImpulseResponseAt88200)
{
    const std::vector<float> taps = F660CONV::stretchedResponse(88200.0f);
    ASSERT_EQ(taps.size(), 8192u);
    // At 88200 one tap is half a table step, so even taps hit table entries and odd taps fall
    // midway. The worked values below show it: 0.332410 is the mean of 0.462381 and 0.202439. The
    // loop ends at m = 4094 because it also reads entry m + 1.
    for (int m = 0; m < 4095; ++m) {
        ASSERT_EQ(taps[std::size_t(2 * m)], GOLDEN_IR[m]) << "even tap " << 2 * m;
        const double halfway = (double(GOLDEN_IR[m]) + double(GOLDEN_IR[m + 1])) / 2;
        ASSERT_NEAR(taps[std::size_t(2 * m + 1)], halfway, 2 * kEps) << "odd tap " << 2 * m + 1;
    }
    EXPECT_EQ(taps[8190], GOLDEN_IR[4095]);
    // Tap 8191 sits at table position 4095.5, past the last entry. There is no right-hand
    // neighbour to interpolate with, so the last entry is held.
    EXPECT_EQ(taps[8191], GOLDEN_IR[4095]);

    const double factor = F660CONV::compensationGain(88200.0);
    const std::vector<float> out = runF660(88200.0, impulse(kBlock + 8192 + 512));
    const double worked[] = {0.462381, 0.332410, 0.202439};
    for (int n = 0; n < 3; ++n)
        EXPECT_NEAR(out[std::size_t(kBlock + n)] * factor, worked[n], 1e-6) << "n = " << kBlock + n;
    for (int m = 0; m < 8192; ++m)
        ASSERT_NEAR(out[std::size_t(kBlock + m)], taps[std::size_t(m)], 4 * kEps) << "tap " << m;
    for (std::size_t n = kBlock + 8192; n < out.size(); ++n)
        ASSERT_LT(std::fabs(out[n]), 4 * kEps) << "n = " << n;
}

TEST(F660CONV, StretchedResponseStaysInsideTheTable)
{
    for (const RateCase& c : kRates) {
        SCOPED_TRACE(rateName(c.rate));
        const std::vector<float> taps = F660CONV::stretchedResponse(float(c.rate));
        EXPECT_EQ(taps.front(), GOLDEN_IR[0]);
        // The stretched position of the last tap lies within the last interval.
        const float r = 44100.0f / float(c.rate);
        // r is the number of table steps per tap. At 48000 it is 0.91875: the last tap, 4457, sits
        // at about 4094.87, below 4096, and one more tap would sit at about 4095.79, already past
        // 4095. The two bounds together catch a response that is too long or cut short.
        EXPECT_LT(float(c.length - 1) * r, 4096.0f);
        EXPECT_GE(float(c.length) * r, 4095.0f);
        EXPECT_EQ(taps, ScalarConvolver::stretchedResponse(float(c.rate)));
    }
}

// Direct convolution in double with the stretched response, 64 samples late, scaled by
// the compensation gain. The block method rounds in two 128-point transforms (7 butterfly
// stages each) and in P multiply-adds per bin; each rounding is about eps of the signal's
// RMS scale, max|x| * ||h||_2, and they add up like noise. The worst error seen is about
// 20 eps of that scale at every rate (the accumulation's growth with P is slow), so 64 eps
// leaves a margin; a misplaced partition, a wrong delay or a lost overlap is larger by
// orders of magnitude.
TEST(F660CONV, MatchesDirectConvolutionAtEachRate)
{
    for (const RateCase& c : kRates) {
        SCOPED_TRACE(rateName(c.rate));
        const std::vector<float> taps = F660CONV::stretchedResponse(float(c.rate));
        // The input outlasts the response by 728 samples, so by the end each tap, and with it each
        // partition, has contributed to the checked output.
        const std::size_t count = std::size_t(c.length + 2 * kBlock + 600);
        const std::vector<float> x = noise(count, 99);
        const std::vector<float> out = runF660(c.rate, x);

        double energy = 0.0;
        for (float h : taps)
            energy += double(h) * double(h);
        const double scale = c.gain * std::sqrt(energy); // max|x| is 1
        const double tolerance = 64.0 * kEps * scale;

        double worst = 0.0;
        // A direct sum takes up to 35665 products per output, so only the outputs near both ends
        // are checked one by one and the middle at every 53rd. As 53 shares no factor with 64, the
        // middle positions move through all offsets within a block.
        for (std::size_t n = kBlock; n < count; n += (n < 600 || n + 600 > count) ? 1 : 53) {
            double direct = 0.0;
            // The sum stops at the first input sample or at the last tap, whichever comes first.
            // For n = 64 it is taps[0] * x[0] alone; for n = 65 it is taps[0] * x[1] + taps[1] *
            // x[0].
            const std::size_t last = std::min(n - kBlock, taps.size() - 1);
            for (std::size_t m = 0; m <= last; ++m)
                direct += double(taps[m]) * double(x[n - kBlock - m]);
            const double wet = c.gain * double(out[n]);
            worst = std::max(worst, std::fabs(wet - c.gain * direct));
            ASSERT_NEAR(wet, c.gain * direct, tolerance) << "n = " << n;
        }
        RecordProperty("worst_in_eps_" + rateName(c.rate), std::to_string(worst / (kEps * scale)));
    }
}

TEST(F660CONV, HostBlockSizeDoesNotMatter)
{
    const std::vector<float> x = noise(20000, 3);
    const std::vector<float> reference = runF660(48000.0, x);
    // Host blocks smaller than, equal to and larger than the convolver's own. In steps of 7, 20000
    // samples leave a last host block of one sample, which std::min below cuts to size.
    for (std::size_t hostBlock : {1u, 7u, 64u, 1000u}) {
        SCOPED_TRACE(hostBlock);
        F660CONV conv;
        conv.prepare(48000.0f, kBlock);
        std::vector<float> out(x.size());
        // One host block at a time, through the fields, as the processing loop does.
        for (std::size_t start = 0; start < x.size(); start += hostBlock) {
            const std::size_t end = std::min(start + hostBlock, x.size());
            for (std::size_t n = start; n < end; ++n) {
                // Input is written and output read at the same index before it advances, so the
                // value read belongs to the block before. Code that drives the fields itself must
                // also run the convolution at a full block and then reset the index; otherwise the
                // next access would run past the block.
                conv.inputBuffer[std::size_t(conv.bufferIndex)] = x[n];
                out[n] = conv.outputBuffer[std::size_t(conv.bufferIndex)];
                ++conv.bufferIndex;
                if (conv.bufferIndex >= conv.blockSize) {
                    conv.performPartitionedConvo();
                    conv.bufferIndex = 0;
                }
            }
        }
        EXPECT_EQ(firstBitDifference(out, reference), -1);
    }
}

TEST(F660CONV, PreparingAgainClearsEverything)
{
    const std::vector<float> x = noise(6000, 11);
    struct Case {
        double firstRate;
        double rate;
    };
    // The pairs keep 70 partitions, shrink from 558 to 64 and grow from 64 to 140, so spectra left
    // over from a larger set-up and storage not initialised after growth would both show.
    for (const Case& c :
         {Case{48000.0, 48000.0}, Case{384000.0, 44100.0}, Case{44100.0, 96000.0}}) {
        SCOPED_TRACE(rateName(c.firstRate) + " then " + rateName(c.rate));
        F660CONV fresh;
        fresh.prepare(float(c.rate), kBlock);

        F660CONV reused;
        reused.prepare(float(c.firstRate), kBlock);
        run(reused, x);
        // 6000 samples are 93 blocks and 48 samples. These 37 complete one more block and leave 21
        // samples in the next, so bufferIndex is not 0 when prepare is called again.
        for (int i = 0; i < 37; ++i)
            reused.processSample(1.0f); // stop mid-block
        reused.prepare(float(c.rate), kBlock);

        ASSERT_EQ(reused.numPartitions, fresh.numPartitions);
        EXPECT_EQ(reused.bufferIndex, 0);
        EXPECT_EQ(reused.historyHead, 0);
        EXPECT_EQ(reused.inputBuffer, fresh.inputBuffer);
        EXPECT_EQ(reused.outputBuffer, fresh.outputBuffer);
        EXPECT_EQ(reused.overlapBuffer, fresh.overlapBuffer);
        // The sizes are asserted first because std::equal below takes its length from fresh and
        // would read past the end of a shorter reused array.
        ASSERT_EQ(reused.irSpectra.rawSize(), fresh.irSpectra.rawSize());
        ASSERT_EQ(reused.inputHistory.rawSize(), fresh.inputHistory.rawSize());
        EXPECT_TRUE(std::equal(fresh.irSpectra.raw(),
                               fresh.irSpectra.raw() + fresh.irSpectra.rawSize(),
                               reused.irSpectra.raw()));
        EXPECT_TRUE(std::equal(fresh.inputHistory.raw(),
                               fresh.inputHistory.raw() + fresh.inputHistory.rawSize(),
                               reused.inputHistory.raw()));
        EXPECT_EQ(firstBitDifference(run(reused, x), run(fresh, x)), -1);
    }
}

TEST(F660CONV, ClearingMatchesAFreshPrepare)
{
    const std::vector<float> x = noise(6000, 13);
    for (double rate : {44100.0, 384000.0, 22050.0}) {
        SCOPED_TRACE(rateName(rate));
        F660CONV fresh;
        fresh.prepare(float(rate), kBlock);

        F660CONV cleared;
        cleared.prepare(float(rate), kBlock);
        run(cleared, x);
        for (int i = 0; i < 37; ++i)
            cleared.processSample(1.0f); // stop mid-block
        cleared.clear();

        // clear must drop the signal but keep the set-up: the same rate and block size still count
        // as prepared, a change in either does not, and the next run matches a new instance from
        // its first sample.
        EXPECT_TRUE(cleared.isPreparedFor(float(rate), kBlock));
        EXPECT_FALSE(cleared.isPreparedFor(float(rate) + 1.0f, kBlock));
        EXPECT_FALSE(cleared.isPreparedFor(float(rate), 2 * kBlock));
        EXPECT_EQ(firstBitDifference(run(cleared, x), run(fresh, x)), -1);
    }
    // Clearing an instance that was never prepared is harmless.
    F660CONV unprepared;
    unprepared.clear();
    EXPECT_FALSE(unprepared.isPreparedFor(44100.0f, kBlock));
}

TEST(F660CONV, LeftAndRightAgree)
{
    const std::vector<float> x = testSignal(9000, 5);
    F660CONV left, right;
    left.prepare(96000.0f, kBlock);
    right.prepare(96000.0f, kBlock);
    std::vector<float> outLeft, outRight;
    // Calls alternate between the instances, so at each block boundary left convolves first and
    // right straight after. Signal data carried over from one to the other could make the outputs
    // differ.
    for (float v : x) {
        outLeft.push_back(left.processSample(v));
        outRight.push_back(right.processSample(v));
        ASSERT_EQ(left.bufferIndex, right.bufferIndex);
    }
    EXPECT_EQ(firstBitDifference(outLeft, outRight), -1);
}

TEST(F660CONVTransform, RoundTripAndPlainDft)
{
    for (int n : {1, 2, 4, 8, 16, 64, 128, 256, 1024}) {
        SCOPED_TRACE(n);
        const std::vector<float> values = noise(std::size_t(2 * n), std::uint32_t(n));
        std::vector<F660CONV::Complex> data(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            data[std::size_t(i)] = {values[std::size_t(2 * i)], values[std::size_t(2 * i + 1)]};
        const std::vector<F660CONV::Complex> original = data;

        // Forward kernel e^(+i 2 pi nk/N); inverse e^(-i 2 pi nk/N) / N.
        const double stages = std::max(1.0, std::log2(double(n)));
        for (bool inverse : {false, true}) {
            std::vector<F660CONV::Complex> transformed = original;
            F660CONV::fft(transformed, inverse);
            const double sign = inverse ? -1.0 : 1.0;
            // The inverse carries the whole factor 1/N. In the tolerance, sqrt(2n) bounds the norm
            // of n complex values whose parts are at most 1 in size. For n = 128 the forward limit
            // is 4 * (7 + 64) * 16 = 4544 eps.
            const double norm = inverse ? 1.0 / n : 1.0;
            // Each stage rounds with error ~eps of the running magnitude; the recurrence
            // twiddles add about eps per step along a group.
            const double tolerance = 4.0 * kEps * (stages + n / 2.0) * std::sqrt(2.0 * n) * norm;
            for (int k = 0; k < n; ++k) {
                std::complex<double> sum = 0.0;
                for (int j = 0; j < n; ++j) {
                    const double angle = sign * 2.0 * M_PI * double(j) * double(k) / double(n);
                    sum += std::complex<double>(original[std::size_t(j)].re,
                                                original[std::size_t(j)].im) *
                           std::polar(1.0, angle);
                }
                sum *= norm;
                ASSERT_NEAR(transformed[std::size_t(k)].re, sum.real(), tolerance) << "bin " << k;
                ASSERT_NEAR(transformed[std::size_t(k)].im, sum.imag(), tolerance) << "bin " << k;
            }
        }

        F660CONV::fft(data, false);
        F660CONV::fft(data, true);
        // The inverse's 1/N brings the values back to the size of the input, so sqrt(2n) is not
        // needed here. For n = 128 the limit is 8 * (7 + 64) = 568 eps.
        const double tolerance = 8.0 * kEps * (stages + n / 2.0);
        for (int i = 0; i < n; ++i) {
            ASSERT_NEAR(data[std::size_t(i)].re, original[std::size_t(i)].re, tolerance) << i;
            ASSERT_NEAR(data[std::size_t(i)].im, original[std::size_t(i)].im, tolerance) << i;
        }
    }
}

TEST(F660CONVTransform, SameBitsAsTheScalarForm)
{
    for (int n : {2, 8, 128, 512}) {
        SCOPED_TRACE(n);
        const std::vector<float> values = testSignal(std::size_t(2 * n), 77);
        for (bool inverse : {false, true}) {
            // Each class has its own Complex type, so the same values are loaded into two arrays.
            // No kernel path is forced here; the transform runs under whichever is in force.
            std::vector<F660CONV::Complex> ours(static_cast<std::size_t>(n));
            std::vector<ScalarConvolver::Complex> plain(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                ours[std::size_t(i)] = {values[std::size_t(2 * i)], values[std::size_t(2 * i + 1)]};
                plain[std::size_t(i)] = {values[std::size_t(2 * i)],
                                         values[std::size_t(2 * i + 1)]};
            }
            F660CONV::fft(ours, inverse);
            ScalarConvolver::fft(plain, inverse);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(ours[std::size_t(i)].re),
                          std::bit_cast<std::uint32_t>(plain[std::size_t(i)].re));
                ASSERT_EQ(std::bit_cast<std::uint32_t>(ours[std::size_t(i)].im),
                          std::bit_cast<std::uint32_t>(plain[std::size_t(i)].im));
            }
        }
    }
}

TEST(F660CONVKernels, PathsCanBeForced)
{
    const auto paths = F660CONV::availablePaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), F660CONV::KernelPath::Generic);
    // This reads the path before the guard exists, so it holds only if no earlier test in the
    // process has left another path set. That is why each test that forces a path needs
    // KernelPathGuard.
    EXPECT_EQ(F660CONV::kernelPath(), paths.back()) << "the widest supported path by default";
    KernelPathGuard guard;
    for (F660CONV::KernelPath path : paths) {
        F660CONV::setKernelPath(path);
        EXPECT_EQ(F660CONV::kernelPath(), path);
    }
}

using PathAndRate = std::tuple<F660CONV::KernelPath, RateCase>;

// Every kernel path (those the CPU lacks are skipped) at every supported rate.
const auto kPathsAndRates =
    testing::Combine(testing::Values(F660CONV::KernelPath::Generic, F660CONV::KernelPath::Avx2,
                                     F660CONV::KernelPath::Avx512),
                     testing::ValuesIn(kRates));

std::string pathAndRateName(const testing::TestParamInfo<PathAndRate>& info)
{
    // Joins the path's name to a rate such as _48000Hz. Googletest needs these names to be unique
    // and made of letters, digits and underscores, which also binds what kernelPathName may
    // return.
    return std::string(F660CONV::kernelPathName(std::get<0>(info.param))) + "_" +
           rateName(std::get<1>(info.param).rate);
}

// Every kernel path against the scalar form, bit for bit, at every rate. The input runs
// long enough for the history ring to wrap at least once.
class F660CONVBitIdentity : public testing::TestWithParam<PathAndRate> {};

TEST_P(F660CONVBitIdentity, MatchesTheScalarForm)
{
    const auto [path, c] = GetParam();
    // The skip returns before setKernelPath is reached, so a path the CPU lacks is not selected.
    if (!pathAvailable(path))
        GTEST_SKIP() << F660CONV::kernelPathName(path) << " not supported by this CPU";
    KernelPathGuard guard;
    F660CONV::setKernelPath(path);

    // At 44100 this is 70 full blocks for a ring of 64 slots, so the oldest spectra are
    // overwritten, plus 37 samples that end the run inside a block.
    const std::size_t count = std::size_t((c.partitions + 6) * kBlock + 37);
    const std::vector<float> x = testSignal(count, std::uint32_t(c.rate));

    F660CONV conv;
    ScalarConvolver plain;
    conv.prepare(float(c.rate), kBlock);
    plain.prepare(float(c.rate), kBlock);
    // The response spectra are compared before any audio runs, so a failure here points to prepare
    // and not to the block processing checked below.
    for (int p = 0; p < c.partitions; ++p) {
        for (int i = 0; i < 2 * kBlock; ++i) {
            ASSERT_EQ(
                std::bit_cast<std::uint32_t>(conv.irSpectrum(p, i).re),
                std::bit_cast<std::uint32_t>(plain.irSpectra[std::size_t(p)][std::size_t(i)].re));
            ASSERT_EQ(
                std::bit_cast<std::uint32_t>(conv.irSpectrum(p, i).im),
                std::bit_cast<std::uint32_t>(plain.irSpectra[std::size_t(p)][std::size_t(i)].im));
        }
    }
    EXPECT_EQ(firstBitDifference(run(conv, x), run(plain, x)), -1);
    // A slot number stands for the same input block in both only while the ring positions agree,
    // so this must hold before the slots are compared.
    ASSERT_EQ(conv.historyHead, plain.historyHead);
    // The stored input spectra too, zeros' signs included.
    for (int slot = 0; slot < c.partitions; ++slot) {
        for (int i = 0; i < 2 * kBlock; ++i) {
            const F660CONV::Complex ours = conv.inputSpectrum(slot, i);
            const ScalarConvolver::Complex theirs =
                plain.inputHistory[std::size_t(slot)][std::size_t(i)];
            ASSERT_EQ(std::bit_cast<std::uint32_t>(ours.re),
                      std::bit_cast<std::uint32_t>(theirs.re))
                << "slot " << slot << " bin " << i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(ours.im),
                      std::bit_cast<std::uint32_t>(theirs.im))
                << "slot " << slot << " bin " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllPathsAndRates, F660CONVBitIdentity, kPathsAndRates, pathAndRateName);

// Other block sizes exercise the short transforms, the padding of the spectra and every
// shuffle stage of each path.
TEST(F660CONVBitIdentityBlocks, OtherBlockSizesOnEveryPath)
{
    KernelPathGuard guard;
    struct BlockCase {
        int block;
        std::size_t samples;
    };
    for (F660CONV::KernelPath path : F660CONV::availablePaths()) {
        F660CONV::setKernelPath(path);
        // At 48000 a block of 1 needs 4458 partitions and a block of 256 only 18, so the smaller
        // blocks get fewer samples to limit the work. From block 8 upwards the run still fills the
        // ring: 5000 samples are 625 blocks for 558 slots.
        for (const BlockCase& c :
             {BlockCase{1, 700}, BlockCase{2, 1500}, BlockCase{4, 3000}, BlockCase{8, 5000},
              BlockCase{16, 5000}, BlockCase{32, 5000}, BlockCase{256, 6000}}) {
            SCOPED_TRACE(std::string(F660CONV::kernelPathName(path)) + " block " +
                         std::to_string(c.block));
            const std::vector<float> x = testSignal(c.samples, 1234);
            EXPECT_EQ(
                firstBitDifference(runF660(48000.0, x, c.block), runScalar(48000.0, x, c.block)),
                -1);
        }
    }
}

// Stereo pairs: blocks computed together must give each channel exactly what its own
// instance gives alone, and what the scalar form gives.
namespace {

struct StereoOutput {
    std::vector<float> left, right;
};

// Through processSamplePair.
StereoOutput runPair(F660CONV& left, F660CONV& right, const std::vector<float>& xL,
                     const std::vector<float>& xR)
{
    // Both outputs take their length from xL, and the loop reads xR up to the same index, so xR
    // must be at least as long.
    StereoOutput out{std::vector<float>(xL.size()), std::vector<float>(xL.size())};
    for (std::size_t n = 0; n < xL.size(); ++n)
        F660CONV::processSamplePair(left, right, xL[n], xR[n], out.left[n], out.right[n]);
    return out;
}

// Through the fields and performPartitionedConvoPair, counting blocks not shared.
StereoOutput runPairByFields(F660CONV& left, F660CONV& right, const std::vector<float>& xL,
                             const std::vector<float>& xR, int& unshared)
{
    StereoOutput out{std::vector<float>(xL.size()), std::vector<float>(xL.size())};
    unshared = 0;
    for (std::size_t n = 0; n < xL.size(); ++n) {
        // One index serves both channels, so the two instances must have the same block size and
        // be at the same position in the block. Both indices are advanced and reset together to
        // keep it so.
        const std::size_t i = std::size_t(left.bufferIndex);
        left.inputBuffer[i] = xL[n];
        right.inputBuffer[i] = xR[n];
        out.left[n] = left.outputBuffer[i];
        out.right[n] = right.outputBuffer[i];
        ++left.bufferIndex;
        ++right.bufferIndex;
        if (left.bufferIndex >= left.blockSize) {
            // The return value tells whether the block was computed in one shared pass. Instances
            // that canPair accepts, moving in step, must never give false, and the caller below
            // expects a count of 0.
            if (!F660CONV::performPartitionedConvoPair(left, right))
                ++unshared;
            left.bufferIndex = right.bufferIndex = 0;
        }
    }
    return out;
}

void expectPairMatchesSingles(double rate, int block, std::size_t count)
{
    const std::vector<float> xL = testSignal(count, std::uint32_t(rate) + 1);
    // The left signal starts with 700 samples of signed zeros while the right is noise from the
    // start, so sound leaking from right to left would show against the left channel's scalar
    // result.
    const std::vector<float> xR = noise(count, std::uint32_t(rate) + 2);

    F660CONV left, right, fieldLeft, fieldRight;
    for (F660CONV* conv : {&left, &right, &fieldLeft, &fieldRight})
        conv->prepare(float(rate), block);
    // ASSERT macros return from the enclosing function, which therefore has to be void. A failure
    // ends this helper, not the test that called it.
    ASSERT_TRUE(F660CONV::canPair(left, right));
    const StereoOutput paired = runPair(left, right, xL, xR);
    int unshared = -1;
    const StereoOutput byFields = runPairByFields(fieldLeft, fieldRight, xL, xR, unshared);
    EXPECT_EQ(unshared, 0);
    EXPECT_TRUE(F660CONV::canPair(left, right));

    const std::vector<float> singleLeft = runF660(rate, xL, block);
    const std::vector<float> singleRight = runF660(rate, xR, block);
    const std::vector<float> plainLeft = runScalar(rate, xL, block);
    const std::vector<float> plainRight = runScalar(rate, xR, block);
    // The scalar form is the common yardstick: single instances, processSamplePair and the
    // field-driven pair are each compared with it, so agreement between them follows.
    EXPECT_EQ(firstBitDifference(singleLeft, plainLeft), -1);
    EXPECT_EQ(firstBitDifference(singleRight, plainRight), -1);
    EXPECT_EQ(firstBitDifference(paired.left, plainLeft), -1);
    EXPECT_EQ(firstBitDifference(paired.right, plainRight), -1);
    EXPECT_EQ(firstBitDifference(byFields.left, plainLeft), -1);
    EXPECT_EQ(firstBitDifference(byFields.right, plainRight), -1);
    EXPECT_NE(firstBitDifference(paired.left, paired.right), -1) << "channels must differ";

    // The input spectra the pair stored, zeros' signs included.
    F660CONV alone;
    alone.prepare(float(rate), block);
    run(alone, xR);
    ASSERT_EQ(right.historyHead, alone.historyHead);
    EXPECT_EQ(right.overlapBuffer, alone.overlapBuffer);
    for (int slot = 0; slot < alone.numPartitions; ++slot) {
        for (int i = 0; i < 2 * block; ++i) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(right.inputSpectrum(slot, i).re),
                      std::bit_cast<std::uint32_t>(alone.inputSpectrum(slot, i).re))
                << "slot " << slot << " bin " << i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(right.inputSpectrum(slot, i).im),
                      std::bit_cast<std::uint32_t>(alone.inputSpectrum(slot, i).im))
                << "slot " << slot << " bin " << i;
        }
    }
}

} // namespace

class F660CONVPairBitIdentity : public testing::TestWithParam<PathAndRate> {};

// Different signals on the two channels, long enough for the history ring to wrap.
TEST_P(F660CONVPairBitIdentity, EachChannelMatchesItsOwnInstanceAndTheScalarForm)
{
    const auto [path, c] = GetParam();
    if (!pathAvailable(path))
        GTEST_SKIP() << F660CONV::kernelPathName(path) << " not supported by this CPU";
    KernelPathGuard guard;
    F660CONV::setKernelPath(path);
    expectPairMatchesSingles(c.rate, kBlock, std::size_t((c.partitions + 6) * kBlock + 37));
}

INSTANTIATE_TEST_SUITE_P(AllPathsAndRates, F660CONVPairBitIdentity, kPathsAndRates,
                         pathAndRateName);

// Spectra of one bin group (passes narrower or wider than a group) and of many.
TEST(F660CONVPair, OtherBlockSizesOnEveryPath)
{
    KernelPathGuard guard;
    for (F660CONV::KernelPath path : F660CONV::availablePaths()) {
        F660CONV::setKernelPath(path);
        // The transforms have 2, 16, 32 and 512 points. At block 256 the 3000 samples make 11 full
        // blocks, fewer than the 18 partitions, so wrapping of the ring is left to the
        // parameterised test above.
        for (int block : {1, 8, 16, 256}) {
            SCOPED_TRACE(std::string(F660CONV::kernelPathName(path)) + " block " +
                         std::to_string(block));
            expectPairMatchesSingles(48000.0, block, 3000);
        }
    }
}

// Instances that cannot share a pass: the pair gives what each gives alone.
TEST(F660CONVPair, FallsBackWhenInstancesDiffer)
{
    struct Case {
        const char* name;
        float leftRate;
        int leftBlock;
        float rightRate;
        int rightBlock;
        int rightLeadIn; // samples fed to the right instance alone first
        bool pairable;
    };
    // Sharing a pass takes equal block sizes, partition counts, response and ring position. A
    // lead-in of 64 samples brings the right index back to 0 but puts its history one block ahead,
    // so pairing is refused. A lead-in of 10 completes no block, so canPair still holds, although
    // the two channels then finish their blocks at different samples.
    const Case cases[] = {
        {"different partition counts", 48000.0f, kBlock, 96000.0f, kBlock, 0, false},
        // Same block size and partition count, but a different stretch of the response.
        {"same partitions, other rate", 44100.0f, kBlock, 44100.5f, kBlock, 0, false},
        {"different block sizes", 48000.0f, kBlock, 48000.0f, 32, 0, false},
        {"history one block apart", 48000.0f, kBlock, 48000.0f, kBlock, kBlock, false},
        {"mid-block offset", 48000.0f, kBlock, 48000.0f, kBlock, 10, true},
    };
    const std::vector<float> xL = testSignal(12000, 21);
    const std::vector<float> xR = noise(12000, 22);
    const std::vector<float> leadIn = noise(kBlock, 23);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        F660CONV left, right, soloLeft, soloRight;
        left.prepare(c.leftRate, c.leftBlock);
        soloLeft.prepare(c.leftRate, c.leftBlock);
        right.prepare(c.rightRate, c.rightBlock);
        soloRight.prepare(c.rightRate, c.rightBlock);
        // The solo instance gets the same lead-in, so it stays a valid reference for the right
        // channel.
        for (int n = 0; n < c.rightLeadIn; ++n) {
            right.processSample(leadIn[std::size_t(n)]);
            soloRight.processSample(leadIn[std::size_t(n)]);
        }
        EXPECT_EQ(F660CONV::canPair(left, right), c.pairable);

        const StereoOutput paired = runPair(left, right, xL, xR);
        EXPECT_EQ(firstBitDifference(paired.left, run(soloLeft, xL)), -1);
        EXPECT_EQ(firstBitDifference(paired.right, run(soloRight, xR)), -1);
        // Each index must advance on its own. In the mid-block case the left ends at 12000 mod 64
        // = 32 and the right at 12010 mod 64 = 42.
        EXPECT_EQ(left.bufferIndex, soloLeft.bufferIndex);
        EXPECT_EQ(right.bufferIndex, soloRight.bufferIndex);
    }
}

// One instance as both channels: two samples into the same stream, in order.
TEST(F660CONVPair, SameInstanceTwiceFeedsItInOrder)
{
    const std::vector<float> x = noise(9000, 31);
    F660CONV both, solo;
    both.prepare(96000.0f, kBlock);
    solo.prepare(96000.0f, kBlock);
    // One instance has a single input buffer and history, so it cannot stand for two channels in a
    // shared pass, even though all its settings equal its own.
    EXPECT_FALSE(F660CONV::canPair(both, both));
    std::vector<float> out(x.size());
    // The left sample must be handled completely before the right one, giving the stream x[0],
    // x[1], x[2] and so on. The 9000 samples form whole pairs, so every output is written before
    // the comparison with solo.
    for (std::size_t n = 0; n + 1 < x.size(); n += 2)
        F660CONV::processSamplePair(both, both, x[n], x[n + 1], out[n], out[n + 1]);
    EXPECT_EQ(firstBitDifference(out, run(solo, x)), -1);
}
