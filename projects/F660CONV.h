#pragma once

#include <cstddef>
#include <vector>

// Uniformly partitioned convolution with GOLDEN_IR, stretched to the sample rate.
// One block of latency; single precision throughout.
//
// Speed: the block's work is dominated by Y[i] += S[i] * H[i] over all partitions (558 at
// 384 kHz), which streams both spectrum banks through the cache once per block. The banks
// are grouped by bins so that a kernel keeps one group's Y in registers while it streams
// that group through every partition, in the defined order. Groups are visited forwards
// and backwards on alternate blocks, so the groups read last, still cached, come first.
// The kernels are compiled for baseline x86-64, AVX2 and AVX-512F (never FMA; clang
// builds have no AVX-512F set, as clang cannot enable it without FMA) and one set is
// chosen at load time. The per-bin arithmetic is exactly the plain complex form on every
// path; see F660CONV_kernels.inc.
//
// Stereo: two instances prepared alike and fed in lockstep can compute their blocks
// together (processSamplePair), streaming the impulse response once for both channels:
// three spectrum streams instead of four. Each channel's result is bit-identical to its
// own performPartitionedConvo().
class F660CONV {
public:
    struct Complex {
        float re, im;
    };

    // 64-byte-aligned floats; sized (and zeroed) only by reset().
    class AlignedFloats {
    public:
        AlignedFloats() = default;
        AlignedFloats(const AlignedFloats&) = delete;
        AlignedFloats& operator=(const AlignedFloats&) = delete;
        ~AlignedFloats();

        void reset(std::size_t count);
        void zero(); // keeps the size
        float* data() { return values; }
        const float* data() const { return values; }
        std::size_t size() const { return count; }

    private:
        float* values = nullptr;
        std::size_t count = 0;
    };

    // A bank of spectra, grouped by bins: for each run of kGroupBins bins, the spectra
    // follow one another, each as kGroupBins real parts then kGroupBins imaginary parts.
    // A kernel streaming one run of bins through all spectra reads contiguous memory.
    class SpectrumBank {
    public:
        static constexpr int kGroupBins = 16;

        void reset(int numSpectra, int paddedBins); // all zeros
        void zero() { storage.zero(); }
        int size() const { return count; }
        int groups() const { return numGroups; }
        float* group(int g) { return storage.data() + std::size_t(g) * groupStride(); }
        const float* group(int g) const { return storage.data() + std::size_t(g) * groupStride(); }
        std::size_t groupStride() const { return std::size_t(count) * kSpectrumStride; }
        Complex at(int slot, int bin) const;
        const float* raw() const { return storage.data(); }
        std::size_t rawSize() const { return storage.size(); }

        static constexpr std::size_t kSpectrumStride = 2 * kGroupBins;

    private:
        AlignedFloats storage;
        int count = 0;
        int numGroups = 0;
    };

    // Instruction sets of the block kernels. Every path gives bit-identical results.
    enum class KernelPath {
        Generic, // baseline x86-64 (SSE2)
        Avx2,
        Avx512,
    };

    int blockSize = 0;
    int fftSize = 0;
    int numPartitions = 0;
    SpectrumBank irSpectra;    // partition p at slot p
    SpectrumBank inputHistory; // ring slot s kept at bank slot numPartitions - 1 - s
    std::vector<float> inputBuffer;
    std::vector<float> outputBuffer;
    std::vector<float> overlapBuffer;
    int bufferIndex = 0;
    int historyHead = 0;

    F660CONV() = default;
    F660CONV(const F660CONV&) = delete;
    F660CONV& operator=(const F660CONV&) = delete;

    // blockSize must be a power of two.
    void prepare(float sampleRate, int blockSize);
    // The state prepare() leaves, without allocating or transforming the response again:
    // input history, buffers and positions back to zero. The output that follows is
    // bit-identical to that of a fresh prepare() at the same rate and block size.
    void clear();
    // Whether prepare() last ran with this rate and block size.
    bool isPreparedFor(float sampleRate, int blockSize) const;
    void performPartitionedConvo();

    // One sample in, one sample out, one block late.
    float processSample(float x)
    {
        inputBuffer[std::size_t(bufferIndex)] = x;
        const float y = outputBuffer[std::size_t(bufferIndex)];
        ++bufferIndex;
        if (bufferIndex >= blockSize) {
            performPartitionedConvo();
            bufferIndex = 0;
        }
        return y;
    }

    // True when the two instances can compute their blocks together: distinct, prepared
    // with the same sample rate and block size (hence equal impulse-response spectra),
    // and at the same history slot.
    static bool canPair(const F660CONV& left, const F660CONV& right);

    // left.performPartitionedConvo() then right.performPartitionedConvo(), in one pass
    // when canPair() holds; the impulse response is then read from left only. Returns
    // whether the pass was shared.
    static bool performPartitionedConvoPair(F660CONV& left, F660CONV& right);

    // processSample() on each channel, with the blocks computed together when both
    // instances are at the same position of the same block size.
    static void processSamplePair(F660CONV& left, F660CONV& right, float xL, float xR, float& yL,
                                  float& yR)
    {
        const int i = left.bufferIndex;
        if (i != right.bufferIndex || left.blockSize != right.blockSize || &left == &right) {
            yL = left.processSample(xL);
            yR = right.processSample(xR);
            return;
        }
        left.inputBuffer[std::size_t(i)] = xL;
        right.inputBuffer[std::size_t(i)] = xR;
        yL = left.outputBuffer[std::size_t(i)];
        yR = right.outputBuffer[std::size_t(i)];
        left.bufferIndex = right.bufferIndex = i + 1;
        if (i + 1 >= left.blockSize) {
            performPartitionedConvoPair(left, right);
            left.bufferIndex = right.bufferIndex = 0;
        }
    }

    // In-place radix-2 transform; data.size() must be a power of two. Forward uses
    // e^(+i 2 pi nk/N), inverse e^(-i 2 pi nk/N) scaled by 1/N.
    static void fft(std::vector<Complex>& data, bool inverse);

    // The stretched impulse response for a sample rate, as prepare() uses it.
    static std::vector<float> stretchedResponse(float sampleRate);

    // Output gain for a sample rate; 0.0 means "not a supported rate".
    static double compensationGain(double sampleRate);

    // Spectrum values by their ring slot (for inspection).
    Complex irSpectrum(int partition, int bin) const { return irSpectra.at(partition, bin); }
    Complex inputSpectrum(int slot, int bin) const
    {
        return inputHistory.at(numPartitions - 1 - slot, bin);
    }

    // Kernel selection: chosen once from the CPU; tests may force a path.
    static std::vector<KernelPath> availablePaths();
    static KernelPath kernelPath();
    static void setKernelPath(KernelPath path); // path must be available
    static const char* kernelPathName(KernelPath path);

private:
    void computeBlocks(F660CONV* right); // right: a partner for which canPair() holds

    float preparedRate = 0.0f;
    bool prepared = false;
    int paddedBins = 0; // fftSize rounded up to whole bin groups
    bool reverseGroups = false;
    std::vector<int> bitReversed;   // source index of each slot after the permutation
    std::vector<int> twiddleOffset; // per stage, offset into the twiddle tables
    AlignedFloats twiddles;         // forward re, forward im, inverse re, inverse im
    AlignedFloats scratch;          // Y (re, im) and a transform buffer (re, im)
};
