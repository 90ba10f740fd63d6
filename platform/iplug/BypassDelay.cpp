/*
 * Delays each channel by a fixed number of samples, using one ring buffer per channel laid end to
 * end in a single block. Resize must set the channel count and length before Process has any lines
 * to run; Clear silences them without reallocating.
 */
#include "BypassDelay.h"

#include <algorithm>

namespace iplug {

void BypassDelay::Resize(int nChannels, int length)
{
    mNChannels = std::max(nChannels, 0);
    mLength = std::max(length, 0);
    mMemory.assign(static_cast<size_t>(mNChannels) * static_cast<size_t>(mLength), 0.0);
    mPositions.assign(static_cast<size_t>(mNChannels), 0);
}

void BypassDelay::Clear()
{
    std::fill(mMemory.begin(), mMemory.end(), 0.0);
    std::fill(mPositions.begin(), mPositions.end(), 0);
}

void BypassDelay::Process(double* const* inputs, double* const* outputs, int nChans, int nFrames)
{
    // Channels without a line are skipped, and their outputs stay unwritten.
    nChans = std::min(nChans, mNChannels);
    for (int k = 0; k < nChans; ++k) {
        const double* in = inputs[k];
        double* out = outputs[k];
        if (mLength == 0) {
            if (in != out)
                std::copy(in, in + std::max(nFrames, 0), out);
            continue;
        }

        double* line = mMemory.data() + static_cast<size_t>(k) * static_cast<size_t>(mLength);
        int pos = mPositions[k];
        // The slot is read before it is overwritten, so a sample returns after exactly mLength
        // feeds: with length 3, inputs a, b, c, d give 0, 0, 0, a. Holding the input in x first
        // lets in and out be the same buffer.
        for (int i = 0; i < nFrames; ++i) {
            const double x = in[i];
            out[i] = line[pos];
            line[pos] = x;
            if (++pos == mLength)
                pos = 0;
        }
        mPositions[k] = pos;
    }
}

} // namespace iplug
