/*
 * Convolves a stream with a long impulse response, block by block in the frequency domain.
 * prepare() stretches the response to the sample rate, cuts it into partitions of one block and
 * stores their spectra. After that each full input block goes through computeBlocks(), which
 * transforms it, puts its spectrum into the history ring, sums the products with the partition
 * spectra and transforms back into the output buffer. The heavy loops come from a shared include,
 * once per instruction set, and are reached through a table chosen by activePath. prepare() has to
 * run before samples are processed.
 */
#include "F660CONV.h"

#include "GOLDEN_IR.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Everything a block kernel needs besides the spectra.
struct BlockPlan {
    int blockSize;
    int fftSize;
    int paddedBins;
    int numPartitions;
    std::size_t groupStride; // floats from one bin group of a bank to the next
    const int* bitReversed;
    const float* forwardRe;
    const float* forwardIm;
    const float* inverseRe;
    const float* inverseIm;
    const int* twiddleOffset;
};

// The two accumulators of a pair of channels.
struct PairOutput {
    float* leftRe;
    float* leftIm;
    float* rightRe;
    float* rightIm;
};

// The block kernels for one instruction set. computeBlocks() calls them in a fixed order:
// forwardInput fills the transform buffer, an accumulate function leaves the sums in yRe and yIm,
// and inverseOutput turns those into samples.
struct Kernels {
    void (*forwardInput)(const float* input, float* re, float* im, const BlockPlan& plan);
    void (*accumulate)(const float* ir, const float* history, const BlockPlan& plan, int newest,
                       bool reverseGroups, float* yRe, float* yIm);
    void (*accumulatePair)(const float* ir, const float* left, const float* right,
                           const BlockPlan& plan, int newest, bool reverseGroups,
                           const PairOutput& y);
    void (*inverseOutput)(const float* yRe, const float* yIm, float* re, float* im,
                          const BlockPlan& plan, float* output, float* overlap);
};

constexpr int kGroupBins = F660CONV::SpectrumBank::kGroupBins;
constexpr std::size_t kSpectrumStride = F660CONV::SpectrumBank::kSpectrumStride;

// Spectra are padded to whole bin groups.
constexpr int kBinAlignment = kGroupBins;

// Twiddle tables hold at least this many entries per stage, so a small stage can load
// one full vector of the repeating pattern w[j % h].
constexpr int kMinTwiddleRun = 16;

namespace generic_kernels {
// The include takes its vector width in floats from this macro, and the namespace around it keeps
// the builds of the same function names apart.
#define TOVRANE_LANES 4
// An empty asm statement that reads and writes v in a vector register: the compiler has to hold
// the value there at this point and can't assume that it is unchanged.
#define TOVRANE_KEEP(v) asm("" : "+x"(v))
constexpr int kPassGroups = 1;
constexpr int kPairVectors = 2; // half a group: a whole one would spill the accumulators
#include "F660CONV_kernels.inc"
#undef TOVRANE_LANES
#undef TOVRANE_KEEP
} // namespace generic_kernels

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2_kernels {
#define TOVRANE_LANES 8
#define TOVRANE_KEEP(v) asm("" : "+x"(v))
constexpr int kPassGroups = 2;
constexpr int kPairVectors = 2; // one group
#include "F660CONV_kernels.inc"
#undef TOVRANE_LANES
#undef TOVRANE_KEEP
} // namespace avx2_kernels
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Clang's avx512f implies its fma feature (the two cannot be separated), so clang builds
// leave this path out rather than enable FMA.
#if defined(__clang__)
#define TOVRANE_AVX512_KERNELS 0
#else
#define TOVRANE_AVX512_KERNELS 1
#pragma GCC push_options
#pragma GCC target("avx512f")
namespace avx512_kernels {
#define TOVRANE_LANES 16
#define TOVRANE_KEEP(v) asm("" : "+v"(v))
constexpr int kPassGroups = 1;
constexpr int kPairVectors = 1; // one group; measured faster than two
#include "F660CONV_kernels.inc"
#undef TOVRANE_LANES
#undef TOVRANE_KEEP
} // namespace avx512_kernels
#pragma GCC pop_options
#endif

bool pathSupported(F660CONV::KernelPath path)
{
    // Sets up the CPU data that the queries below read; this function first runs while activePath
    // is initialised, before main().
    __builtin_cpu_init();
    switch (path) {
    case F660CONV::KernelPath::Generic:
        return true;
    case F660CONV::KernelPath::Avx2:
        return __builtin_cpu_supports("avx2");
    case F660CONV::KernelPath::Avx512:
        return TOVRANE_AVX512_KERNELS && __builtin_cpu_supports("avx512f");
    }
    return false;
}

F660CONV::KernelPath bestPath()
{
    if (pathSupported(F660CONV::KernelPath::Avx512))
        return F660CONV::KernelPath::Avx512;
    if (pathSupported(F660CONV::KernelPath::Avx2))
        return F660CONV::KernelPath::Avx2;
    return F660CONV::KernelPath::Generic;
}

// Returns a table for any path: one that was left out of the build falls back to the generic set.
const Kernels* kernelsFor(F660CONV::KernelPath path)
{
    switch (path) {
    case F660CONV::KernelPath::Avx2:
        return &avx2_kernels::kernels;
    case F660CONV::KernelPath::Avx512:
#if TOVRANE_AVX512_KERNELS
        return &avx512_kernels::kernels;
#else
        break;
#endif
    case F660CONV::KernelPath::Generic:
        break;
    }
    return &generic_kernels::kernels;
}

// Read once per block on the audio thread.
std::atomic<F660CONV::KernelPath> activePath{bestPath()};
// A lock inside the atomic could stall the audio thread, so the build stops if there would be one.
static_assert(std::atomic<F660CONV::KernelPath>::is_always_lock_free);

} // namespace

F660CONV::AlignedFloats::~AlignedFloats()
{
    std::free(values);
}

void F660CONV::AlignedFloats::reset(std::size_t newCount)
{
    // Pointer and count are cleared right after the free, so a failed allocation leaves an empty
    // object and the destructor doesn't free the old block twice.
    std::free(values);
    values = nullptr;
    count = 0;
    if (newCount == 0)
        return;
    // aligned_alloc wants a size that is a multiple of the alignment: 20 floats take 80 bytes,
    // rounded up to 128.
    const std::size_t bytes = (newCount * sizeof(float) + 63) / 64 * 64;
    values = static_cast<float*>(std::aligned_alloc(64, bytes));
    if (values == nullptr)
        throw std::bad_alloc();
    std::memset(values, 0, bytes);
    count = newCount;
}

void F660CONV::AlignedFloats::zero()
{
    if (values != nullptr)
        std::memset(values, 0, count * sizeof(float));
}

void F660CONV::SpectrumBank::reset(int numSpectra, int paddedBins)
{
    count = numSpectra;
    // paddedBins has to be a multiple of kGroupBins, or the remainder would be cut off. count must
    // be set before groupStride() is used below: 3 spectra of 32 bins make 2 groups of 96 floats.
    numGroups = paddedBins / kGroupBins;
    storage.reset(std::size_t(numGroups) * groupStride());
}

F660CONV::Complex F660CONV::SpectrumBank::at(int slot, int bin) const
{
    // Bin 21 lies in group 1 at offset 5, so its real part is at 5 and its imaginary part at 21
    // within that group's piece of the slot.
    const float* spectrum = group(bin / kGroupBins) + std::size_t(slot) * kSpectrumStride;
    return Complex{spectrum[bin % kGroupBins], spectrum[kGroupBins + bin % kGroupBins]};
}

namespace {

// Splits one contiguous spectrum into runs of kGroupBins and spreads them over the groups; re and
// im must each hold the bank's padded bin count.
void storeSpectrum(F660CONV::SpectrumBank& bank, int slot, const float* re, const float* im)
{
    for (int g = 0; g < bank.groups(); ++g) {
        float* spectrum = bank.group(g) + std::size_t(slot) * kSpectrumStride;
        std::memcpy(spectrum, re + g * kGroupBins, kGroupBins * sizeof(float));
        std::memcpy(spectrum + kGroupBins, im + g * kGroupBins, kGroupBins * sizeof(float));
    }
}

// Puts the entries (a power of two of them) into bit-reversed order, by pairwise swaps.
template <typename T>
void bitReverseOrder(std::vector<T>& data)
{
    const int n = int(data.size());
    for (int i = 1, j = 0; i < n; ++i) {
        // j counts in bit-reversed order, with the carry running from the top bit down. For 8
        // entries, i = 1, 2, 3, 4 gives j = 4, 2, 6, 1.
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j &= ~bit;
        j |= bit;
        // Each pair comes up twice, as (1, 4) and as (4, 1); swapping both times would undo it.
        if (i < j)
            std::swap(data[std::size_t(i)], data[std::size_t(j)]);
    }
}

} // namespace

void F660CONV::prepare(float sampleRate, int newBlockSize)
{
    // Unprepared until the end: an allocation that throws leaves no half-prepared match.
    prepared = false;
    const std::vector<float> taps = stretchedResponse(sampleRate);
    const int length = int(taps.size());
    const int b = newBlockSize;
    // Rounds up, so a last partial block gets a partition: 35665 taps at 384 kHz in blocks of 64
    // give 558.
    const int p = (length + b - 1) / b;

    blockSize = b;
    // A block and a partition of b samples each convolve to 2b - 1 samples, which fit in 2b
    // without wrapping round.
    fftSize = 2 * b;
    numPartitions = p;
    preparedRate = sampleRate;
    // A block size of 4 needs 8 bins and gets 16.
    paddedBins = (fftSize + kBinAlignment - 1) / kBinAlignment * kBinAlignment;
    irSpectra.reset(p, paddedBins);
    inputHistory.reset(p, paddedBins);
    inputBuffer.assign(std::size_t(b), 0.0f);
    outputBuffer.assign(std::size_t(b), 0.0f);
    overlapBuffer.assign(std::size_t(b), 0.0f);
    bufferIndex = 0;
    historyHead = 0;
    reverseGroups = false;
    scratch.reset(4 * std::size_t(paddedBins));

    // The bit-reversal permutation, found by running the swaps on slot numbers.
    const int n = fftSize;
    bitReversed.resize(std::size_t(n));
    for (int i = 0; i < n; ++i)
        bitReversed[std::size_t(i)] = i;
    bitReverseOrder(bitReversed);

    // Twiddles per stage, from the same recurrence the transform runs in every group
    // (each group restarts it at (1, 0), so the values repeat from group to group).
    twiddleOffset.clear();
    int total = 0;
    for (int h = 1; h < n; h *= 2) {
        twiddleOffset.push_back(total);
        // For n = 64 the stages start at 0, 16, 32, 48, 64 and 80, and total ends at 112: just the
        // last stage is longer than the minimum run.
        total += std::max(h, kMinTwiddleRun);
    }
    twiddles.reset(4 * std::size_t(total));
    for (int direction = 0; direction < 2; ++direction) {
        float* wRe = twiddles.data() + std::size_t(2 * direction) * std::size_t(total);
        float* wIm = wRe + total;
        int stage = 0;
        for (int h = 1; h < n; h *= 2, ++stage) {
            double theta = 6.283185307179586 / double(2 * h);
            if (direction == 1)
                theta = -theta;
            const float angle = float(theta);
            const float c = std::cos(angle);
            const float s = std::sin(angle);
            float* runRe = wRe + twiddleOffset[std::size_t(stage)];
            float* runIm = wIm + twiddleOffset[std::size_t(stage)];
            Complex w{1.0f, 0.0f};
            for (int m = 0; m < h; ++m) {
                runRe[m] = w.re;
                runIm[m] = w.im;
                w = Complex{w.re * c - w.im * s, w.im * c + w.re * s};
            }
            // For h = 2 this stores w0, w1, w0, w1 and so on up to 16 entries.
            for (int m = h; m < kMinTwiddleRun; ++m) {
                runRe[m] = runRe[m % h];
                runIm[m] = runIm[m % h];
            }
        }
    }

    std::vector<float> re(std::size_t(paddedBins), 0.0f), im(std::size_t(paddedBins), 0.0f);
    std::vector<Complex> partition(static_cast<std::size_t>(n));
    for (int k = 0; k < p; ++k) {
        // Taps go into the first half and the second half stays zero. The clearing is repeated
        // because fft() works in place.
        std::fill(partition.begin(), partition.end(), Complex{0.0f, 0.0f});
        for (int j = 0; j < b; ++j) {
            const int tap = k * b + j;
            if (tap < length)
                partition[std::size_t(j)].re = taps[std::size_t(tap)];
        }
        fft(partition, false);
        for (int i = 0; i < n; ++i) {
            re[std::size_t(i)] = partition[std::size_t(i)].re;
            im[std::size_t(i)] = partition[std::size_t(i)].im;
        }
        storeSpectrum(irSpectra, k, re.data(), im.data());
    }
    prepared = true;
}

// Keeps the impulse-response spectra and the twiddles, which don't depend on the signal. On an
// instance that was never prepared there is nothing to zero.
void F660CONV::clear()
{
    inputHistory.zero();
    scratch.zero();
    std::fill(inputBuffer.begin(), inputBuffer.end(), 0.0f);
    std::fill(outputBuffer.begin(), outputBuffer.end(), 0.0f);
    std::fill(overlapBuffer.begin(), overlapBuffer.end(), 0.0f);
    bufferIndex = 0;
    historyHead = 0;
    reverseGroups = false;
}

bool F660CONV::isPreparedFor(float sampleRate, int newBlockSize) const
{
    // Comparing bits makes a NaN rate equal to itself, so it doesn't count as a change; it also
    // tells 0.0 from -0.0.
    return prepared && blockSize == newBlockSize &&
           std::bit_cast<std::uint32_t>(preparedRate) == std::bit_cast<std::uint32_t>(sampleRate);
}

void F660CONV::performPartitionedConvo()
{
    // A rate that yields no taps gives silence; computeBlocks() would take a remainder by zero.
    if (numPartitions == 0) {
        std::fill(outputBuffer.begin(), outputBuffer.end(), 0.0f);
        return;
    }
    computeBlocks(nullptr);
}

bool F660CONV::canPair(const F660CONV& left, const F660CONV& right)
{
    // The history heads must agree because computeBlocks() uses one newest slot for both banks.
    return &left != &right && left.numPartitions > 0 && left.numPartitions == right.numPartitions &&
           left.blockSize == right.blockSize &&
           std::bit_cast<std::uint32_t>(left.preparedRate) ==
               std::bit_cast<std::uint32_t>(right.preparedRate) &&
           left.historyHead == right.historyHead;
}

bool F660CONV::performPartitionedConvoPair(F660CONV& left, F660CONV& right)
{
    if (!canPair(left, right)) {
        left.performPartitionedConvo();
        right.performPartitionedConvo();
        return false;
    }
    left.computeBlocks(&right);
    return true;
}

// This instance's block, and with a partner prepared the same way, the partner's block
// too, in one pass over this instance's impulse-response spectra (equal to the partner's).
void F660CONV::computeBlocks(F660CONV* right)
{
    const std::size_t total = twiddles.size() / 4;
    const float* tables = twiddles.data();
    const BlockPlan plan{
        blockSize,           fftSize, paddedBins,     numPartitions,      irSpectra.groupStride(),
        bitReversed.data(),  tables,  tables + total, tables + 2 * total, tables + 3 * total,
        twiddleOffset.data()};
    // Loaded once, so a whole block runs on one kernel set even if setKernelPath() is called
    // meanwhile.
    const Kernels& kernels = *kernelsFor(activePath.load(std::memory_order_relaxed));
    float* yRe = scratch.data();
    float* yIm = yRe + paddedBins;
    float* workRe = yIm + paddedBins;
    float* workIm = workRe + paddedBins;

    // The ring runs backwards through the bank, so older spectra follow the newest one.
    const int newest = numPartitions - 1 - historyHead;
    kernels.forwardInput(inputBuffer.data(), workRe, workIm, plan);
    // Must come before the accumulation, as the first partition multiplies the block just read.
    // With 8 partitions and historyHead 0 the spectrum goes to slot 7 and the next one to slot 6,
    // so the spectrum from p blocks ago lies p slots further on, wrapping round.
    storeSpectrum(inputHistory, newest, workRe, workIm);
    if (right == nullptr) {
        kernels.accumulate(irSpectra.raw(), inputHistory.raw(), plan, newest, reverseGroups, yRe,
                           yIm);
    } else {
        float* rightYRe = right->scratch.data();
        float* rightYIm = rightYRe + paddedBins;
        float* rightWorkRe = rightYIm + paddedBins;
        float* rightWorkIm = rightWorkRe + paddedBins;
        kernels.forwardInput(right->inputBuffer.data(), rightWorkRe, rightWorkIm, plan);
        storeSpectrum(right->inputHistory, newest, rightWorkRe, rightWorkIm);
        kernels.accumulatePair(irSpectra.raw(), inputHistory.raw(), right->inputHistory.raw(), plan,
                               newest, reverseGroups, PairOutput{yRe, yIm, rightYRe, rightYIm});
        kernels.inverseOutput(rightYRe, rightYIm, rightWorkRe, rightWorkIm, plan,
                              right->outputBuffer.data(), right->overlapBuffer.data());
        // The partner's state moves on here, because its own computeBlocks() isn't called for this
        // block.
        right->reverseGroups = !right->reverseGroups;
        right->historyHead = (right->historyHead + 1) % numPartitions;
    }
    kernels.inverseOutput(yRe, yIm, workRe, workIm, plan, outputBuffer.data(),
                          overlapBuffer.data());

    // Alternate the order of the bin groups, so the groups read last (still in cache)
    // are read first in the next block.
    reverseGroups = !reverseGroups;
    historyHead = (historyHead + 1) % numPartitions;
}

void F660CONV::fft(std::vector<Complex>& data, bool inverse)
{
    const int n = int(data.size());
    if (n >= 2) {
        bitReverseOrder(data);
        for (int len = 2; len <= n; len <<= 1) {
            double theta = 6.283185307179586 / double(len);
            if (inverse)
                theta = -theta;
            const float angle = float(theta);
            const float c = std::cos(angle);
            const float s = std::sin(angle);
            const int half = len / 2;
            for (int g = 0; g < n; g += len) {
                Complex w{1.0f, 0.0f};
                for (int m = 0; m < half; ++m) {
                    Complex& top = data[std::size_t(g + m)];
                    Complex& bottom = data[std::size_t(g + m + half)];
                    // Both inputs are taken before top and bottom are overwritten.
                    const Complex u = top;
                    const Complex v{bottom.re * w.re - bottom.im * w.im,
                                    bottom.re * w.im + bottom.im * w.re};
                    top = Complex{u.re + v.re, u.im + v.im};
                    bottom = Complex{u.re - v.re, u.im - v.im};
                    // Turns w by one step. prepare() builds the kernels' tables with the same
                    // float expression, so both have to change together, or input and
                    // impulse-response spectra would use slightly different twiddles.
                    w = Complex{w.re * c - w.im * s, w.im * c + w.re * s};
                }
            }
        }
    }
    if (inverse) {
        // Makes forward then inverse return the input: {1, 1} becomes {2, 0}, then {2, 2}, and
        // dividing by 2 gives {1, 1}.
        const float scale = float(n);
        for (Complex& x : data) {
            x.re /= scale;
            x.im /= scale;
        }
    }
}

std::vector<float> F660CONV::stretchedResponse(float sampleRate)
{
    // A higher rate gives a smaller step and more taps: 88200 gives 0.5 and 8192 taps.
    const float ratio = 44100.0f / sampleRate;
    const float lengthF = 4096.0f / ratio;
    // NaN, negative and absurdly high rates give no taps rather than an invalid length.
    const int length = (lengthF >= 0.0f && lengthF < 2147483648.0f) ? int(lengthF) : 0;
    std::vector<float> taps(std::size_t(length), 0.0f);
    for (int n = 0; n < length; ++n) {
        const float t = float(n) * ratio;
        // For n = 3 at 88200, t is 1.5, so the tap lies halfway between entries 1 and 2.
        const int k = int(t);
        // The last entry has no right-hand neighbour to interpolate towards, so it is held.
        if (k > kGoldenIrLength - 2)
            taps[std::size_t(n)] = GOLDEN_IR[std::min(k, kGoldenIrLength - 1)];
        else
            taps[std::size_t(n)] =
                (GOLDEN_IR[k + 1] - GOLDEN_IR[k]) * (t - float(k)) + GOLDEN_IR[k];
    }
    return taps;
}

double F660CONV::compensationGain(double sampleRate)
{
    static constexpr std::pair<double, double> kGains[] = {
        {44100.0, 0.7498942093324601},   {48000.0, 0.6998419960022785},
        {88200.0, 0.4623810213992674},   {96000.0, 0.42657951880159983},
        {192000.0, 0.23988329190195584}, {384000.0, 0.1273503081016714},
    };
    for (const auto& [rate, gain] : kGains) {
        // The comparison is exact: 44100.5 gets 0.0, and colourCompensationGain() then measures a
        // factor instead.
        if (sampleRate == rate)
            return gain;
    }
    return 0.0; // not a supported rate
}

std::vector<F660CONV::KernelPath> F660CONV::availablePaths()
{
    std::vector<KernelPath> paths;
    for (KernelPath path : {KernelPath::Generic, KernelPath::Avx2, KernelPath::Avx512}) {
        if (pathSupported(path))
            paths.push_back(path);
    }
    return paths;
}

F660CONV::KernelPath F660CONV::kernelPath()
{
    return activePath.load(std::memory_order_relaxed);
}

void F660CONV::setKernelPath(KernelPath path)
{
    // A path the CPU lacks is ignored, as its kernels would stop on an illegal instruction. A
    // change takes effect from the next block.
    if (pathSupported(path))
        activePath.store(path, std::memory_order_relaxed);
}

const char* F660CONV::kernelPathName(KernelPath path)
{
    switch (path) {
    case KernelPath::Generic:
        return "Generic";
    case KernelPath::Avx2:
        return "Avx2";
    case KernelPath::Avx512:
        return "Avx512";
    }
    // Reached by a value outside the enum.
    return "?";
}
