// Parameters by title, ID and display text; the stored state in and out; --list-params;
// the summary's numbers; output formats and the plot.
#include "RenderHarness.h"

#include <cctype>
#include <regex>

using namespace render_test;

namespace {

// A quarter of a second at 48 kHz.
constexpr size_t kFrames = 12000;

// The stored state that these arguments produce, without audio.
std::vector<std::uint8_t> stateFor(const fs::path& work, const fs::path& logs,
                                   std::vector<std::string> args, const char* name = "state.bin")
{
    // The file stays in the work folder after the call, and a later run may read it from there:
    // StoredHostBypassTakesEffect passes state.bin to --state-in. A second call with the same name
    // in one test replaces it.
    args.insert(args.end(), {"--state-out", (work / name).string()});
    const Outcome run = runRender(args, logs);
    // ASSERT needs a void function, so a failed run is only recorded here and the call goes on. A
    // file that can't be opened then comes back as an empty vector, which is why callers check for
    // 96 bytes before they index into the result.
    EXPECT_EQ(run.status, 0) << run.err;
    return bytesOf(work / name);
}

// Slots are doubles that start at byte 12, so slot 9 covers bytes 84 to 91. The bypass flag
// follows as a 32-bit integer in bytes 92 to 95, which makes 96 in all.
struct SetCase {
    const char* assignment;
    int slot; // -1: the host bypass flag at offset 92
    // In the parameter's own unit, not normalized; a choice from a list is stored as its number,
    // so "0.4ms - Auto" is 5.
    double plain;
};

class SetForms : public RenderTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetForms, ReachTheStoredState)
{
    const SetCase& c = GetParam();
    const auto state = stateFor(work, logs, {"--set", c.assignment});
    // Has to stop the test, since the copy from offset 92 would read past the end of a shorter
    // vector.
    ASSERT_EQ(state.size(), 96u);
    if (c.slot < 0) {
        std::int32_t flag = 0;
        std::memcpy(&flag, state.data() + 92, 4);
        EXPECT_EQ(flag, static_cast<std::int32_t>(c.plain));
    } else {
        // A small tolerance instead of equality leaves room for rounding on the way from text to
        // stored value, for example with -3.5.
        EXPECT_NEAR(storedSlot(state, c.slot), c.plain, 1e-9);
    }
}

// The cases vary the key (title in any case, or ID), the spaces around "=", the sign and the unit.
// Labels that begin with a digit are the delicate ones: "0.4ms - Auto" must be matched as a whole
// and give 5, not be read as the number 0.4, while a bare "3" still has to work as a number.
INSTANTIATE_TEST_SUITE_P(
    Assignments, SetForms,
    ::testing::Values(
        SetCase{"Threshold=5", 1, 5.0}, SetCase{"threshold = 5", 1, 5.0}, SetCase{"1=5", 1, 5.0},
        SetCase{"Threshold=5.0", 1, 5.0}, SetCase{"Threshold=10", 1, 10.0},
        SetCase{"Output=-3.5", 2, -3.5}, SetCase{"Output=-3.5 dB", 2, -3.5},
        SetCase{"2=-3.5dB", 2, -3.5}, SetCase{"OUTPUT=+2", 2, 2.0},
        SetCase{"Input Gain=-96", 0, -96.0}, SetCase{"Mix=40 %", 5, 40.0},
        SetCase{"Sidechain Filter=250 Hz", 3, 250.0}, SetCase{"Time Constant=0.4ms - Auto", 7, 5.0},
        SetCase{"time constant=0.4MS - auto", 7, 5.0}, SetCase{"7=0.2ms - 0.8sec", 7, 1.0},
        SetCase{"Time Constant=3", 7, 3.0}, SetCase{"Bypass=0", 8, 0.0},
        SetCase{"External Sidechain=1", 9, 1.0},
        // Switches in the words of the editor's labels, in any case.
        SetCase{"Bypass=out", 8, 0.0}, SetCase{"Bypass=OUT", 8, 0.0}, SetCase{"Bypass=off", 8, 0.0},
        SetCase{"bypass=In", 8, 1.0}, SetCase{"Bypass=on", 8, 1.0}, SetCase{"8=out", 8, 0.0},
        SetCase{"External Sidechain=on", 9, 1.0}, SetCase{"external sidechain=ON", 9, 1.0},
        SetCase{"9=off", 9, 0.0}, SetCase{"65536=on", -1, 1.0}, SetCase{"65536=0", -1, 0.0}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "Output=-3.5 dB"
        // becomes "Output__3_5_dB". The index keeps names unique even if two assignments differ
        // only in punctuation. The cast matters because isalnum is undefined for negative char
        // values.
        std::string name;
        for (char c : std::string(info.param.assignment))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name + "_" + std::to_string(info.index);
    });

TEST_F(RenderTest, SettingsByTitleIdAndTextRenderTheSame)
{
    writeAudio(work / "in.wav", material(2, kFrames, 11));
    const std::vector<std::vector<std::string>> forms{
        {"--set", "Threshold=6", "--set", "Time Constant=0.4ms - Auto"},
        {"--set", "1=6", "--set", "7=5"},
        {"--set", "THRESHOLD=6.0", "--set", "time constant=5"},
    };
    Channels first;
    // Each form overwrites out.wav, so its samples are read before the next run starts. The first
    // form serves as the reference for the other two.
    for (size_t i = 0; i < forms.size(); ++i) {
        std::vector<std::string> args{(work / "in.wav").string(), "-o",
                                      (work / "out.wav").string()};
        args.insert(args.end(), forms[i].begin(), forms[i].end());
        const Outcome run = runRender(args, logs);
        ASSERT_EQ(run.status, 0) << run.err;
        const Channels out = readAudio(work / "out.wav").channels;
        if (i == 0)
            first = out;
        else
            EXPECT_EQ(firstDifference(out, first), -1) << "form " << i;
    }
    // A control with default settings. Without it the three forms would also agree if --set were
    // ignored altogether.
    const Outcome plain =
        runRender({(work / "in.wav").string(), "-o", (work / "plain.wav").string()}, logs);
    ASSERT_EQ(plain.status, 0);
    EXPECT_NE(firstDifference(readAudio(work / "plain.wav").channels, first), -1)
        << "the settings changed nothing";
}

TEST_F(RenderTest, StateRoundTrips)
{
    const Channels main = material(2, kFrames, 12);
    writeAudio(work / "in.wav", main);
    const std::string in = (work / "in.wav").string();
    const std::vector<std::string> settings{
        "--set", "Threshold=6", "--set", "Time Constant=0.4ms - Auto",
        "--set", "Output=2 dB", "--set", "Mix=80"};

    std::vector<std::string> first{in, "-o", (work / "first.wav").string(), "--state-out",
                                   (work / "s1.bin").string()};
    first.insert(first.end(), settings.begin(), settings.end());
    ASSERT_EQ(runRender(first, logs).status, 0);
    // This run gets no --set, so anything other than the defaults can only have come from s1.bin.
    const Outcome second =
        runRender({in, "-o", (work / "second.wav").string(), "--state-in",
                   (work / "s1.bin").string(), "--state-out", (work / "s2.bin").string()},
                  logs);
    ASSERT_EQ(second.status, 0) << second.err;

    const auto s1 = bytesOf(work / "s1.bin");
    ASSERT_EQ(s1.size(), 96u);
    // Comparing whole files also covers the 12 bytes ahead of the slots, which no other check in
    // this test looks at.
    EXPECT_EQ(bytesOf(work / "s2.bin"), s1);
    EXPECT_DOUBLE_EQ(storedSlot(s1, 1), 6.0);
    EXPECT_DOUBLE_EQ(storedSlot(s1, 7), 5.0);
    EXPECT_DOUBLE_EQ(storedSlot(s1, 5), 80.0);
    // The same bytes without audio, and the same as the plug-in stores for a host.
    EXPECT_EQ(stateFor(work, logs, settings, "s3.bin"), s1);
    {
        auto p = vst3host::Plugin::create(bundle());
        EXPECT_EQ(p->setState(s1), Steinberg::kResultOk);
        EXPECT_EQ(p->getState(), s1);
    }

    const Channels out1 = readAudio(work / "first.wav").channels;
    EXPECT_EQ(firstDifference(readAudio(work / "second.wav").channels, out1), -1)
        << "the restored settings act";
    // With no settings given, renderDirect restores the state and skips the parameter flush, so
    // the state alone shapes the sound. Its result is in double precision and must be rounded,
    // because the program writes 32-bit float to a WAV by default.
    Direct d;
    d.main = main;
    d.state = s1;
    EXPECT_EQ(firstDifference(out1, roundedToFloat(renderDirect(d))), -1);

    // --set applies after --state-in.
    const Outcome third = runRender({in, "-o", (work / "third.wav").string(), "--state-in",
                                     (work / "s1.bin").string(), "--set", "Threshold=2",
                                     "--state-out", (work / "s4.bin").string()},
                                    logs);
    ASSERT_EQ(third.status, 0) << third.err;
    const auto s4 = bytesOf(work / "s4.bin");
    EXPECT_DOUBLE_EQ(storedSlot(s4, 1), 2.0);
    // The time constant is still the restored one: --set replaces the parameter it names and
    // leaves the rest of the state alone.
    EXPECT_DOUBLE_EQ(storedSlot(s4, 7), 5.0);
    // Settings in Direct are normalized, and Threshold runs from 0 to 10, so 0.2 stands for the 2
    // given above. The state stays in d and renderDirect restores it before it applies settings,
    // the same order as in the program.
    d.settings = {{Id::Threshold, 0.2}};
    const Channels out3 = readAudio(work / "third.wav").channels;
    EXPECT_EQ(firstDifference(out3, roundedToFloat(renderDirect(d))), -1);
    // Rules out that both comparisons pass merely because the threshold has no effect on this
    // material.
    EXPECT_NE(firstDifference(out3, out1), -1);
}

TEST_F(RenderTest, StoredHostBypassTakesEffect)
{
    const Channels main = material(1, kFrames, 13);
    writeAudio(work / "in.wav", main);
    // Threshold=8 is stored along with the bypass so that the processing would be audible if the
    // bypass were not honoured.
    const auto state = stateFor(work, logs, {"--host-bypass", "--set", "Threshold=8"});
    ASSERT_EQ(state.size(), 96u);
    // The flag is a little-endian 32-bit integer, so this is its low byte.
    EXPECT_EQ(state[92], 1);
    const Outcome run = runRender({(work / "in.wav").string(), "-o", (work / "out.wav").string(),
                                   "--trim-latency", "--state-in", (work / "state.bin").string()},
                                  logs);
    ASSERT_EQ(run.status, 0) << run.err;
    // An exact match is possible because the material is already exact in single precision.
    // --trim-latency is needed too: a delayed output would differ from the input from the start,
    // and one of another length counts as a difference at index 0.
    EXPECT_EQ(firstDifference(readAudio(work / "out.wav").channels, main), -1);
    // Switched off again by ID.
    const Outcome on =
        runRender({(work / "in.wav").string(), "-o", (work / "on.wav").string(), "--trim-latency",
                   "--state-in", (work / "state.bin").string(), "--set", "65536=off"},
                  logs);
    ASSERT_EQ(on.status, 0) << on.err;
    EXPECT_NE(firstDifference(readAudio(work / "on.wav").channels, main), -1);
}

TEST_F(RenderTest, ListParamsShowsEveryParameter)
{
    const Outcome run = runRender({"--list-params"}, logs);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* expected : {"65536",
                                 "Input Gain",
                                 "Threshold",
                                 "Output",
                                 "Sidechain Filter",
                                 "DC Threshold",
                                 "Mix",
                                 "(untitled)",
                                 "Time Constant",
                                 "Bypass",
                                 "External Sidechain",
                                 "-96 .. 0",
                                 "-20 .. 20",
                                 "0 .. 1000",
                                 "-18",
                                 "dB",
                                 "Hz",
                                 "%",
                                 "\"0.2ms - 0.3sec\"",
                                 "\"0.2ms - 0.8sec\"",
                                 "\"0.4ms - 2sec\"",
                                 "\"0.8ms - 5sec\"",
                                 "\"0.2ms - Auto\"",
                                 "\"0.4ms - Auto\"",
                                 "\"off\"",
                                 "\"on\""})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    // One row per parameter, starting with its ID.
    for (const char* id : {"0 ", "1 ", "2 ", "3 ", "4 ", "5 ", "6 ", "7 ", "8 ", "9 ", "65536 "}) {
        // The line break ties the ID to the start of a row, and the space after it ends the ID. So
        // "6 " matches neither the 65536 row nor a 6 among the values. The table begins with a
        // header, so even the first parameter has a line break before it.
        std::string row = "\n";
        row += id;
        EXPECT_NE(run.out.find(row), std::string::npos) << id;
    }
}

// The table's row of one parameter: "ID title ... value ...".
std::string rowOf(const std::string& listing, const std::string& id)
{
    const auto at = listing.find("\n" + id + " ");
    if (at == std::string::npos)
        return {};
    // Starts just after the line break found above. With breaks at 50 and 120 the row begins at 51
    // and is 69 characters long. If the last row has no break after it, the length becomes huge
    // and substr cuts it at the end of the text.
    return listing.substr(at + 1, listing.find('\n', at + 1) - at - 1);
}

TEST_F(RenderTest, ListParamsShowsTheValuesOfAStateAndSettings)
{
    // Only the file is wanted here; the returned bytes are not used.
    stateFor(work, logs, {"--set", "Threshold=6", "--set", "Bypass=out"}, "s.bin");
    const Outcome defaults = runRender({"--list-params"}, logs);
    const Outcome given = runRender({"--list-params", "--state-in", (work / "s.bin").string(),
                                     "--set", "Mix=40", "--set", "External Sidechain=on"},
                                    logs);
    ASSERT_EQ(given.status, 0) << given.err;
    // rfind with position 0 tests for a prefix. The header's last word checked here is "default"
    // in a plain listing and "value" once a state or settings are given. The column padding is
    // part of the expected text, so a change of width has to be made here as well.
    EXPECT_EQ(defaults.out.rfind("ID      title                range (plain)    default  ", 0), 0u)
        << defaults.out;
    EXPECT_EQ(given.out.rfind("ID      title                range (plain)    value    ", 0), 0u)
        << given.out;
    // Rows 1 and 8 take their values from the state file, 5 and 9 from --set, and 0 from neither,
    // so it shows its default.
    for (const auto& [id, row] : std::vector<std::pair<std::string, std::string>>{
             {"1", "1       Threshold            0 .. 10          6 (6.0)  "},
             {"5", "5       Mix                  0 .. 100         40       "},
             {"8", "8       Bypass               0 .. 1           0 (out)  "},
             {"9", "9       External Sidechain   0 .. 1           1 (on)   "},
             {"0", "0       Input Gain           -96 .. 0         -18      "}})
        EXPECT_EQ(rowOf(given.out, id).rfind(row, 0), 0u) << rowOf(given.out, id);
    // The default is "in", which shows that the "out" in the other listing really came from the
    // state.
    EXPECT_EQ(
        rowOf(defaults.out, "8").rfind("8       Bypass               0 .. 1           1 (in) ", 0),
        0u)
        << defaults.out;
    EXPECT_NE(defaults.out.find("values: 0 \"out\" or \"off\", 1 \"in\" or \"on\""),
              std::string::npos);
}

double largestReduction(const std::string& summary)
{
    std::smatch m;
    const std::regex re("largest (-?[0-9.]+) dB");
    // The -1 for a missing figure fails both kinds of check below: it is not above 0.5, and not
    // within 0.05 of zero.
    if (!std::regex_search(summary, m, re))
        return -1.0;
    return std::stod(m[1]);
}

TEST_F(RenderTest, SummaryReportsLevelsAndGainReduction)
{
    writeAudio(work / "in.wav", material(2, kFrames * 2, 14));
    // Every call overwrites out.wav, which is fine because only the printed text is compared. The
    // status is checked with EXPECT since a lambda that returns a value can't use ASSERT.
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{(work / "in.wav").string(), "-o",
                                      (work / "out.wav").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        Outcome r = runRender(args, logs);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    };
    const Outcome gentle = run({"--set", "Threshold=4"});
    for (const char* expected :
         {"input", "output", "peak", "RMS", "dBFS", "gain reduction  largest", "real time",
          "settings        Threshold: 4.0"})
        EXPECT_NE(gentle.out.find(expected), std::string::npos) << expected << "\n" << gentle.out;
    EXPECT_TRUE(gentle.err.empty()) << gentle.err;

    const Outcome hard = run({"--set", "Threshold=8"});
    // The next two runs keep Threshold=8, so a reduction near zero must be the work of Mix or
    // Bypass and not of a gentler threshold.
    const Outcome dry = run({"--set", "Threshold=8", "--set", "Mix=0"});
    const Outcome off = run({"--set", "Threshold=8", "--set", "Bypass=0"});
    EXPECT_GT(largestReduction(gentle.out), 0.5);
    // If the gentle run reports 5 dB, this one must report more than 8 dB.
    EXPECT_GT(largestReduction(hard.out), largestReduction(gentle.out) + 3.0);
    EXPECT_NEAR(largestReduction(dry.out), 0.0, 0.05) << dry.out;
    EXPECT_NEAR(largestReduction(off.out), 0.0, 0.05) << off.out;

    // Switches are named in words.
    const Outcome words = run({"--set", "Bypass=0", "--set", "External Sidechain=1", "--set",
                               "Time Constant=5", "--host-bypass"});
    // The order is not that of the command line: --host-bypass was given last and is listed first,
    // and Time Constant comes ahead of Bypass. This run's stderr is not expected to be empty,
    // because External Sidechain without a key file causes a note.
    EXPECT_NE(words.out.find("settings        host bypass: on, Time Constant: 0.4ms - Auto, "
                             "Bypass: out, External Sidechain: on\n"),
              std::string::npos)
        << words.out;

    const Outcome quiet = run({"--quiet", "--set", "Threshold=8"});
    EXPECT_TRUE(quiet.out.empty()) << quiet.out;
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
}

struct FormatCase {
    // Doubles as the output file's name, so its extension is what selects the container.
    const char* name;
    std::vector<std::string> args;
    int format;
    // When false, the frame count is not compared. The samples themselves are not compared in
    // either case.
    bool lossless;
};

class OutputFormats : public RenderTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(OutputFormats, FollowTheExtensionAndFormat)
{
    const FormatCase& c = GetParam();
    const Channels main = material(2, kFrames, 15, 0.4);
    writeAudio(work / "in.wav", main);
    std::vector<std::string> args{(work / "in.wav").string(), "-o", (work / c.name).string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = runRender(args, logs);
    ASSERT_EQ(run.status, 0) << run.err;
    const Audio out = readAudio(work / c.name);
    // Compares container and sample format together in one value, so a right container with the
    // wrong encoding fails as well.
    EXPECT_EQ(out.format, c.format) << std::hex << out.format;
    EXPECT_EQ(out.rate, kRate);
    EXPECT_EQ(out.channels.size(), 2u);
    if (c.lossless) {
        EXPECT_EQ(out.frames, static_cast<std::int64_t>(kFrames));
    }
    // Nothing else may be left beside the output, such as a temporary file.
    EXPECT_EQ(listing(work), (std::set<std::string>{"in.wav", c.name}));
}

// With no --format, WAV and AIFF get float, FLAC gets 24-bit and Ogg gets Vorbis. The list also
// covers both spellings, "--format pcm16" and "--format=pcm24", and an extension in capitals.
INSTANTIATE_TEST_SUITE_P(
    Containers, OutputFormats,
    ::testing::Values(
        FormatCase{"out.wav", {}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, true},
        FormatCase{"out16.wav", {"--format", "pcm16"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
        FormatCase{"out24.wav", {"--format=pcm24"}, SF_FORMAT_WAV | SF_FORMAT_PCM_24, true},
        FormatCase{"out32.wav", {"--format", "pcm32"}, SF_FORMAT_WAV | SF_FORMAT_PCM_32, true},
        FormatCase{"outd.WAV", {"--format", "double"}, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, true},
        FormatCase{"out.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_FLOAT, true},
        FormatCase{"out.aif", {"--format", "pcm24"}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, true},
        FormatCase{"out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, true},
        FormatCase{"out16.flac", {"--format", "pcm16"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
        FormatCase{"out.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS, false}),
    [](const auto& info) {
        // The dot is not allowed in a test name. No index is added, so each case needs a file name
        // of its own; GoogleTest rejects duplicates.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

TEST_F(RenderTest, IntegerOutputsClipWhereFloatKeepsOvers)
{
    writeAudio(work / "in.wav", material(2, kFrames, 16, 0.9));
    // An output gain of 20 dB is a factor of ten, which takes this material past full scale.
    const std::vector<std::string> loud{"--set", "Output=20", "--set", "Input Gain=-96"};
    auto render = [&](const char* name, const char* format) {
        std::vector<std::string> args{(work / "in.wav").string(), "-o", (work / name).string(),
                                      "--format", format};
        args.insert(args.end(), loud.begin(), loud.end());
        Outcome r = runRender(args, logs);
        EXPECT_EQ(r.status, 0) << r.err;
        return std::make_pair(r, readAudio(work / name).channels);
    };
    auto peakOf = [](const Channels& c) {
        double p = 0.0;
        for (auto& ch : c)
            for (double v : ch)
                p = std::max(p, std::fabs(v));
        return p;
    };
    const auto [floatRun, floats] = render("float.wav", "float");
    const auto [pcmRun, pcm] = render("pcm.wav", "pcm16");
    EXPECT_GT(peakOf(floats), 1.0);
    // libsndfile scales integers to the range -1 to 1 on reading. The highest 16-bit value, 32767,
    // comes back as about 0.99997 and the lowest as exactly -1, hence a limit that includes 1 and
    // a lower bound of 0.99.
    EXPECT_LE(peakOf(pcm), 1.0);
    EXPECT_GT(peakOf(pcm), 0.99); // clipped at full scale, not wrapped around
    // The line break directly after "scale" makes sure the float run doesn't carry the "(clipped
    // in the file)" remark that the next check wants.
    EXPECT_NE(floatRun.out.find("beyond full scale\n"), std::string::npos) << floatRun.out;
    EXPECT_NE(pcmRun.out.find("beyond full scale (clipped in the file)"), std::string::npos)
        << pcmRun.out;
}

TEST_F(RenderTest, ReadsOtherInputFormats)
{
    // 16-bit values, the same in every container.
    Channels main = material(2, kFrames, 17, 0.5);
    // Moves each sample to a multiple of 1/32768: 0.3 becomes 9830/32768, about 0.29999. The float
    // WAV and the two 16-bit files can then hold identical numbers, so any difference between the
    // renders comes from how the input was read.
    for (auto& ch : main)
        for (auto& v : ch)
            v = std::round(v * 32768.0) / 32768.0;
    writeAudio(work / "in.wav", main);
    writeAudio(work / "in.flac", main, kRate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeAudio(work / "in.aiff", main, kRate, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    Channels reference;
    for (const char* name : {"in.wav", "in.flac", "in.aiff"}) {
        const Outcome run = runRender(
            {(work / name).string(), "-o", (work / "out.wav").string(), "--set", "Threshold=5"},
            logs);
        ASSERT_EQ(run.status, 0) << run.err;
        const Channels out = readAudio(work / "out.wav").channels;
        if (reference.empty())
            reference = out;
        else
            EXPECT_EQ(firstDifference(out, reference), -1) << name;
    }
}

TEST_F(RenderTest, PlotIsAPicture)
{
    writeAudio(work / "in.wav", material(2, kFrames, 18));
    writeAudio(work / "key.wav", keyMaterial(1, kFrames));
    const Outcome run = runRender({(work / "in.wav").string(), "-o", (work / "out.wav").string(),
                                   "--plot", (work / "plot.png").string(), "--sidechain",
                                   (work / "key.wav").string(), "--set", "Threshold=6"},
                                  logs);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto png = bytesOf(work / "plot.png");
    // Must stop the test, as the checks below read up to byte 23. The 5000 bytes on top turn away
    // a file that is little more than a header.
    ASSERT_GT(png.size(), 24u + 5000u);
    const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(std::memcmp(png.data(), signature, 8), 0);
    // PNG stores its numbers with the high byte first: 0, 0, 5, 120 gives 5 * 256 + 120 = 1400.
    // The bytes are widened to unsigned before the shift, because a large one shifted by 24 would
    // not fit a signed int.
    auto be32 = [&](size_t at) {
        return (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) |
               (std::uint32_t{png[at + 2]} << 8) | png[at + 3];
    };
    EXPECT_EQ(be32(16), 1400u); // IHDR width
    EXPECT_EQ(be32(20), 840u);  // IHDR height
    EXPECT_EQ(listing(work), (std::set<std::string>{"in.wav", "key.wav", "out.wav", "plot.png"}));
}

} // namespace
