#pragma once

#include <cmath>

// One side's detector: pre-section, rectifier with offset, attack/release envelope (with a
// slower second envelope blended in for the "Auto" settings) and the gain law T / (T + level).
// State and per-sample arithmetic are single precision.
class LevelDetector {
public:
    struct TimeConstants {
        double attack;
        double release;
        double secondRelease;
    };

    // Row for an index outside 0..5; the parameter never produces one.
    static TimeConstants timeConstants(int index);

    // Clears the envelopes and the pre-section for a new sample rate.
    void reset(double sr);

    // Block setup from the engine's control values: mThreshold (twice the "Threshold" value),
    // mDcThreshold ("DC Threshold" / 20), the sidechain filter frequency in Hz and the
    // "Time Constant" index.
    void setup(double thresholdControl, double dcThresholdControl, double sidechainFilterHz,
               int timeConstant);

    float process(float x)
    {
        const float g = (preState + x) * preCoef;
        preState = x - preCoef * g;

        float v = std::fabs(g) - dcThreshold * threshold;
        if (!(v > 0.0f))
            v = 0.0f;

        if (v > envelope) {
            envelope = envelope * attack + v * (1.0f - attack);
            if (autoMode)
                autoEnvelope = attack * autoEnvelope + v * (1.0f - attack);
        } else {
            envelope = envelope * release + (1.0f - release) * v;
            if (autoMode)
                autoEnvelope = autoRelease * autoEnvelope + v * (1.0f - autoRelease);
        }

        const float level = autoMode ? envelope * 0.6f + autoEnvelope * 0.4f : envelope;
        return 1.0f / (level / threshold + 1.0f);
    }

    double sampleRate = 44100.0;
    float dcThreshold = 0.0f;
    float threshold = 1.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float autoRelease = 0.0f;
    float envelope = 0.0f;
    float autoEnvelope = 0.0f;
    float preCoef = 0.0f;
    float preState = 0.0f;
    bool autoMode = false;
};
