#pragma once

// Compensation gain of the colour stage at a sample rate. The six supported rates have fixed
// factors. Any other rate gets a factor that brings the stretched response's gain at the
// reference frequency to 0 dB at 0.1 dB precision, turned into a factor with the engine's
// decibel constant. Runs at reset: it allocates.
double colourCompensationGain(double sampleRate);

// The reference frequency for the computed factor: 1 kHz, or a quarter of the sample rate
// when 1 kHz lies too close to (or above) the Nyquist frequency.
double colourReferenceFrequency(double sampleRate);

// Gain in dB of the impulse response stretched to sampleRate, at frequency hz.
double stretchedResponseGainDb(double sampleRate, double hz);
