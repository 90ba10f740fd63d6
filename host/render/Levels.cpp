/*
 * Measures streams as they pass in blocks and turns the results into decibel figures. LevelMeter
 * keeps running totals and also one mean square per window; RenderLevels gives its four meters the
 * same window length, so that output and reference windows can be compared by index. Call finish
 * after the last add and before reading the windows, or a final partial window is missing. NaN
 * marks a window without a usable value all the way to summarizeReduction, which skips it.
 */
#include "Levels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tovrane_render {

// A length of at least 1 is enforced because add closes a window when the fill count equals it,
// which a length of zero would never meet.
LevelMeter::LevelMeter(std::int64_t windowFrames)
    : windowFrames_(std::max<std::int64_t>(windowFrames, 1))
{}

void LevelMeter::add(const std::vector<std::vector<double>>& channels, std::int64_t offset,
                     std::int64_t frames)
{
    for (std::int64_t i = 0; i < frames; ++i) {
        double frameSum = 0.0;
        for (auto& ch : channels) {
            double x = ch[static_cast<size_t>(offset + i)];
            if (!std::isfinite(x)) {
                // frames_ still holds the index of the current frame here, counted from the first
                // frame given to this meter. The sample then counts as zero, so that one NaN does
                // not spoil the peak and the sums.
                if (nonFinite_++ == 0)
                    firstNonFinite_ = frames_;
                windowNonFinite_ = true;
                x = 0.0;
            }
            const double a = std::fabs(x);
            peak_ = std::max(peak_, a);
            if (a > 1.0)
                ++overs_;
            frameSum += x * x;
        }
        sum_ += frameSum;
        windowSum_ += frameSum;
        samples_ += static_cast<std::int64_t>(channels.size());
        windowSamples_ += static_cast<std::int64_t>(channels.size());
        ++frames_;
        if (++windowFill_ == windowFrames_)
            closeWindow();
    }
}

// The divisor counts samples over all channels: a stereo window with 0.5 throughout on one side
// and silence on the other gives 0.125. A window that held a non-finite sample is stored as NaN,
// since its sum is incomplete.
void LevelMeter::closeWindow()
{
    windows_.push_back(windowNonFinite_ ? std::numeric_limits<double>::quiet_NaN()
                                        : windowSum_ / static_cast<double>(windowSamples_));
    windowSum_ = 0.0;
    windowFill_ = 0;
    windowSamples_ = 0;
    windowNonFinite_ = false;
}

void LevelMeter::finish()
{
    if (windowFill_ > 0)
        closeWindow();
}

double LevelMeter::rms() const
{
    return samples_ > 0 ? std::sqrt(sum_ / static_cast<double>(samples_)) : 0.0;
}

namespace {

constexpr double kWindowSeconds = 0.05;

// At 11025 Hz, 0.05 s is 551.25 frames and rounds to 551. windowSeconds therefore divides the
// whole frame count by the rate, about 0.04998 s, to keep times from drifting.
std::int64_t framesOfWindow(int sampleRate)
{
    return std::max<std::int64_t>(1, std::llround(sampleRate * kWindowSeconds));
}

} // namespace

// The meters are built from the member windowFrames, so it must be declared before them in the
// class.
RenderLevels::RenderLevels(int sampleRate)
    : sampleRate(sampleRate), windowFrames(framesOfWindow(sampleRate)), input(windowFrames),
      output(windowFrames), reference(windowFrames), sidechain(windowFrames)
{}

double RenderLevels::windowSeconds() const
{
    return static_cast<double>(windowFrames) / sampleRate;
}

std::vector<double> RenderLevels::reductionDb() const
{
    return gainReductionDb(output.windows(), reference.windows());
}

void RenderLevels::finish()
{
    for (auto* m : {&input, &output, &reference, &sidechain})
        m->finish();
}

LevelSummary LevelMeter::summary() const
{
    return {frames_, peak_, rms(), overs_, nonFinite_, firstNonFinite_};
}

std::string describeNonFinite(const LevelSummary& levels, int sampleRate)
{
    char at[64];
    std::snprintf(at, sizeof at, "%lld (%.2f s)", static_cast<long long>(levels.firstNonFinite),
                  static_cast<double>(levels.firstNonFinite) / sampleRate);
    return std::to_string(levels.nonFinite) +
           (levels.nonFinite == 1 ? " sample is" : " samples are") +
           " not finite (NaN or infinite), the first at frame " + at;
}

double amplitudeDb(double linear)
{
    return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

double energyDb(double meanSquare)
{
    // Without this test a NaN would fail the comparison below and come out as minus infinity, that
    // is, as silence.
    if (std::isnan(meanSquare))
        return meanSquare;
    return meanSquare > 0.0 ? 10.0 * std::log10(meanSquare)
                            : -std::numeric_limits<double>::infinity();
}

std::vector<double> gainReductionDb(const std::vector<double>& output,
                                    const std::vector<double>& reference)
{
    constexpr double kQuietest = 1e-10; // -100 dBFS as mean square
    const size_t n = std::min(output.size(), reference.size());
    std::vector<double> r(n, std::numeric_limits<double>::quiet_NaN());
    for (size_t i = 0; i < n; ++i)
        if (reference[i] > kQuietest && output[i] > 0.0)
            r[i] = 10.0 * std::log10(reference[i] / output[i]);
    return r;
}

// The mean is taken over the decibel values of the measured windows, not over their energies.
ReductionSummary summarizeReduction(const std::vector<double>& reductionDb, double windowSeconds)
{
    ReductionSummary r;
    double sum = 0.0;
    int count = 0;
    for (size_t i = 0; i < reductionDb.size(); ++i) {
        const double v = reductionDb[i];
        if (std::isnan(v))
            continue;
        // The count test takes the first measured value whatever its sign, so a render with only
        // negative reductions still reports its largest one. The time is the window's start: index
        // 3 with 0.05 s windows gives 0.15 s.
        if (count == 0 || v > r.largestDb) {
            r.largestDb = v;
            r.largestAt = static_cast<double>(i) * windowSeconds;
        }
        sum += v;
        ++count;
    }
    r.measured = count > 0;
    r.meanDb = count > 0 ? sum / count : 0.0;
    return r;
}

} // namespace tovrane_render
