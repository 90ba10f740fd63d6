// Prints the gain reduction that the engine's wet path applies to a synthesized signal:
// a 110 Hz tone that jumps from -30 dBFS to -6 dBFS and back, run through the harmonic
// stage, the colour stage and one detector at "Threshold" 5, "Time Constant" 0.
#include "F660CONV.h"
#include "F660HARM.h"
#include "LevelDetector.h"

#include <cmath>
#include <cstdio>

int main()
{
    const double sr = 44100.0;
    const double inputGain = std::exp((12.0 - 18.0) * 0.1151292546497);

    F660HARM harmonics;
    F660CONV convolver;
    convolver.prepare(static_cast<float>(sr), 64);
    const double compensation = F660CONV::compensationGain(sr);
    LevelDetector detector;
    detector.reset(sr);

    std::printf("time   input    gain reduction\n");
    const int frames = static_cast<int>(sr * 3.0);
    const int report = static_cast<int>(sr * 0.1);
    double worst = 1.0;
    for (int n = 0; n < frames; ++n) {
        if (n % 64 == 0)
            detector.setup(5.0 + 5.0, 5.0 / 20.0, 0.0, 0);
        const double t = n / sr;
        const double levelDb = (t >= 1.0 && t < 2.0) ? -6.0 : -30.0;
        const double x = std::exp(levelDb * 0.1151292546497) * std::sin(2.0 * M_PI * 110.0 * t);

        double driven = x * inputGain;
        harmonics.process(&driven, 1, 0.095);
        const double wet = convolver.processSample(static_cast<float>(driven)) * compensation;
        const double gain = detector.process(static_cast<float>(wet));
        worst = std::fmin(worst, gain);

        if ((n + 1) % report == 0) {
            std::printf("%4.1fs  %4.0f dB  %6.2f dB\n", (n + 1) / sr, levelDb, 20.0 * std::log10(worst));
            worst = 1.0;
        }
    }
    return 0;
}
