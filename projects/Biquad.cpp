/*
 * Turns a filter type, a cutoff given as a fraction of the sample rate, a Q and a gain in dB into
 * the five coefficients that process() runs on. The constructor and the setters store their values
 * and then call calcBiquad(), which rebuilds the set from the stored fields. The setters leave z1
 * and z2 alone, so a running filter keeps its history when a parameter changes.
 */
#include "Biquad.h"

#include <cmath>

Biquad::Biquad(int type_, double Fc_, double Q_, double peakGainDB)
{
    setBiquad(type_, Fc_, Q_, peakGainDB);
    z1 = 0.0;
    z2 = 0.0;
}

void Biquad::setBiquad(int type_, double Fc_, double Q_, double peakGainDB)
{
    type = type_;
    Q = Q_;
    Fc = Fc_;
    peakGain = peakGainDB;
    calcBiquad();
}

void Biquad::setType(int type_)
{
    type = type_;
    calcBiquad();
}

void Biquad::setQ(double Q_)
{
    Q = Q_;
    calcBiquad();
}

void Biquad::setFc(double Fc_)
{
    Fc = Fc_;
    calcBiquad();
}

void Biquad::setPeakGain(double peakGainDB)
{
    peakGain = peakGainDB;
    calcBiquad();
}

void Biquad::calcBiquad()
{
    // V is a linear gain of at least 1, as the sign is dropped here and handled by the branches
    // below: +6 dB and -6 dB both give about 1.995.
    const double V = std::pow(10.0, std::fabs(peakGain) / 20.0);
    // Prewarps the cutoff for the bilinear transform: Fc = 0.25 gives K = 1, and K grows steeply
    // as Fc nears 0.5.
    const double K = std::tan(Fc * 3.141592653589793);
    const double KK = K * K;
    const double KQ = K / Q;
    const double VKQ = V / Q * K;
    double norm;

    switch (type) {
    case kLowpass:
        // With K = 1 and Q = 0.707, norm is 0.293, so a0 = 0.293, a1 = 0.586, b1 = 0 and b2 =
        // 0.172; the gain at DC is 1.172 / 1.172 = 1.
        norm = 1.0 / (1.0 + KQ + KK);
        a0 = KK * norm;
        a1 = 2.0 * a0;
        a2 = a0;
        b1 = 2.0 * (KK - 1.0) * norm;
        b2 = (1.0 - KQ + KK) * norm;
        break;

    case kHighpass:
        norm = 1.0 / (1.0 + KQ + KK);
        a0 = norm;
        a1 = -2.0 * a0;
        a2 = a0;
        b1 = 2.0 * (KK - 1.0) * norm;
        b2 = (1.0 - KQ + KK) * norm;
        break;

    case kBandpass:
        norm = 1.0 / (1.0 + KQ + KK);
        a0 = KQ * norm;
        a1 = 0.0;
        a2 = -a0;
        b1 = 2.0 * (KK - 1.0) * norm;
        b2 = (1.0 - KQ + KK) * norm;
        break;

    case kNotch:
        norm = 1.0 / (1.0 + KQ + KK);
        a0 = (1.0 + KK) * norm;
        a1 = 2.0 * (KK - 1.0) * norm;
        a2 = a0;
        b1 = a1;
        b2 = (1.0 - KQ + KK) * norm;
        break;

    case kPeak:
        if (peakGain >= 0.0) {
            norm = 1.0 / (1.0 + KQ + KK);
            a0 = (1.0 + VKQ + KK) * norm;
            a1 = 2.0 * (KK - 1.0) * norm;
            a2 = (1.0 - VKQ + KK) * norm;
            b1 = a1;
            b2 = (1.0 - KQ + KK) * norm;
        } else {
            // A cut swaps the numerator and denominator of the boost, so equal boost and cut undo
            // each other.
            norm = 1.0 / (1.0 + VKQ + KK);
            a0 = (1.0 + KQ + KK) * norm;
            a1 = 2.0 * (KK - 1.0) * norm;
            a2 = (1.0 - KQ + KK) * norm;
            b1 = a1;
            b2 = (1.0 - VKQ + KK) * norm;
        }
        break;

    case kLowshelf:
        // At DC the boost works out to 4 * V * KK / (4 * KK) = V.
        if (peakGain >= 0.0) {
            norm = 1.0 / (1.0 + KQ + KK);
            a0 = (1.0 + VKQ + V * KK) * norm;
            a1 = 2.0 * (V * KK - 1.0) * norm;
            a2 = (1.0 - VKQ + V * KK) * norm;
            b1 = 2.0 * (KK - 1.0) * norm;
            b2 = (1.0 - KQ + KK) * norm;
        } else {
            norm = 1.0 / (1.0 + VKQ + V * KK);
            a0 = (1.0 + KQ + KK) * norm;
            a1 = 2.0 * (KK - 1.0) * norm;
            a2 = (1.0 - KQ + KK) * norm;
            b1 = 2.0 * (V * KK - 1.0) * norm;
            b2 = (1.0 - VKQ + V * KK) * norm;
        }
        break;

    case kHighshelf:
        if (peakGain >= 0.0) {
            norm = 1.0 / (1.0 + KQ + KK);
            a0 = (V + VKQ + KK) * norm;
            a1 = 2.0 * (KK - V) * norm;
            a2 = (V - VKQ + KK) * norm;
            b1 = 2.0 * (KK - 1.0) * norm;
            b2 = (1.0 - KQ + KK) * norm;
        } else {
            norm = 1.0 / (V + VKQ + KK);
            a0 = (1.0 + KQ + KK) * norm;
            a1 = 2.0 * (KK - 1.0) * norm;
            a2 = (1.0 - KQ + KK) * norm;
            b1 = 2.0 * (KK - V) * norm;
            b2 = (V - VKQ + KK) * norm;
        }
        break;

    default:
        // An unknown type keeps the previous coefficients.
        break;
    }
}
