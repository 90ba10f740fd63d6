// Level statistics of a multichannel stream: sample peak, RMS, and mean-square energy in
// consecutive windows (all channels together); the meters of one render and the gain
// reduction they show; and the decibel helpers the summary and the plot share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovrane_render {

// What a meter shows of the whole stream.
struct LevelSummary {
    std::int64_t frames = 0;
    double peak = 0.0; // sample peak, linear
    double rms = 0.0;
    std::int64_t overs = 0;          // samples beyond full scale
    std::int64_t nonFinite = 0;      // samples that are NaN or infinite
    std::int64_t firstNonFinite = 0; // the frame of the first of them
};

// "2 samples are not finite (NaN or infinite), the first at frame 1000 (0.02 s)".
std::string describeNonFinite(const LevelSummary& levels, int sampleRate);

class LevelMeter {
public:
    explicit LevelMeter(std::int64_t windowFrames);

    // Adds `frames` frames starting at `offset` of every channel. Samples that are not
    // finite are counted, and measured as silence.
    void add(const std::vector<std::vector<double>>& channels, std::int64_t offset,
             std::int64_t frames);
    // Closes the last, partial window.
    void finish();

    double peak() const { return peak_; }
    double rms() const;
    std::int64_t frames() const { return frames_; }
    // Samples whose magnitude exceeds full scale.
    std::int64_t overs() const { return overs_; }
    LevelSummary summary() const;
    // Mean square of each window, over all channels; NaN for a window that holds samples
    // that are not finite.
    const std::vector<double>& windows() const { return windows_; }

private:
    void closeWindow();

    std::int64_t windowFrames_;
    std::int64_t frames_ = 0;
    std::int64_t samples_ = 0;
    std::int64_t overs_ = 0;
    std::int64_t nonFinite_ = 0;
    std::int64_t firstNonFinite_ = 0;
    double peak_ = 0.0;
    double sum_ = 0.0;
    double windowSum_ = 0.0;
    std::int64_t windowFill_ = 0;
    std::int64_t windowSamples_ = 0;
    bool windowNonFinite_ = false;
    std::vector<double> windows_;
};

// The four streams of a render, measured in windows of 50 ms.
struct RenderLevels {
    explicit RenderLevels(int sampleRate);
    // Closes every meter's last window.
    void finish();
    // The window's length as measured: a whole number of frames.
    double windowSeconds() const;
    // The gain reduction per window: the output against the reference (see gainReductionDb);
    // empty when nothing reached the reference.
    std::vector<double> reductionDb() const;

    int sampleRate;
    std::int64_t windowFrames;
    LevelMeter input;
    LevelMeter output;
    LevelMeter reference; // the unity-gain reference's output
    LevelMeter sidechain;
};

// 20 log10 of an amplitude; -inf for 0.
double amplitudeDb(double linear);
// 10 log10 of an energy; -inf for 0, NaN for NaN.
double energyDb(double meanSquare);

// Gain reduction per window in dB (positive: quieter than the reference), from the output's
// and the unity-gain reference's window energies. NaN where the reference is too quiet
// (below -100 dBFS) for the ratio to mean anything, or either holds samples that are not
// finite.
std::vector<double> gainReductionDb(const std::vector<double>& output,
                                    const std::vector<double>& reference);

// The largest and the average of the per-window gain reduction.
struct ReductionSummary {
    bool measured = false; // some window has a value
    double largestDb = 0.0;
    double largestAt = 0.0; // seconds: the start of the window
    double meanDb = 0.0;
};

ReductionSummary summarizeReduction(const std::vector<double>& reductionDb, double windowSeconds);

} // namespace tovrane_render
