// Inputs that are not what they claim or hold more than audio: a file that shrinks while
// it is read, samples that are not finite, overs far beyond full scale into every kind of
// output, rates at the limits, and summaries that say why the gain reduction is missing.
#include "RenderHarness.h"

#include <limits>

using namespace render_test;

namespace {

// The InfiniteKey case below spells this number out in its expected text, "6000 samples are not
// finite", so the two have to change together.
constexpr size_t kFrames = 6000;
// Long enough that the render still has input to read when its output is held up. The check for "
// of 96000 frames" repeats the number.
constexpr size_t kLongFrames = 96000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct ShrinkCase {
    const char* name;
    bool sidechain; // the key shrinks, not the input
};

class ShrinkingFile : public RenderTest, public ::testing::WithParamInterface<ShrinkCase> {};

// Makes the shrinking repeatable rather than a race. A writer blocks once a pipe is full and
// nobody reads, so the render stands still in the middle of the job while the test cuts one of its
// inputs, and then goes on into the missing part.
TEST_P(ShrinkingFile, IsAnErrorAndLeavesNoOutput)
{
    const bool key = GetParam().sidechain;
    writeAudio(work / "long.wav", material(2, kLongFrames, 51));
    writeAudio(work / "key.wav", keyMaterial(2, kLongFrames));
    // The output is a FIFO that the test stops reading after a few blocks, which holds the
    // render while the file shrinks.
    FifoReader output(work / "out.au", 4096);
    // The plot and the state are asked for so that the listing at the end can show that a failed
    // run leaves neither.
    std::vector<std::string> args{
        (work / "long.wav").string(), "-o",          (work / "out.au").string(), "--plot",
        (work / "plot.png").string(), "--state-out", (work / "s.bin").string()};
    if (key)
        args.insert(args.end(), {"--sidechain", (work / "key.wav").string()});
    const Running running = startRender(args, logs);
    // Without this wait the file could be cut before the render had opened it, which would test a
    // short file and not a shrinking one.
    ASSERT_TRUE(output.paused()) << "the render never wrote its output";
    const fs::path shrinking = work / (key ? "key.wav" : "long.wav");
    // One twentieth leaves about 4800 of the 96000 frames, while the length in the header still
    // promises them all.
    fs::resize_file(shrinking, fs::file_size(shrinking) / 20);
    // Reading has to go on before finish(), since a render blocked on the full pipe could not come
    // to its end.
    output.resume();
    const Outcome run = finish(running);
    output.take();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(std::string(key ? "/key.wav" : "/long.wav") + " ended after "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(" of 96000 frames"), std::string::npos) << run.err;
    // out.au stays because it is the FIFO made by the test, and key.wav because it is written in
    // both cases. plot.png and s.bin must be missing.
    EXPECT_EQ(listing(work), (std::set<std::string>{"long.wav", "key.wav", "out.au"}));
}

INSTANTIATE_TEST_SUITE_P(Files, ShrinkingFile,
                         ::testing::Values(ShrinkCase{"Input", false},
                                           ShrinkCase{"Sidechain", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderTest, NonFiniteSamplesAreCountedAndLocated)
{
    Channels main = material(2, kFrames, 52, 0.5);
    // The count runs over both channels and the position is that of the earliest frame: NaN at
    // 1000 on one channel and infinity at 3000 on the other give "2 samples", first at frame 1000.
    main[0][1000] = kNaN;
    main[1][3000] = kInf;
    Channels key = keyMaterial(1, kFrames);
    key[0][500] = -kInf;
    // Integer samples cannot express NaN or infinity, so both files are stored as doubles.
    writeAudio(work / "in.wav", main, kRate, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
    writeAudio(work / "key.wav", key, kRate, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
    const Outcome run = runRender({(work / "in.wav").string(), "-o", (work / "out.wav").string(),
                                   "--sidechain", (work / "key.wav").string()},
                                  logs);
    ASSERT_EQ(run.status, 0) << run.err;
    // The remark has to be in the summary and on the error stream alike, though the run succeeds.
    // The seconds are derived from kRate, so changing that constant can change these strings.
    for (const auto* stream : {&run.out, &run.err}) {
        EXPECT_NE(stream->find("2 samples are not finite (NaN or infinite), the first at frame "
                               "1000 (0.02 s)"),
                  std::string::npos)
            << *stream;
        EXPECT_NE(stream->find("1 sample is not finite (NaN or infinite), the first at frame "
                               "500 (0.01 s)"),
                  std::string::npos)
            << *stream;
    }
    EXPECT_NE(run.err.find("note: in.wav: 2 samples"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("note: key.wav: 1 sample"), std::string::npos) << run.err;
    // The finite samples still make up the levels.
    EXPECT_EQ(run.out.find("RMS   -inf"), std::string::npos) << run.out;
}

// The extension of the output picks the container, and the name also becomes the name of the test.
struct EncoderCase {
    const char* output;
    std::vector<std::string> args;
    double largest; // the largest magnitude the decoded file may hold
    bool clipped;   // a note says that the file clipped
};

class NonFiniteAndOvers : public RenderTest, public ::testing::WithParamInterface<EncoderCase> {};

TEST_P(NonFiniteAndOvers, ReachNoEncoder)
{
    const EncoderCase& c = GetParam();
    Channels main = material(2, kFrames, 53, 0.5);
    // Overs of both signs fall on the same frame, and the non-finite samples come later, on
    // different frames.
    main[0][1000] = 1e10;
    main[1][1000] = -1e10;
    main[0][3000] = kNaN;
    main[1][3500] = -kInf;
    writeAudio(work / "in.wav", main, kRate, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
    std::vector<std::string> args{(work / "in.wav").string(),
                                  "-o",
                                  (work / c.output).string(),
                                  "--set",
                                  "Input Gain=0",
                                  "--set",
                                  "Mix=50"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = runRender(args, logs);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(listing(work), (std::set<std::string>{"in.wav", c.output}));
    const Audio out = readAudio(work / c.output);
    ASSERT_EQ(out.channels.size(), 2u);
    double largest = 0.0;
    std::int64_t notFinite = 0;
    // NaN compares false with everything, so std::max would pass over it without a trace. That is
    // why non-finite samples are counted apart from the peak.
    for (auto& ch : out.channels)
        for (double v : ch) {
            if (!std::isfinite(v))
                ++notFinite;
            else
                largest = std::max(largest, std::fabs(v));
        }
    EXPECT_EQ(notFinite, 0);
    EXPECT_LE(largest, c.largest);
    // Comparing the two truth values checks both directions: the note must be there when the file
    // clipped and must be absent when it did not.
    EXPECT_EQ(run.err.find("clipped") != std::string::npos, c.clipped) << run.err;
}

// Integer formats end at full scale, 1.0. Lossy decoders can overshoot what was encoded, hence
// 1.5. The float file keeps overs, so its limit lies above the 1e10 of the input and no clipping
// note is expected.
INSTANTIATE_TEST_SUITE_P(
    Outputs, NonFiniteAndOvers,
    ::testing::Values(EncoderCase{"out.mp3", {}, 1.5, true}, EncoderCase{"out.ogg", {}, 1.5, true},
                      EncoderCase{"out.opus", {}, 1.5, true},
                      EncoderCase{"out.flac", {}, 1.0, true},
                      EncoderCase{"out16.wav", {"--format", "pcm16"}, 1.0, true},
                      EncoderCase{"outf.wav", {}, 1e11, false}),
    [](const auto& info) {
        // GoogleTest does not accept a dot in a test name, so "out.mp3" becomes "out_mp3".
        std::string name = info.param.output;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

struct UnmeasuredCase {
    const char* name;
    Channels main;
    Channels key; // empty: none
    const char* says;
};

class Unmeasured : public RenderTest, public ::testing::WithParamInterface<UnmeasuredCase> {};

TEST_P(Unmeasured, SummarySaysWhy)
{
    const UnmeasuredCase& c = GetParam();
    writeAudio(work / "in.wav", c.main);
    std::vector<std::string> args{(work / "in.wav").string(), "-o", (work / "out.wav").string()};
    if (!c.key.empty()) {
        writeAudio(work / "key.wav", c.key);
        args.insert(args.end(), {"--sidechain", (work / "key.wav").string()});
    }
    const Outcome run = runRender(args, logs);
    ASSERT_EQ(run.status, 0) << run.err;
    // Neither input is silent, so that explanation for the missing gain reduction would be wrong
    // here.
    EXPECT_EQ(run.out.find("the input is silent"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Unmeasured,
    ::testing::Values(
        UnmeasuredCase{"OneSample", Channels{{0.5}}, {}, "shorter than the plug-in's latency"},
        // Whether the plug-in hears an infinite key as silence or not, the summary names the key.
        UnmeasuredCase{"InfiniteKey", material(2, kFrames, 54),
                       Channels(1, std::vector<double>(kFrames, kInf)),
                       "6000 samples are not finite"}),
    [](const auto& info) { return std::string(info.param.name); });

class RateLimits : public RenderTest, public ::testing::WithParamInterface<int> {};

TEST_P(RateLimits, AreRendered)
{
    const int rate = GetParam();
    // Input and key share the rate, because a key at another rate is refused.
    writeAudio(work / "in.wav", material(2, 3000, 55), rate);
    writeAudio(work / "key.wav", keyMaterial(1, 3000), rate);
    const Outcome run = runRender({(work / "in.wav").string(), "-o", (work / "out.wav").string(),
                                   "--sidechain", (work / "key.wav").string()},
                                  logs);
    ASSERT_EQ(run.status, 0) << run.err;
    const Audio out = readAudio(work / "out.wav");
    // Rate and length must come back unchanged, so neither resampling nor added latency may show
    // in the file.
    EXPECT_EQ(out.rate, rate);
    EXPECT_EQ(out.frames, 3000);
}

// Both ends of the accepted range are inside it; the Errors suite checks that 999 and 768001 are
// refused.
INSTANTIATE_TEST_SUITE_P(Edges, RateLimits, ::testing::Values(1000, 768000),
                         [](const auto& info) { return std::to_string(info.param) + "Hz"; });

} // namespace
