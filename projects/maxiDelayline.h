#pragma once

// Fixed-capacity delay line; the engine uses 64 of its slots.
class maxiDelayline {
public:
    static constexpr int kCapacity = 44100;

    double dl(double input, int size)
    {
        if (phase >= size)
            phase = 0;
        output = memory[phase];
        memory[phase] = input;
        ++phase;
        return output;
    }

    // Rewinds to slot 0; the memory keeps its contents.
    void reset()
    {
        phase = 0;
        output = 0.0;
    }

    int phase = 0;
    double output = 0.0;
    double memory[kCapacity] = {};
};
