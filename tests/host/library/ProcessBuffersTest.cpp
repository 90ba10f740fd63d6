// Host buffers and the process data built from them.
#include "vst3host/ProcessBuffers.h"

#include <gtest/gtest.h>

using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3host::ProcessBuffers;
using vst3host::SampleSize;

TEST(ProcessBuffers, ShapesProcessDataForEitherSampleSize)
{
    for (SampleSize size : {SampleSize::Float32, SampleSize::Float64}) {
        // Two input buses with two and one channels, one output bus with two, and room for 32
        // frames. The call below asks for 20, so numSamples must follow the call and not the
        // capacity.
        ProcessBuffers b(size, {2, 1}, {2}, 32);
        ProcessData& d = b.prepare(20, nullptr, nullptr, kOffline);
        EXPECT_EQ(d.processMode, kOffline);
        EXPECT_EQ(d.symbolicSampleSize, static_cast<int32>(size));
        EXPECT_EQ(d.numSamples, 20);
        ASSERT_EQ(d.numInputs, 2);
        ASSERT_EQ(d.numOutputs, 1);
        EXPECT_EQ(d.inputs[0].numChannels, 2);
        EXPECT_EQ(d.inputs[1].numChannels, 1);
        EXPECT_EQ(d.outputs[0].numChannels, 2);
        EXPECT_EQ(d.processContext, nullptr);
        EXPECT_EQ(d.inputEvents, nullptr);
        if (size == SampleSize::Float32) {
            // The pointers are compared, not the samples: the plug-in must work directly in the
            // memory that the accessors expose.
            EXPECT_EQ(d.inputs[1].channelBuffers32[0], b.input32(1, 0));
            EXPECT_EQ(d.outputs[0].channelBuffers32[1], b.output32(0, 1));
            // The accessor of the size not in use returns null, so callers must pick the one that
            // matches the sample size.
            EXPECT_EQ(b.input64(1, 0), nullptr);
        } else {
            EXPECT_EQ(d.inputs[1].channelBuffers64[0], b.input64(1, 0));
            EXPECT_EQ(d.outputs[0].channelBuffers64[1], b.output64(0, 1));
            EXPECT_EQ(b.output32(0, 0), nullptr);
        }
    }
}

TEST(ProcessBuffers, ConvertsSamplesToTheirSize)
{
    // Values that change when narrowed to float: two are not exact in binary, and 1e-40 lies below
    // float's normal range, so a path that flushes such numbers to zero would fail.
    const std::vector<double> in = {0.1, -1.0 / 3.0, 1e-40};
    ProcessBuffers b32(SampleSize::Float32, {1}, {1}, 4);
    b32.setInput(0, 0, in);
    ProcessBuffers b64(SampleSize::Float64, {1}, {1}, 4);
    b64.setInput(0, 0, in);
    for (int32 i = 0; i < 3; ++i) {
        EXPECT_EQ(b32.input(0, 0, i),
                  static_cast<double>(static_cast<float>(in[static_cast<size_t>(i)])));
        EXPECT_EQ(b64.input(0, 0, i), in[static_cast<size_t>(i)]);
    }
    // Only three values were given for four frames, and the frame left over reads zero.
    EXPECT_EQ(b32.input(0, 0, 3), 0.0);
    b32.output32(0, 0)[1] = 0.5f;
    EXPECT_EQ(b32.outputChannel(0, 0, 2), (std::vector<double>{0.0, 0.5}));
    b32.fillOutputs(2.0);
    EXPECT_EQ(b32.output(0, 0, 3), 2.0);
    // Frames run from 0 to 3 here, so reading index 4 throws, and so does preparing five frames.
    EXPECT_THROW(b32.output(0, 0, 4), std::out_of_range);
    EXPECT_THROW(b32.prepare(5), std::out_of_range);
}

TEST(ProcessBuffers, CanWithholdBusesAndMarkSilence)
{
    ProcessBuffers b(SampleSize::Float64, {2}, {2}, 8);
    b.setPassInputs(false);
    // One bit per channel: 3 is binary 11 and marks both channels of the bus as silent.
    b.setInputSilenceFlags(0, 3);
    ProcessData& d = b.prepare(0);
    EXPECT_EQ(d.numInputs, 0);
    EXPECT_EQ(d.inputs, nullptr);
    EXPECT_EQ(d.numOutputs, 1);
    b.setPassInputs(true);
    b.setPassOutputs(false);
    ProcessData& e = b.prepare(8);
    EXPECT_EQ(e.numInputs, 1);
    // The flags were set while the inputs were withheld, and they are still there once the inputs
    // are passed again.
    EXPECT_EQ(e.inputs[0].silenceFlags, 3u);
    EXPECT_EQ(e.numOutputs, 0);
    EXPECT_EQ(e.outputs, nullptr);

    // Two different kinds of nothing: no input bus at all, and an output bus that exists but has
    // no channels. The second still gets its entry, with a null channel array.
    ProcessBuffers none(SampleSize::Float32, {}, {0}, 8);
    ProcessData& f = none.prepare(8);
    EXPECT_EQ(f.numInputs, 0);
    EXPECT_EQ(f.outputs[0].numChannels, 0);
    EXPECT_EQ(f.outputs[0].channelBuffers32, nullptr);
}
