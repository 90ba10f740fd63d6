#pragma once

// The host-bypass delay line: while the host bypasses the plug-in, each output channel
// carries its input channel delayed by the latency. It is fed only while bypassed.

#include <vector>

namespace iplug {

class BypassDelay {
public:
    // Allocates zero-filled lines; called outside the audio thread.
    void Resize(int nChannels, int length);

    // For channel k < nChans: outputs[k][i] receives the sample that entered line k `length`
    // feeds earlier, and inputs[k][i] enters the line. Inputs and outputs may be the same.
    void Process(double* const* inputs, double* const* outputs, int nChans, int nFrames);

    void Clear();

    int NChannels() const { return mNChannels; }
    int Length() const { return mLength; }

private:
    int mNChannels = 0;
    int mLength = 0;
    std::vector<double> mMemory; // mNChannels lines of mLength samples
    std::vector<int> mPositions; // next read and write slot of each line
};

} // namespace iplug
