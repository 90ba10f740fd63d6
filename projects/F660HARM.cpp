#include "F660HARM.h"

#include <cmath>

const float F660HARM::kCoefficients[11] = {
    0.42844397f,  // K10
    41.619328f,   // K9
    -1.2633328f,  // K8
    -94.16663f,   // K7
    1.150326f,    // K6
    72.873314f,   // K5
    -0.33976302f, // K4
    -22.722977f,  // K3
    0.018826164f, // K2
    3.2449338f,   // K1
    3.62371e-05f, // K0
};

void F660HARM::process(double* buffer, int count, double drive) const
{
    // Samples are independent: the tanh pass and the polynomial pass each run over a run of
    // samples, so the polynomial's dependent chain overlaps across samples (and vectorises).
    // Each sample sees exactly the same operations as when processed alone.
    constexpr int kRun = 64;
    float shaped[kRun];
    for (int start = 0; start < count; start += kRun) {
        const int n = count - start < kRun ? count - start : kRun;
        double* x = buffer + start;

        for (int i = 0; i < n; ++i) {
            const float a = static_cast<float>(x[i] * drive);
            // Odd-symmetric: tanh of the magnitude, sign restored (NaN takes the second branch).
            shaped[i] = a > 0.0f ? std::tanh(a) : -std::tanh(-a);
        }

        for (int i = 0; i < n; ++i) {
            const double c = shaped[i];
            float acc = static_cast<float>(c * static_cast<double>(kCoefficients[0]) +
                                           static_cast<double>(kCoefficients[1]));
            for (int k = 2; k < 11; ++k)
                acc = static_cast<float>(static_cast<double>(acc) * c +
                                         static_cast<double>(kCoefficients[k]));
            x[i] = acc;
        }
    }
}
