/*
 * Derives the feedback coefficient (1 - h) / (1 + h) from the cutoff and clears the filter's
 * history.
 */
#include "DCBlocker.h"

void DCBlocker::reset(double sampleRate)
{
    const double h = static_cast<double>(cutoffHz) * 3.141592653589793 /
                     static_cast<double>(static_cast<float>(sampleRate));
    coef = static_cast<float>((1.0 - h) * (1.0 / (h + 1.0)));
    lastIn = 0.0f;
    lastOut = 0.0f;
}
