#include "F660HARM.h"

#include <cmath>

const float F660HARM::kCoefficients[11] = {
    0.42844397f,   // K10
    41.619328f,    // K9
    -1.2633328f,   // K8
    -94.16663f,    // K7
    1.150326f,     // K6
    72.873314f,    // K5
    -0.33976302f,  // K4
    -22.722977f,   // K3
    0.018826164f,  // K2
    3.2449338f,    // K1
    3.62371e-05f,  // K0
};

void F660HARM::process(double* buffer, int count, double drive) const
{
    for (int i = 0; i < count; ++i) {
        const float a = static_cast<float>(buffer[i] * drive);
        // Odd-symmetric: tanh of the magnitude, sign restored (NaN takes the second branch).
        const float s = a > 0.0f ? std::tanh(a) : -std::tanh(-a);
        const double c = s;

        float acc = static_cast<float>(c * static_cast<double>(kCoefficients[0])
                                       + static_cast<double>(kCoefficients[1]));
        for (int n = 2; n < 11; ++n)
            acc = static_cast<float>(static_cast<double>(acc) * c
                                     + static_cast<double>(kCoefficients[n]));
        buffer[i] = acc;
    }
}
