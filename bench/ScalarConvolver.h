/*
 * Convolves a mono stream with GOLDEN_IR, stretched to the sample rate, by partitioned
 * overlap-add. prepare must come first: it sizes the buffers and transforms the response one
 * partition at a time. processSample then collects input and, once a block is full,
 * performPartitionedConvo transforms it, multiplies the recent input spectra with the response
 * spectra and leaves the next block of output. The result is therefore one block late.
 */
#pragma once

// The convolution stage written plainly, step by step: arrays of complex structs, one
// element at a time, no layout tricks and no dispatch. The reference that F660CONV's
// output is compared with bit for bit, and the baseline of the benchmark.

#include "GOLDEN_IR.h"

#include <cmath>
#include <utility>
#include <vector>

class ScalarConvolver {
public:
    struct Complex {
        float re, im;
    };

    int blockSize = 0;
    int fftSize = 0;
    int numPartitions = 0;
    std::vector<std::vector<Complex>> irSpectra;
    std::vector<std::vector<Complex>> inputHistory;
    std::vector<float> inputBuffer;
    std::vector<float> outputBuffer;
    std::vector<float> overlapBuffer;
    int bufferIndex = 0;
    int historyHead = 0;

    // Resamples the response by linear interpolation so that it lasts equally long at any rate. At
    // 88200 Hz, r is 0.5 and there are 8192 taps; tap 3 falls at 1.5, halfway between entries 1
    // and 2.
    static std::vector<float> stretchedResponse(float sampleRate)
    {
        const float r = 44100.0f / sampleRate;
        const int length = int(4096.0f / r);
        std::vector<float> taps;
        for (int n = 0; n < length; ++n) {
            const float t = float(n) * r;
            const int k = int(t);
            // Entry 4095 is taken as it is, since interpolating from it would read entry 4096.
            if (k > 4094) {
                taps.push_back(GOLDEN_IR[k]);
            } else {
                const float difference = GOLDEN_IR[k + 1] - GOLDEN_IR[k];
                const float fraction = t - float(k);
                const float product = difference * fraction;
                taps.push_back(product + GOLDEN_IR[k]);
            }
        }
        return taps;
    }

    void prepare(float sampleRate, int newBlockSize)
    {
        const float r = 44100.0f / sampleRate;
        const int length = int(4096.0f / r);
        const int b = newBlockSize;
        // Rounds up so that a partly filled last partition is kept: at 96000 Hz, 8916 taps in
        // blocks of 64 make 140 partitions, the last with 20 taps and 44 zeros.
        const int p = (length + b - 1) / b;

        blockSize = b;
        // A block convolved with a partition spans 2 * b - 1 samples; a shorter transform would
        // wrap its tail onto its start.
        fftSize = 2 * b;
        numPartitions = p;
        irSpectra.assign(p, std::vector<Complex>(fftSize, Complex{0.0f, 0.0f}));
        inputHistory.assign(p, std::vector<Complex>(fftSize, Complex{0.0f, 0.0f}));
        inputBuffer.assign(b, 0.0f);
        outputBuffer.assign(b, 0.0f);
        overlapBuffer.assign(b, 0.0f);
        bufferIndex = 0;
        historyHead = 0;

        for (int partition = 0; partition < p; ++partition) {
            std::vector<Complex> spectrum(fftSize, Complex{0.0f, 0.0f});
            for (int j = 0; j < b; ++j) {
                const int n = partition * b + j;
                if (n >= length)
                    continue;
                // The same arithmetic as in stretchedResponse; the two must change together or
                // their taps differ.
                const float t = float(n) * r;
                const int k = int(t);
                float value;
                if (k > 4094) {
                    value = GOLDEN_IR[k];
                } else {
                    const float difference = GOLDEN_IR[k + 1] - GOLDEN_IR[k];
                    const float fraction = t - float(k);
                    const float product = difference * fraction;
                    value = product + GOLDEN_IR[k];
                }
                spectrum[j].re = value;
            }
            fft(spectrum, false);
            irSpectra[partition] = spectrum;
        }
    }

    float processSample(float x)
    {
        inputBuffer[bufferIndex] = x;
        // Read before the convolution below overwrites the buffer. The first block after prepare
        // comes out as zeros.
        const float y = outputBuffer[bufferIndex];
        bufferIndex++;
        if (bufferIndex >= blockSize) {
            performPartitionedConvo();
            bufferIndex = 0;
        }
        return y;
    }

    void performPartitionedConvo()
    {
        // The head slot holds the oldest spectrum, which is no longer needed, and receives the new
        // one.
        std::vector<Complex>& x = inputHistory[historyHead];
        for (int i = 0; i < fftSize; ++i)
            x[i] = Complex{0.0f, 0.0f};
        for (int j = 0; j < blockSize; ++j)
            x[j].re = inputBuffer[j];
        fft(x, false);

        std::vector<Complex>& y = accumulator;
        y.assign(fftSize, Complex{0.0f, 0.0f});
        for (int k = 0; k < numPartitions; ++k) {
            // Partition k meets the input from k blocks ago. With 4 partitions and the head at 2,
            // k = 0 to 3 picks slots 2, 1, 0 and 3.
            const std::vector<Complex>& s =
                inputHistory[(numPartitions - k + historyHead) % numPartitions];
            const std::vector<Complex>& h = irSpectra[k];
            for (int i = 0; i < fftSize; ++i) {
                const Complex product{s[i].re * h[i].re - s[i].im * h[i].im,
                                      s[i].re * h[i].im + s[i].im * h[i].re};
                y[i].re = y[i].re + product.re;
                y[i].im = y[i].im + product.im;
            }
        }

        fft(y, true);
        // The first half completes the tail saved last time; the second half is saved for the next
        // block.
        for (int j = 0; j < blockSize; ++j) {
            outputBuffer[j] = y[j].re + overlapBuffer[j];
            overlapBuffer[j] = y[blockSize + j].re;
        }
        historyHead = (historyHead + 1) % numPartitions;
    }

    // In-place radix-2 transform; the size must be a power of two, and so must the block size. The
    // forward direction uses the positive angle, which is harmless to the convolution as long as
    // both directions stay opposite.
    static void fft(std::vector<Complex>& data, bool inverse)
    {
        const int n = int(data.size());
        if (n >= 2) {
            int j = 0;
            for (int i = 1; i < n; ++i) {
                int bit = n / 2;
                while (j & bit) {
                    j &= ~bit;
                    bit /= 2;
                }
                j |= bit;
                // Swapping when i < j exchanges each pair once; without the test a second swap
                // would undo the first. For n = 8 the pairs are 1 with 4 and 3 with 6.
                if (i < j)
                    std::swap(data[i], data[j]);
            }
            for (int len = 2; len <= n; len *= 2) {
                double theta = 6.283185307179586 / len;
                if (inverse)
                    theta = -theta;
                const float angle = float(theta);
                const float c = std::cos(angle);
                const float s = std::sin(angle);
                for (int g = 0; g < n; g += len) {
                    Complex w{1.0f, 0.0f};
                    for (int m = 0; m < len / 2; ++m) {
                        const Complex u = data[g + m];
                        const Complex d = data[g + m + len / 2];
                        const Complex v{d.re * w.re - d.im * w.im, d.re * w.im + d.im * w.re};
                        data[g + m] = Complex{u.re + v.re, u.im + v.im};
                        data[g + m + len / 2] = Complex{u.re - v.re, u.im - v.im};
                        // The factor is advanced by repeated multiplication, so rounding builds up
                        // along m. Computing it afresh would change the last bits of the result.
                        w = Complex{w.re * c - w.im * s, w.im * c + w.re * s};
                    }
                }
            }
        }
        // Neither direction scales in the loops, so the inverse divides by n to restore the
        // original level.
        if (inverse) {
            for (Complex& e : data) {
                e.re = e.re / float(n);
                e.im = e.im / float(n);
            }
        }
    }

private:
    // Kept as a member so that its storage is reused from block to block.
    std::vector<Complex> accumulator;
};
