// A sung line for the presets' measurements, synthesized the same on every machine: syllables
// of a voice-like harmonic tone (vowel formants, vibrato, a consonant's noise at each onset)
// grouped into phrases with pauses, whose levels vary as a singer's do: phrases from -12 dB
// to 0 dB, accents of a few dB, and now and then a belted syllable. Mono, 48 kHz.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace render_test {

inline std::vector<double> vocalPhrases(double seconds, int rate = 48000)
{
    const auto frames = static_cast<size_t>(seconds * rate);
    std::vector<double> out(frames, 0.0);
    std::uint32_t state = 0x2545F491u;
    auto uniform = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 4294967296.0;
    };
    constexpr double kPi = 3.141592653589793;
    // Formants (F1, F2) of the vowels a, e, i, o, u.
    const double formants[5][2] = {{730, 1090}, {530, 1840}, {300, 2200}, {570, 840}, {440, 1020}};

    double t = 0.3;
    while (t < seconds - 1.0) {
        const double phraseDb = -12.0 + 12.0 * uniform();
        const double phraseEnd = std::min(seconds - 0.5, t + 1.5 + 1.5 * uniform());
        while (t < phraseEnd) {
            const double length = 0.12 + 0.23 * uniform();
            double db = phraseDb + 6.0 * (uniform() - 0.5);
            if (uniform() < 0.08)
                db += 6.0; // belted
            const double gain = 0.6 * std::pow(10.0, db / 20.0);
            const double pitch = 165.0 + 95.0 * uniform();
            const double glide = 1.0 + 0.06 * (uniform() - 0.5);
            const auto& f = formants[static_cast<int>(uniform() * 5.0) % 5];
            const auto start = static_cast<size_t>(t * rate);
            const auto count = static_cast<size_t>(length * rate);
            double phase = 0.0;
            double lastNoise = 0.0;
            for (size_t i = 0; i < count && start + i < frames; ++i) {
                const double s = static_cast<double>(i) / rate;
                const double attack = std::min(1.0, s / 0.02);
                const double release = std::min(1.0, (length - s) / 0.04);
                const double envelope = attack * release * (0.8 + 0.2 * std::exp(-s * 6.0));
                const double f0 = pitch * (1.0 + (glide - 1.0) * s / length) *
                                  (1.0 + 0.004 * std::sin(2.0 * kPi * 5.5 * s));
                phase += 2.0 * kPi * f0 / rate;
                double voice = 0.0;
                for (int k = 1; k <= 20; ++k) {
                    const double fk = f0 * k;
                    if (fk > 0.45 * rate)
                        break;
                    const double d1 = (fk - f[0]) / 150.0;
                    const double d2 = (fk - f[1]) / 200.0;
                    const double weight =
                        (1.0 + 3.0 * std::exp(-d1 * d1) + 2.0 * std::exp(-d2 * d2)) / k;
                    voice += weight * std::sin(phase * k);
                }
                // A consonant: 15 ms of bright noise at the onset.
                const double noise = 2.0 * uniform() - 1.0;
                const double bright = noise - lastNoise;
                lastNoise = noise;
                const double consonant = s < 0.015 ? 0.3 * bright * (1.0 - s / 0.015) : 0.0;
                out[start + i] += gain * (envelope * voice * 0.25 + consonant);
            }
            t += length + 0.02 + 0.08 * uniform();
        }
        t += 0.4 + 0.4 * uniform();
    }
    return out;
}

} // namespace render_test
