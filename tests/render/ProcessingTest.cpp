// What tovrane-render writes is what a host gets from the bundle: sample for sample against
// the host library's own processing, for each bus layout, both sample sizes, the sidechain
// routing, the latency handling and the host bypass.
#include "RenderHarness.h"

using namespace render_test;

namespace {

// A quarter of a second at 48000 Hz, which is exactly one burst of keyMaterial (kRate / 4 = 12000
// frames). The tests below also take a third and a half of it, 4000 and 6000 frames, without a
// remainder.
constexpr size_t kFrames = 12000;

// Settings under which the detectors work hard.
const std::vector<std::string> kCompressingArgs{"--set", "Threshold=6", "--set",
                                                "Time Constant=0.2ms - Auto"};
// The same settings as kCompressingArgs in the normalized form renderDirect takes: Threshold=6 is
// 0.6, and the named time constant is 0.8. The two lists have to change together, or the program
// and the reference render with different parameters.
const std::vector<std::pair<ParamID, double>> kCompressing{{Id::Threshold, 0.6},
                                                           {Id::TimeConstant, 0.8}};

// One row of the comparison. Each choice is stated once and used on both sides: as command line
// arguments for the program and as fields of Direct for the reference.
struct LayoutCase {
    const char* name;
    int mainChannels;
    int keyChannels; // 0: no --sidechain
    std::vector<std::string> args;
    std::vector<std::pair<ParamID, double>> settings; // what the arguments amount to
    SampleSize size;
    int block;
};

// Joins the scratch folders of RenderTest with the parameter of the row. SetUp runs for each row,
// so the fixed file names below do not collide between rows.
class RenderMatchesHost : public RenderTest, public ::testing::WithParamInterface<LayoutCase> {};

// Sends the same samples down two paths, through files and the program, and through memory and
// renderDirect, and expects equal results. The generators round their samples to single precision,
// so the float WAV files carry them without loss and both paths start from the same input.
TEST_P(RenderMatchesHost, SampleForSample)
{
    const LayoutCase& c = GetParam();
    const Channels main = material(c.mainChannels, kFrames, 1);
    // Empty channels mean no key: renderDirect then leaves the second input bus inactive, just as
    // the program gets no --sidechain.
    const Channels key = c.keyChannels ? keyMaterial(c.keyChannels, kFrames) : Channels{};
    writeAudio(work / "in.wav", main);
    std::vector<std::string> args{(work / "in.wav").string(),
                                  "-o",
                                  (work / "out.wav").string(),
                                  "--block",
                                  std::to_string(c.block),
                                  "--precision",
                                  c.size == SampleSize::Float32 ? "32" : "64"};
    if (c.keyChannels) {
        writeAudio(work / "key.wav", key);
        args.insert(args.end(), {"--sidechain", (work / "key.wav").string()});
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = runRender(args, logs);
    ASSERT_EQ(run.status, 0) << run.err;

    Direct d;
    d.main = main;
    d.sidechain = key;
    // The program switches this parameter on by itself when given --sidechain; the reference has
    // to be told. It goes in first because renderDirect applies the list in order, so the settings
    // of the row follow it.
    if (c.keyChannels)
        d.settings.push_back({Id::ExternalSidechain, 1.0});
    d.settings.insert(d.settings.end(), c.settings.begin(), c.settings.end());
    d.size = c.size;
    d.block = c.block;
    // The output file holds 32-bit floats by default, so the reference is rounded the same way.
    // Without this, the Float64 rows would differ in the digits that the file cannot hold.
    const Channels expected = roundedToFloat(renderDirect(d));

    const Audio out = readAudio(work / "out.wav");
    EXPECT_EQ(out.rate, kRate);
    EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // Checked ahead of the samples because firstDifference also returns 0 for a differing channel
    // count or length, which would read like a mismatch in the first sample.
    ASSERT_EQ(out.channels.size(), static_cast<size_t>(c.mainChannels));
    EXPECT_EQ(out.frames, static_cast<std::int64_t>(kFrames));
    // The comparison is exact, with no tolerance; -1 means that no sample differs.
    EXPECT_EQ(firstDifference(out.channels, expected), -1);
}

// The block sizes cover different divisions of 12000 frames: 512 fits 23 times and leaves 224
// over, 100 fits exactly 120 times, and 65536 is larger than the whole file. The last argument
// turns the name of a row into the test name, so names must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RenderMatchesHost,
    ::testing::Values(
        LayoutCase{"StereoDefaults", 2, 0, {}, {}, SampleSize::Float64, 512},
        LayoutCase{"StereoCompressing", 2, 0, kCompressingArgs, kCompressing, SampleSize::Float64,
                   512},
        LayoutCase{"Mono", 1, 0, kCompressingArgs, kCompressing, SampleSize::Float64, 512},
        LayoutCase{"StereoStereoKey", 2, 2, kCompressingArgs, kCompressing, SampleSize::Float64,
                   512},
        LayoutCase{"StereoMonoKey", 2, 1, kCompressingArgs, kCompressing, SampleSize::Float64, 512},
        LayoutCase{"MonoMonoKey", 1, 1, kCompressingArgs, kCompressing, SampleSize::Float64, 512},
        LayoutCase{"MonoStereoKey", 1, 2, kCompressingArgs, kCompressing, SampleSize::Float64, 512},
        LayoutCase{"Float32OddBlock", 2, 0, kCompressingArgs, kCompressing, SampleSize::Float32,
                   100},
        LayoutCase{"Float32StereoKey", 2, 2, kCompressingArgs, kCompressing, SampleSize::Float32,
                   4096},
        LayoutCase{"SingleSampleBlocks", 1, 0, kCompressingArgs, kCompressing, SampleSize::Float64,
                   1},
        LayoutCase{"LargestBlock", 2, 1, kCompressingArgs, kCompressing, SampleSize::Float32,
                   65536}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderTest, ThirtyTwoAndSixtyFourBitAgreeWithinFloatRounding)
{
    writeAudio(work / "in.wav", material(2, kFrames, 2));
    // Uses EXPECT because ASSERT cannot return from a lambda that yields a value. If no readable
    // file comes out, readAudio returns no channels, and the size checks after the two renders
    // stop the test before anything is indexed.
    auto render = [&](const char* precision, const char* format, const char* name) {
        std::vector<std::string> args{(work / "in.wav").string(),
                                      "-o",
                                      (work / name).string(),
                                      "--precision",
                                      precision,
                                      "--format",
                                      format};
        args.insert(args.end(), kCompressingArgs.begin(), kCompressingArgs.end());
        const Outcome run = runRender(args, logs);
        EXPECT_EQ(run.status, 0) << run.err;
        return readAudio(work / name).channels;
    };
    // Both files store doubles, even for the 32-bit render, so the file format adds no rounding of
    // its own and the differences seen come from the processing precision.
    const Channels wide = render("64", "double", "wide.wav");
    const Channels narrow = render("32", "double", "narrow.wav");
    ASSERT_EQ(wide.size(), 2u);
    ASSERT_EQ(narrow.size(), 2u);
    double largest = 0.0;
    // Frame index of the first offender for each check, -1 while there is none. Both channels
    // share them, so a reported index does not tell which channel it came from.
    std::int64_t notSingle = -1, tooFar = -1;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < kFrames; ++i) {
            // The 32-bit host hands back single-precision samples of the same result.
            if (notSingle < 0 &&
                narrow[c][i] != static_cast<double>(static_cast<float>(narrow[c][i])))
                notSingle = static_cast<std::int64_t>(i);
            // Rounding a double to the nearest float moves it by at most 2^-24 of its size. For
            // 0.5 that allows 2^-25, half the step between neighbouring floats there; where the
            // wide sample is 0, the narrow one must be 0 too.
            if (tooFar < 0 &&
                std::fabs(narrow[c][i] - wide[c][i]) > std::fabs(wide[c][i]) * 0x1p-24)
                tooFar = static_cast<std::int64_t>(i);
            largest = std::max(largest, std::fabs(wide[c][i]));
        }
    EXPECT_EQ(notSingle, -1);
    EXPECT_EQ(tooFar, -1);
    // Two silent files would pass the checks above, so this one keeps the test from succeeding on
    // nothing.
    EXPECT_GT(largest, 0.01); // the comparison saw signal
    // Rounded to single precision, the two are the same file.
    EXPECT_EQ(firstDifference(roundedToFloat(wide), narrow), -1);
}

// Four renders of one input that differ only in their sidechain arguments, compared with each
// other rather than with renderDirect.
TEST_F(RenderTest, SidechainKeysTheDetectors)
{
    // At amplitude 0.3 the input stays well below the key, whose burst peaks near 0.83, so the
    // detectors get clearly different levels from the two sources.
    const Channels main = material(2, kFrames, 3, 0.3);
    writeAudio(work / "in.wav", main);
    writeAudio(work / "key.wav", keyMaterial(2, kFrames));
    auto render = [&](const char* name, std::vector<std::string> extra) {
        std::vector<std::string> args{(work / "in.wav").string(), "-o", (work / name).string(),
                                      "--set", "Threshold=7"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Outcome run = runRender(args, logs);
        EXPECT_EQ(run.status, 0) << run.err;
        return readAudio(work / name).channels;
    };
    const Channels internal = render("internal.wav", {});
    const Channels keyed = render("keyed.wav", {"--sidechain", (work / "key.wav").string()});
    const Channels keyedExplicit = render("keyed2.wav", {"--sidechain", (work / "key.wav").string(),
                                                         "--set", "External Sidechain=1"});
    const Channels routedOnly = render("routed.wav", {"--sidechain", (work / "key.wav").string(),
                                                      "--set", "External Sidechain=0"});

    EXPECT_NE(firstDifference(keyed, internal), -1) << "the key changed nothing";
    EXPECT_EQ(firstDifference(keyed, keyedExplicit), -1)
        << "--sidechain switches External Sidechain on";
    EXPECT_EQ(firstDifference(routedOnly, internal), -1)
        << "a routed key is ignored with External Sidechain off";

    // External Sidechain on without a key: the detectors hear silence, and a note says so.
    const Outcome run =
        runRender({(work / "in.wav").string(), "-o", (work / "unkeyed.wav").string(), "--set",
                   "Threshold=7", "--set", "External Sidechain=1"},
                  logs);
    // A missing key is reported on stderr but is not an error, so the exit status stays 0.
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("note: \"External Sidechain\" is on but no --sidechain"),
              std::string::npos)
        << run.err;
}

TEST_F(RenderTest, ShortSidechainIsFollowedBySilence)
{
    const Channels main = material(2, kFrames, 4, 0.3);
    // One channel of 4000 frames against 12000 of input, which leaves the last 8000 without a key.
    Channels key = keyMaterial(1, kFrames / 3);
    writeAudio(work / "in.wav", main);
    writeAudio(work / "key.wav", key);
    const Outcome run =
        runRender({(work / "in.wav").string(), "-o", (work / "out.wav").string(), "--sidechain",
                   (work / "key.wav").string(), "--set", "Threshold=7"},
                  logs);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("shorter than in.wav; silence follows its end"), std::string::npos)
        << run.err;

    Direct d;
    d.main = main;
    // Pads the key with zeros up to the length of the input. This has to come after key.wav is
    // written: the program must see the short file, and only the reference gets the silence
    // spelled out.
    key[0].resize(kFrames, 0.0);
    d.sidechain = key;
    d.settings = {{Id::ExternalSidechain, 1.0}, {Id::Threshold, 0.7}};
    EXPECT_EQ(
        firstDifference(readAudio(work / "out.wav").channels, roundedToFloat(renderDirect(d))), -1);
}

// Checks both views against a single longer reference: the plain output is its frames 0 to 11999,
// the trimmed output its frames 64 to 12063.
TEST_F(RenderTest, TrimLatencyLinesTheOutputUpWithTheInput)
{
    const Channels main = material(2, kFrames, 5);
    writeAudio(work / "in.wav", main);
    auto render = [&](const char* name, std::vector<std::string> extra) {
        std::vector<std::string> args{(work / "in.wav").string(),
                                      "-o",
                                      (work / name).string(),
                                      "--format",
                                      "double",
                                      "--set",
                                      "Threshold=5"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Outcome run = runRender(args, logs);
        EXPECT_EQ(run.status, 0) << run.err;
        return readAudio(work / name).channels;
    };
    const Channels host = render("host.wav", {});
    const Channels trimmed = render("trimmed.wav", {"--trim-latency"});
    ASSERT_EQ(host.size(), 2u);
    ASSERT_EQ(trimmed.size(), 2u);
    // Trimming must not shorten the file: both outputs keep the length of the input. The loops
    // below also index up to this length.
    ASSERT_EQ(host[0].size(), kFrames);
    ASSERT_EQ(trimmed[0].size(), kFrames);

    // The whole signal, with 64 samples of silence after it so its end comes out.
    Direct d;
    d.main = main;
    // 12064 frames instead of the default, the length of the input. The trimmed comparison reads
    // up to index 11999 + 64 = 12063, the last frame rendered here.
    d.frames = static_cast<std::int64_t>(kFrames + kLatency);
    d.settings = {{Id::Threshold, 0.5}};
    const Channels full = renderDirect(d);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < kFrames; ++i) {
            ASSERT_EQ(host[c][i], full[c][i]) << "host view, sample " << i;
            ASSERT_EQ(trimmed[c][i], full[c][i + kLatency]) << "trimmed, sample " << i;
        }
}

TEST_F(RenderTest, HostBypassPassesTheInputThroughDelayed)
{
    // The expected output is this input itself, compared exactly. That works because material
    // yields values a float WAV holds without loss.
    const Channels main = material(2, kFrames, 6);
    writeAudio(work / "in.wav", main);
    for (const bool trim : {false, true}) {
        std::vector<std::string> args{(work / "in.wav").string(),
                                      "-o",
                                      (work / "out.wav").string(),
                                      "--host-bypass",
                                      "--set",
                                      "Threshold=9"};
        if (trim)
            args.push_back("--trim-latency");
        const Outcome run = runRender(args, logs);
        ASSERT_EQ(run.status, 0) << run.err;
        const Channels out = readAudio(work / "out.wav").channels;
        ASSERT_EQ(out.size(), 2u);
        // Untrimmed, samples 0 to 63 are zero, sample 64 is the first input sample, and the last
        // 64 input samples do not appear. The test on i < delay also keeps the unsigned i - delay
        // from wrapping around.
        const size_t delay = trim ? 0 : kLatency;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < kFrames; ++i)
                ASSERT_EQ(out[c][i], i < delay ? 0.0 : main[c][i - delay])
                    << "trim " << trim << ", sample " << i;
        EXPECT_NE(run.out.find("largest 0.0 dB"), std::string::npos) << run.out;
    }
}

TEST_F(RenderTest, BatchRendersEachInputAsAlone)
{
    // The inputs differ in channel count and length, stereo with 12000 frames and mono with 6000,
    // so a layout or key position carried over from the first to the second would show up as a
    // difference.
    writeAudio(work / "a.wav", material(2, kFrames, 7));
    writeAudio(work / "b.wav", material(1, kFrames / 2, 8));
    // One key for the batch, heard from its start by each input.
    writeAudio(work / "key.wav", keyMaterial(2, kFrames));
    const std::vector<std::string> common{"--set", "Threshold=6", "--sidechain",
                                          (work / "key.wav").string()};
    // Neither output folder exists yet, so the run has to create both.
    std::vector<std::string> args{(work / "a.wav").string(),
                                  (work / "b.wav").string(),
                                  "--out-dir",
                                  (work / "batch").string(),
                                  "--out-ext",
                                  "flac",
                                  "--plot-dir",
                                  (work / "plots").string()};
    args.insert(args.end(), common.begin(), common.end());
    const Outcome batch = runRender(args, logs);
    ASSERT_EQ(batch.status, 0) << batch.err;
    // The full listing is compared, so a leftover temporary file would fail the test as well as a
    // missing or misnamed output.
    EXPECT_EQ(listing(work / "batch"), (std::set<std::string>{"a.flac", "b.flac"}));
    EXPECT_EQ(listing(work / "plots"), (std::set<std::string>{"a.png", "b.png"}));
    for (const char* name : {"a", "b"}) {
        // Written as FLAC like the batch, so both sides go through the same conversion to integer
        // samples and can be compared exactly.
        std::vector<std::string> alone{(work / (std::string(name) + ".wav")).string(), "-o",
                                       (work / (std::string(name) + "-alone.flac")).string()};
        alone.insert(alone.end(), common.begin(), common.end());
        const Outcome single = runRender(alone, logs);
        ASSERT_EQ(single.status, 0) << single.err;
        EXPECT_EQ(
            firstDifference(readAudio(work / "batch" / (std::string(name) + ".flac")).channels,
                            readAudio(work / (std::string(name) + "-alone.flac")).channels),
            -1)
            << name;
    }
}

} // namespace
