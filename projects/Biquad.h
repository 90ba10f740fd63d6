/*
 * Holds the filter's parameters, coefficients and two state values, and filters one sample per
 * process() call. A default-constructed object passes samples through unchanged until a setter
 * runs calcBiquad().
 */
#pragma once

// Second-order section with double-precision state and single-precision samples.
class Biquad {
public:
    enum Type : int {
        kLowpass = 0,
        kHighpass = 1,
        kBandpass = 2,
        kNotch = 3,
        kPeak = 4,
        kLowshelf = 5,
        kHighshelf = 6,
    };

    Biquad() = default;
    Biquad(int type, double Fc, double Q, double peakGainDB);

    void setBiquad(int type, double Fc, double Q, double peakGainDB);
    void setType(int type);
    void setQ(double Q);
    void setFc(double Fc);
    void setPeakGain(double peakGainDB);
    void calcBiquad();

    float process(float in)
    {
        const double x = in;
        const double out = x * a0 + z1;
        // z1 takes in the old z2, so it must be updated first; both feed back the unrounded
        // double.
        z1 = (x * a1 + z2) - b1 * out;
        z2 = x * a2 - b2 * out;
        return static_cast<float>(out);
    }

    int type = 0;
    double a0 = 1.0, a1 = 0.0, a2 = 0.0;
    double b1 = 0.0, b2 = 0.0;
    double Fc = 0.5;
    double Q = 0.707;
    double peakGain = 0.0;
    double z1 = 0.0, z2 = 0.0;
};
