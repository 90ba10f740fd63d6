/*
 * Picks the compensation factor: the fixed table first, then one measured from the stretched
 * response, with 0.0 meaning that no factor could be found.
 */
#include "ColourCompensation.h"

#include "F660CONV.h"

#include <cmath>
#include <complex>

double stretchedResponseGainDb(double sampleRate, double hz)
{
    const std::vector<float> taps = F660CONV::stretchedResponse(static_cast<float>(sampleRate));
    const double w = 2.0 * M_PI * hz / sampleRate;
    std::complex<double> sum = 0.0;
    // Evaluates the DFT at just one frequency.
    for (size_t n = 0; n < taps.size(); ++n)
        sum += static_cast<double>(taps[n]) * std::polar(1.0, -w * static_cast<double>(n));
    return 20.0 * std::log10(std::abs(sum));
}

double colourReferenceFrequency(double sampleRate)
{
    return sampleRate > 4000.0 ? 1000.0 : sampleRate * 0.25;
}

double colourCompensationGain(double sampleRate)
{
    const double fixed = F660CONV::compensationGain(sampleRate);
    if (fixed != 0.0)
        return fixed;
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return 0.0;

    const double gainDb = stretchedResponseGainDb(sampleRate, colourReferenceFrequency(sampleRate));
    // A response without taps sums to zero, which gives minus infinity dB.
    if (!std::isfinite(gainDb))
        return 0.0;
    // A gain of 2.53 dB becomes -2.5 dB, a factor of about 0.75.
    const double compensationDb = -std::round(gainDb * 10.0) / 10.0;
    return std::exp(compensationDb * 0.1151292546497);
}
