#pragma once

// Memoryless waveshaper: single-precision tanh of the driven sample, then a degree-10
// polynomial evaluated by Horner's rule with a single-precision accumulator.
class F660HARM {
public:
    void process(double* buffer, int count, double drive) const;

    // Coefficients K10 .. K0, highest power first.
    static const float kCoefficients[11];
};
