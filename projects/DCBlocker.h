#pragma once

// First-order DC blocker, H(z) = (1 - z^-1) / (1 - R z^-1), single precision.
class DCBlocker {
public:
    void reset(double sampleRate);

    float process(float x)
    {
        const float y = coef * lastOut + (x - lastIn);
        lastIn = x;
        lastOut = y;
        return y;
    }

    float cutoffHz = 5.0f;
    float coef = 0.999f;
    float lastIn = 0.0f;
    float lastOut = 0.0f;
};
