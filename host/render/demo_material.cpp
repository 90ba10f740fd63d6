// tovrane-demo-material: synthesizes the demo's material, a drum pattern and a bass line at
// 120 BPM, 44.1 kHz, and writes drums.wav (stereo), bass.wav (mono) and mix.wav (stereo),
// as 24-bit PCM, into a folder. With --sum it adds rendered parts back into a mix.
//
//   tovrane-demo-material [--bars N] DIR
//   tovrane-demo-material --sum OUT.wav IN.wav IN.wav...
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kBpm = 120.0;
constexpr double kPi = 3.141592653589793;
// Half a second per beat, so an eighth note lasts 0.25 s and a 4/4 bar 2 s.
constexpr double kBeat = 60.0 / kBpm;

// A small deterministic noise source, the same on every machine.
class Noise {
public:
    double next()
    {
        // A xorshift step: each call moves the state on, so the sequence depends only on the seed
        // and the number of calls made.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        // The top 53 bits fit a double exactly and 9007199254740992 is 2 to the 53rd, so results
        // run from -1 up to, but not including, 1.
        return static_cast<double>(state_ >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    // The seed must not be zero: shifts and xors of zero stay zero.
    std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// Both sides have the same length, which the drum functions rely on when they test the left side's
// size alone.
struct Stereo {
    std::vector<double> left, right;
    explicit Stereo(size_t n) : left(n, 0.0), right(n, 0.0) {}
};

// Rounds to the nearest sample: 0.03 s is 1323. Times must not be negative, since the result is
// unsigned.
size_t at(double seconds)
{
    return static_cast<size_t>(std::lround(seconds * kRate));
}

// Like the other instruments, adds to what the buffer holds, so hits may overlap, and stops at the
// buffer's end.
void kick(Stereo& out, double start, double gain)
{
    double phase = 0.0;
    const size_t first = at(start);
    for (size_t i = 0; i < at(0.45) && first + i < out.left.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double freq = 46.0 + 110.0 * std::exp(-t * 28.0);
        // The phase is accumulated because the pitch falls from 156 Hz towards 46 Hz; multiplying
        // the current frequency by t would bend the pitch wrongly.
        phase += 2.0 * kPi * freq / kRate;
        const double body = std::sin(phase) * std::exp(-t * 7.5);
        const double click = std::exp(-t * 400.0) * 0.5;
        const double s = gain * (body + click);
        out.left[first + i] += s;
        out.right[first + i] += s;
    }
}

void snare(Stereo& out, double start, double gain, Noise& noise)
{
    const size_t first = at(start);
    double low = 0.0;
    for (size_t i = 0; i < at(0.3) && first + i < out.left.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double n = noise.next();
        // A one-pole low-pass follows the noise; subtracting it below leaves the bright part for
        // the rattle.
        low += 0.35 * (n - low);
        const double rattle = (n - low) * std::exp(-t * 18.0);
        const double tone = std::sin(2.0 * kPi * 185.0 * t) * std::exp(-t * 30.0);
        const double s = gain * (0.7 * rattle + 0.6 * tone);
        out.left[first + i] += s;
        out.right[first + i] += s;
    }
}

void hat(Stereo& out, double start, double gain, double decay, Noise& noise)
{
    const size_t first = at(start);
    double previous = 0.0;
    for (size_t i = 0; i < at(0.12) && first + i < out.left.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double n = noise.next();
        const double bright = n - previous; // first difference: a crude high-pass
        previous = n;
        // The decay is a time constant in seconds: at 0.025 the level falls to about 37% after 25
        // ms.
        const double s = gain * bright * std::exp(-t / decay);
        // The quieter left side places the hat a little to the right.
        out.left[first + i] += 0.75 * s;
        out.right[first + i] += s;
    }
}

// A band-limited sawtooth note through a one-pole low-pass, with a short attack and release.
void bassNote(std::vector<double>& out, double start, double length, double freq, double gain)
{
    const size_t first = at(start);
    const size_t n = at(length);
    // Partials stop at 4 kHz, far below half the sample rate, so none of them aliases: 82.4 Hz
    // gets 48. A note above 4 kHz still keeps its fundamental.
    const int harmonics = std::max(1, static_cast<int>(4000.0 / freq));
    double lp = 0.0;
    // The filter coefficient for a 700 Hz cutoff, about 0.095 at this rate.
    const double cutoff = 1.0 - std::exp(-2.0 * kPi * 700.0 / kRate);
    // Runs 30 ms past the note for its release. The pattern's notes last 0.23 s and start 0.25 s
    // apart, so each tail overlaps the next attack by 10 ms.
    for (size_t i = 0; i < n + at(0.03) && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double saw = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            saw += std::sin(2.0 * kPi * freq * h * t) / h;
        lp += cutoff * (saw - lp);
        // The attack rises over 5 ms and the release falls in a straight line to zero; without
        // these ramps the note would click at its ends.
        double env = std::min(1.0, t / 0.005);
        if (i >= n)
            env *= std::max(0.0, 1.0 - static_cast<double>(i - n) / static_cast<double>(at(0.03)));
        out[first + i] += gain * env * (0.75 * lp + 0.25 * std::sin(2.0 * kPi * freq * t));
    }
}

// Equal temperament from A at 440 Hz, note 69: twelve steps double the frequency, and note 40
// gives about 82.4 Hz.
double noteHz(int midi)
{
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// Needs at least one channel, and all of one length: the first sets the frame count and the others
// are read up to it.
bool writeWav(const std::filesystem::path& path,
              const std::vector<const std::vector<double>*>& channels)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "tovrane-demo-material: error: cannot write %s: %s\n", path.c_str(),
                     sf_strerror(nullptr));
        return false;
    }
    const size_t frames = channels[0]->size();
    std::vector<double> interleaved(frames * channels.size());
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels.size(); ++c)
            interleaved[i * channels.size() + c] = (*channels[c])[i];
    const bool ok = sf_writef_double(f, interleaved.data(), static_cast<sf_count_t>(frames)) ==
                    static_cast<sf_count_t>(frames);
    // The close stands first in the expression so that it happens even after a short write; either
    // failure makes the result false.
    return sf_close(f) == 0 && ok;
}

void scale(std::vector<double>& v, double gain)
{
    for (auto& x : v)
        x *= gain;
}

// Gives 0 for an empty or silent signal. Callers divide by the result, so they must pass one that
// holds sound.
double peak(const std::vector<double>& v)
{
    double p = 0.0;
    for (double x : v)
        p = std::max(p, std::fabs(x));
    return p;
}

// Sums files of one sample rate into a stereo 32-bit float WAV; a mono file feeds both sides.
int sum(const std::filesystem::path& out, const std::vector<std::filesystem::path>& inputs)
{
    std::vector<double> left, right;
    int rate = 0;
    for (auto& path : inputs) {
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        // The handle is tested first, so the other tests see a file that opened. The rate is 0
        // until the first file sets it, which lets that file in at any rate.
        if (!f || info.channels < 1 || info.channels > 2 || (rate && info.samplerate != rate)) {
            std::fprintf(stderr, "tovrane-demo-material: error: cannot add %s: %s\n", path.c_str(),
                         f ? "needs mono or stereo at the first file's rate"
                           : sf_strerror(nullptr));
            if (f)
                sf_close(f);
            return 1;
        }
        rate = info.samplerate;
        std::vector<double> inter(static_cast<size_t>(info.frames * info.channels));
        const sf_count_t got = sf_readf_double(f, inter.data(), info.frames);
        sf_close(f);
        // Only frames actually read are added, and a negative count is taken as none.
        const auto frames = static_cast<size_t>(std::max<sf_count_t>(got, 0));
        // The mix grows to the longest input so far and never shrinks; shorter files are followed
        // by silence.
        left.resize(std::max(left.size(), frames), 0.0);
        right.resize(std::max(right.size(), frames), 0.0);
        for (size_t i = 0; i < frames; ++i) {
            // In a mono file the last channel is also the first, so both sides read the same
            // sample; in a stereo file the right side reads offset 1.
            left[i] += inter[i * static_cast<size_t>(info.channels)];
            right[i] += inter[i * static_cast<size_t>(info.channels) +
                              static_cast<size_t>(info.channels - 1)];
        }
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    // Parts are added at full level and may pass 1.0 together; float samples keep such peaks where
    // integer ones would clip.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(out.c_str(), SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "tovrane-demo-material: error: cannot write %s: %s\n", out.c_str(),
                     sf_strerror(nullptr));
        return 1;
    }
    std::vector<double> inter(left.size() * 2);
    for (size_t i = 0; i < left.size(); ++i) {
        inter[2 * i] = left[i];
        inter[2 * i + 1] = right[i];
    }
    const bool ok = sf_writef_double(f, inter.data(), static_cast<sf_count_t>(left.size())) ==
                    static_cast<sf_count_t>(left.size());
    return sf_close(f) == 0 && ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Needs an output and at least one input. With fewer arguments "--sum" reaches the loop below
    // and is refused as unexpected.
    if (argc >= 4 && std::string(argv[1]) == "--sum")
        return sum(argv[2], std::vector<std::filesystem::path>(argv + 3, argv + argc));

    int bars = 8;
    std::filesystem::path folder;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--bars" && i + 1 < argc) {
            // Text that is not a number gives 0, which the range test after the loop refuses.
            bars = std::atoi(argv[++i]);
        } else if (a == "--help" || a == "-h") {
            std::puts("usage: tovrane-demo-material [--bars N] DIR\n"
                      "       tovrane-demo-material --sum OUT.wav IN.wav IN.wav...\n"
                      "Writes drums.wav (stereo), bass.wav (mono) and mix.wav (stereo), 44.1 kHz,\n"
                      "120 BPM, N bars of 4/4 (default 8, 16 seconds), into DIR; or adds files\n"
                      "into a stereo mix.");
            return 0;
        } else if (folder.empty() && !a.empty() && a[0] != '-') {
            // Taken once: a second name finds the folder set and ends in the error branch.
            folder = a;
        } else {
            std::fprintf(stderr,
                         "tovrane-demo-material: error: unexpected argument \"%s\" (see --help)\n",
                         a.c_str());
            return 2;
        }
    }
    if (folder.empty() || bars < 1 || bars > 256) {
        std::fprintf(
            stderr,
            "tovrane-demo-material: error: name the folder, and 1 to 256 bars (see --help)\n");
        return 2;
    }
    std::error_code ec;
    // The error code is not examined; if the folder does not exist afterwards, opening the first
    // file fails and reports it.
    std::filesystem::create_directories(folder, ec);

    const double bar = 4.0 * kBeat;
    // Eight bars make 16.5 s, or 727650 frames.
    const size_t frames = at(bars * bar + 0.5); // room for the last decay
    Stereo drums(frames);
    std::vector<double> bass(frames, 0.0);
    // One generator serves snares and hats in turn, so adding or moving a hit changes the noise of
    // those drawn after it.
    Noise noise;

    for (int b = 0; b < bars; ++b) {
        const double t0 = b * bar;
        const bool fill = b % 4 == 3;
        kick(drums, t0, 0.9);
        kick(drums, t0 + 2.0 * kBeat, 0.9);
        // Every second bar gets an extra kick an eighth after the third beat.
        if (b % 2 == 1)
            kick(drums, t0 + 2.5 * kBeat, 0.7);
        snare(drums, t0 + kBeat, 0.55, noise);
        snare(drums, t0 + 3.0 * kBeat, 0.55, noise);
        if (fill) {
            snare(drums, t0 + 3.5 * kBeat, 0.35, noise);
            snare(drums, t0 + 3.75 * kBeat, 0.45, noise);
        }
        // A fill plays sixteenths, 0.125 s apart, and other bars eighths, 0.25 s apart.
        const int hats = fill ? 16 : 8;
        // Even steps are accented, and steps 2, 6 and so on ring twice as long; in eighths, those
        // two fall on the snare's beats.
        for (int h = 0; h < hats; ++h)
            hat(drums, t0 + h * (4.0 * kBeat / hats), h % 2 == 0 ? 0.16 : 0.10,
                h % 4 == 2 ? 0.05 : 0.025, noise);
    }

    // E minor: E, E, C, D, with the roots on the eighths and an octave jump or two.
    const int roots[4] = {40, 40, 36, 38};
    // Semitones above the bar's root: 12 is the octave, 7 the fifth and 10 the minor seventh, so
    // over root 40 the sixth note is 47.
    const int pattern[8] = {0, 0, 12, 0, 0, 7, 0, 10};
    for (int b = 0; b < bars; ++b) {
        const int root = roots[b % 4];
        for (int e = 0; e < 8; ++e) {
            const double start = b * bar + e * 0.5 * kBeat;
            bassNote(bass, start, 0.5 * kBeat * 0.92, noteHz(root + pattern[e]), 0.5);
        }
    }

    // One gain for both sides keeps the hat's position; the louder side then peaks at 0.8.
    const double drumGain = 0.8 / std::max(peak(drums.left), peak(drums.right));
    scale(drums.left, drumGain);
    scale(drums.right, drumGain);
    scale(bass, 0.5 / peak(bass));

    Stereo mix(frames);
    for (size_t i = 0; i < frames; ++i) {
        mix.left[i] = drums.left[i] + 0.8 * bass[i];
        mix.right[i] = drums.right[i] + 0.8 * bass[i];
    }
    // Drums at 0.8 and bass at 0.4 could add up to 1.2, which 24-bit PCM would clip, so the mix is
    // brought to a peak of 0.89 before it is written.
    const double mixPeak = std::max(peak(mix.left), peak(mix.right));
    scale(mix.left, 0.89 / mixPeak);
    scale(mix.right, 0.89 / mixPeak);

    // Stops at the first file that fails; those written before it stay in the folder.
    const bool ok = writeWav(folder / "drums.wav", {&drums.left, &drums.right}) &&
                    writeWav(folder / "bass.wav", {&bass}) &&
                    writeWav(folder / "mix.wav", {&mix.left, &mix.right});
    return ok ? 0 : 1;
}
