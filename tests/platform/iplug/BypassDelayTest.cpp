/*
 * Checks a multichannel delay line, then the channel storage and buffer routing of a processor
 * built from a configuration string. Each delay test sizes a fresh delay with Resize, channels
 * first and samples second, before calling Process. Ramp inputs let an output value tell which
 * input sample it came from. The processor test is one sequence on a single object, so later
 * expectations rest on connections and scratch contents left by earlier steps.
 */
#include "BypassDelay.h"
#include "IPlugProcessor.h"

#include <gtest/gtest.h>

#include <vector>

using iplug::BypassDelay;

namespace {

// Feeds `total` samples of a ramp (1, 2, 3, ...) through channel 0 in blocks of blockSize.
std::vector<double> RunRamp(BypassDelay& delay, int total, int blockSize, int start = 1)
{
    std::vector<double> out;
    std::vector<double> inBuf, outBuf;
    for (int done = 0; done < total; done += blockSize) {
        const int n = std::min(blockSize, total - done);
        inBuf.resize(static_cast<size_t>(n));
        // Neither the ramps nor the initial silence contain -1, so a sample that Process left
        // unwritten shows up in the result.
        outBuf.assign(static_cast<size_t>(n), -1.0);
        for (int i = 0; i < n; ++i)
            inBuf[static_cast<size_t>(i)] = start + done + i;
        double* ins[1] = {inBuf.data()};
        double* outs[1] = {outBuf.data()};
        delay.Process(ins, outs, 1, n);
        out.insert(out.end(), outBuf.begin(), outBuf.end());
    }
    return out;
}

} // namespace

TEST(BypassDelay, DelaysByItsLengthWhateverTheBlockSize)
{
    for (int blockSize : {1, 7, 63, 64, 65, 200}) {
        BypassDelay delay;
        delay.Resize(4, 64);
        const auto out = RunRamp(delay, 300, blockSize);
        SCOPED_TRACE(testing::Message() << "block size " << blockSize);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(out[static_cast<size_t>(i)], 0.0) << i;
        // Output i is input i - 64, and the ramp starts at 1, so sample 64 gives 1 and sample 299
        // gives 236.
        for (int i = 64; i < 300; ++i)
            ASSERT_EQ(out[static_cast<size_t>(i)], i - 63.0) << i;
    }
}

TEST(BypassDelay, ResumesWithTheLastSamplesOfThePreviousStretch)
{
    BypassDelay delay;
    delay.Resize(2, 64);
    // Run only to fill the history: the line then holds the last 64 inputs, which must come out
    // before anything of the second ramp.
    RunRamp(delay, 100, 32);                       // inputs 1..100
    const auto out = RunRamp(delay, 70, 70, 1001); // later stretch
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)], 37.0 + i); // 37..100
    for (int i = 64; i < 70; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)], 1001.0 + i - 64);
}

TEST(BypassDelay, WorksInPlaceAndKeepsChannelsApart)
{
    BypassDelay delay;
    delay.Resize(4, 3);
    std::vector<double> a = {1, 2, 3, 4, 5};
    std::vector<double> b = {-1, -2, -3, -4, -5};
    std::vector<double> untouched = {9, 9, 9, 9, 9};
    // The same pointers serve as input and output, so a sample must enter the line before its
    // place is overwritten. The third buffer lies outside the count of 2.
    double* chans[3] = {a.data(), b.data(), untouched.data()};
    delay.Process(chans, chans, 2, 5);
    EXPECT_EQ(a, (std::vector<double>{0, 0, 0, 1, 2}));
    EXPECT_EQ(b, (std::vector<double>{0, 0, 0, -1, -2}));
    EXPECT_EQ(untouched, (std::vector<double>{9, 9, 9, 9, 9}));

    // Channels beyond the lines it has are left alone.
    std::vector<double> c(5, 1.0), d(5, 1.0);
    // Resize made four lines, so channels 4 and 5 have none. Both point at the same buffer, which
    // must keep its nines.
    double* many[6] = {a.data(), b.data(), c.data(), d.data(), untouched.data(), untouched.data()};
    delay.Process(many, many, 6, 5);
    EXPECT_EQ(untouched, (std::vector<double>{9, 9, 9, 9, 9}));
}

TEST(BypassDelay, ZeroLengthCopies)
{
    BypassDelay delay;
    delay.Resize(1, 0);
    std::vector<double> in = {1, 2, 3};
    std::vector<double> out(3, 0.0);
    double* ins[1] = {in.data()};
    double* outs[1] = {out.data()};
    delay.Process(ins, outs, 1, 3);
    EXPECT_EQ(out, in);
}

TEST(IPlugProcessor, ChannelStorageAndRoutingFromTheConfiguration)
{
    // Four input channels come from the two stereo buses of "2.2-2"; the second bus starts at
    // channel 2, after the first. The 64 reappears as the bypass delay's length.
    iplug::IPlugProcessor processor("1-1 2-2 2.2-2", 64);
    EXPECT_EQ(processor.MaxNChannels(iplug::kInput), 4);
    EXPECT_EQ(processor.MaxNChannels(iplug::kOutput), 2);
    EXPECT_EQ(processor.BusChannelOffset(iplug::kInput, 1), 2);
    EXPECT_EQ(processor.GetBypassDelay().NChannels(), 4);
    EXPECT_EQ(processor.GetBypassDelay().Length(), 64);
    EXPECT_EQ(processor.ScratchSize(), iplug::IPlugProcessor::kDefaultBlockSize);
    EXPECT_EQ(processor.NBuses(iplug::kInput), 0);
    processor.CreateBuses(processor.IOConfigs()[2], processor.IOConfigs()[2]);
    EXPECT_EQ(processor.NBuses(iplug::kInput), 2);
    EXPECT_EQ(processor.GetBus(iplug::kInput, 1)->name, "Aux");
    EXPECT_FALSE(processor.IsBusActive(iplug::kInput, 1));
    EXPECT_EQ(processor.GetBus(iplug::kInput, 2), nullptr);

    // Every entry starts at its own zeroed scratch buffer.
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(processor.Inputs()[c], processor.Scratch(iplug::kInput, c));
        EXPECT_FALSE(processor.IsChannelConnected(iplug::kInput, c));
    }
    EXPECT_NE(processor.Outputs()[0], processor.Outputs()[1]);

    // 32-bit input converted into scratch, from the call's frame offset.
    float host0[3] = {0.5f, -0.25f, 1.0f};
    float host1[3] = {1.f, 2.f, 3.f};
    float* host[2] = {host0, host1};
    Steinberg::Vst::AudioBusBuffers main{};
    // The host hands over one bus of two channels although the configuration has two input buses,
    // so channel 2, the first of "Aux", stays unconnected.
    main.numChannels = 2;
    main.channelBuffers32 = host;
    Steinberg::Vst::ProcessData data{};
    data.symbolicSampleSize = Steinberg::Vst::kSample32;
    data.numInputs = 1;
    data.inputs = &main;
    processor.ConnectChannels(data);
    EXPECT_TRUE(processor.IsChannelConnected(iplug::kInput, 1));
    EXPECT_FALSE(processor.IsChannelConnected(iplug::kInput, 2));
    // Offset 1, two frames: scratch index 0 receives host frame 1 and index 1 receives frame 2,
    // hence 3.0 from host1.
    processor.AttachBuffers(data, 1, 2);
    EXPECT_EQ(processor.Inputs()[0][0], -0.25);
    EXPECT_EQ(processor.Inputs()[0][1], 1.0);
    EXPECT_EQ(processor.Inputs()[1][1], 3.0);
    // Converted samples stay in scratch until it is resized or zeroed.
    processor.ResizeScratchBuffers(iplug::IPlugProcessor::kDefaultBlockSize);
    EXPECT_EQ(processor.Inputs()[0][0], -0.25) << "same size keeps the contents";
    processor.ResizeScratchBuffers(16);
    EXPECT_EQ(processor.ScratchSize(), 16);
    EXPECT_EQ(processor.Inputs()[0][0], 0.0) << "a new size zero-fills";

    // 64-bit: connected entries point into the host buffer, a null channel stays at scratch.
    double h64[4] = {1, 2, 3, 4};
    double* host64[2] = {h64, nullptr};
    // The 32-bit and 64-bit pointers share a union in the VST3 struct, so the sample size has to
    // change together with this assignment.
    main.channelBuffers64 = host64;
    data.symbolicSampleSize = Steinberg::Vst::kSample64;
    processor.AttachBuffers(data, 2, 2);
    EXPECT_EQ(processor.Inputs()[0], h64 + 2);
    EXPECT_EQ(processor.Inputs()[1], processor.Scratch(iplug::kInput, 1)) << "a null host buffer";
    // The connection flag outranks the pointer: the host still supplies h64 for channel 0, yet the
    // entry goes back to scratch.
    processor.SetChannelConnections(iplug::kInput, 0, 4, false);
    processor.AttachBuffers(data, 0, 2);
    EXPECT_EQ(processor.Inputs()[0], processor.Scratch(iplug::kInput, 0));
}
