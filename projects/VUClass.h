#pragma once

#include <cmath>

// Needle ballistics: 99 % of the way to the target in 0.3 s, overshooting a rising input by
// 1.25 % and aiming 1.25 % low on a falling one.
class VUClass {
public:
    static double coefficient(double sampleRate)
    {
        return std::exp(-4.60517018599 / (sampleRate * 0.3));
    }

    double Process(double input, double sampleRate) { return step(input, coefficient(sampleRate)); }

    // One step with the coefficient already computed for the sample rate.
    double step(double input, double k)
    {
        const double a = std::fabs(input);
        const double t = a * kTarget[a > state ? 1 : 0];
        state = k * (state - t) + t;
        return state;
    }

    static constexpr double kTarget[2] = {0.9875, 1.0125};

    double state = 1.0;
};
