// Every failure ends with one line "tovrane-render: error: ...", a non-zero exit status, and
// nothing left behind: no output, no picture, no state, no temporary file.
#include "RenderHarness.h"

using namespace render_test;

namespace {

// Length of the generated audio files, in frames. The escaped-names test also halves it for its
// key, giving 3000 frames beside an input of 6000.
constexpr size_t kFrames = 6000;

// One row of the table of failures below. The rows fill it by position, so a change in the order
// of the fields must be carried through each row.
struct ErrorCase {
    // Becomes the last part of the test's name through the lambda that closes the instantiation.
    // GoogleTest therefore needs it to be unique in the table and made of letters, digits and
    // underscores alone.
    const char* name;
    // Passed through inFolder() before the run, so "@/none.wav" turns into none.wav inside this
    // test's own folder. Arguments such as "-" or "--block" carry no "@".
    std::vector<std::string> args; // "@" stands for the work folder
    // Kept to a part because the full line may hold the path of the work folder: "none.wav: no
    // such file" leaves out the folder in front of the name.
    const char* message;           // part of the error line
    // In the table, 2 goes with arguments that are wrong or contradict each other, such as
    // "--block 0". 1 goes with what the run meets in files, folders, encoders or the bundle, such
    // as an input that does not exist.
    int status;
};

// Joins the common fixture with the table's parameter, which is what makes GetParam() available.
// GoogleTest builds a fresh fixture for each case, so SetUp() runs again each time and no case
// depends on files another one changed.
class Errors : public RenderTest, public ::testing::WithParamInterface<ErrorCase> {
protected:
    // Writes the files for the whole table, whichever of them a case uses. They are in place
    // before the test body lists the folder, so they count as what was there before the run.
    void SetUp() override
    {
        // GoogleTest calls just the overriding SetUp(), so the base class's part runs only through
        // this call. It comes ahead of the first use of the work folder.
        RenderTest::SetUp();
        // The good stereo input. Most cases use it so that the fault they name is the one the tool
        // reports.
        writeAudio(work / "in.wav", material(2, kFrames, 21));
        // A second good input, needed where several inputs meet a single -o.
        writeAudio(work / "mono.wav", material(1, kFrames, 22));
        // Serves twice: as a sidechain whose rate differs from that of in.wav, and as an input at
        // a rate the Opus encoder refuses.
        writeAudio(work / "key44.wav", keyMaterial(1, kFrames), 44100);
        // One channel more than the tool takes, tried both as the input and as the sidechain.
        writeAudio(work / "three.wav", material(3, kFrames, 23));
        // The name and extension are acceptable, so the failure has to come from reading the
        // contents. The temporary stream is destroyed at the end of the statement, which flushes
        // and closes the file before the tool opens it.
        std::ofstream(work / "text.wav") << "not audio at all\n";
        // Five bytes, which the plug-in refuses as a stored state. That case also asks for
        // --state-out, so it shows that no state file is left after the refusal.
        std::ofstream(work / "short.bin") << "12345";
        // A state file named like a picture. With another extension, an --editor-png aimed at it
        // would meet the "name it with .png" error instead of the clash with an input.
        std::ofstream(work / "state.png") << std::string(96, '\0');
        // The folders carry file extensions on purpose: the format can be told from the name,
        // which leaves being a folder as the thing to refuse. This one stands in as an input and
        // as an output.
        fs::create_directories(work / "folder.wav");
        fs::create_directories(work / "folder.png");
        // A header that claims a rate no file has, and rates just outside the plug-in's.
        writeForgedRate(work / "forged.wav", 2147483647u);
        // One below the lowest rate, 1000 Hz, as 768001 is one above the highest. The pair pins
        // both ends of the range.
        writeForgedRate(work / "rate999.wav", 999u);
        writeForgedRate(work / "rate768001.wav", 768001u);
        // Exactly the highest rate, which the range check lets through. The case that uses it must
        // get as far as the Ogg Vorbis encoder and fail there, with a different message.
        writeForgedRate(work / "rate768000.wav", 768000u);
        // A bundle whose library is cut short: its segments reach beyond the end of the file.
        const fs::path library = vst3host::Module::libraryPath(work / "Cut.vst3");
        // An output stream creates no folders, so the inner folders of the bundle have to exist
        // before the library is written.
        fs::create_directories(library.parent_path());
        const std::string whole = slurp(vst3host::Module::libraryPath(TOVRANE_BUNDLE));
        // Keeps the first third, rounded down: 1000 bytes would leave 333. The headers at the
        // start survive and still describe segments of the full length, so the error is about a
        // segment and not about an unknown kind of file.
        std::ofstream(library, std::ios::binary) << whole.substr(0, whole.size() / 3);
    }
};

// Runs once for each row of the table. The steps are the same for all of them, so a new failure
// needs a new row and no new code, unless it needs a new file in SetUp().
TEST_P(Errors, OneLineNonZeroAndNothingLeftBehind)
{
    const ErrorCase& c = GetParam();
    // Must be taken before the run. A listing made afterwards would already contain whatever the
    // tool left behind, and the comparison could not show it.
    const auto before = listing(work);
    const Outcome run = runRender(inFolder(c.args, work), logs);
    // Gets the listing from before the run along with the folder, so status, message and leftovers
    // are judged together for each case.
    expectCleanFailure(run, c.status, c.message, before, work);
}

// An output name with nothing wrong in it, for cases whose fault lies elsewhere. The case that
// sets --out-type beside an extension expects "out.wav" in its message, so renaming this breaks
// it.
const std::string kOut = "@/out.wav";

// Tests come out as Cases/Errors.OneLineNonZeroAndNothingLeftBehind/MissingInput and so on. Give a
// new row a single fault, or the message will depend on which check the tool makes first. Limits
// are tried just outside the range: 65537 for a block of at most 65536, 21 for an Output of at
// most 20 dB. MadeOutDirRemoved puts a good input ahead of the missing one and asks for a folder
// two levels deep, so both levels must be gone afterwards.
INSTANTIATE_TEST_SUITE_P(
    Cases, Errors,
    ::testing::Values(
        // Inputs.
        ErrorCase{"MissingInput", {"@/none.wav", "-o", kOut}, "none.wav: no such file", 1},
        ErrorCase{"NotAudio", {"@/text.wav", "-o", kOut}, "cannot read", 1},
        ErrorCase{"FolderAsInput", {"@/folder.wav", "-o", kOut}, "is a folder", 1},
        ErrorCase{"ThreeChannels",
                  {"@/three.wav", "-o", kOut},
                  "has 3 channels; tovrane-render takes mono or stereo",
                  1},
        ErrorCase{"MissingSidechain",
                  {"@/in.wav", "-o", kOut, "--sidechain", "@/none.wav"},
                  "none.wav: no such file",
                  1},
        ErrorCase{"SidechainRate",
                  {"@/in.wav", "-o", kOut, "--sidechain", "@/key44.wav"},
                  "runs at 44100 Hz but",
                  1},
        ErrorCase{"SidechainChannels",
                  {"@/in.wav", "-o", kOut, "--sidechain", "@/three.wav"},
                  "has 3 channels",
                  1},
        ErrorCase{
            "OutputReplacesInput", {"@/in.wav", "-o", "@/in.wav"}, "would replace an input", 2},
        ErrorCase{"ForgedRate",
                  {"@/forged.wav", "-o", kOut},
                  "forged.wav runs at 2147483647 Hz; tovrane-render takes 1000 Hz to 768000 Hz",
                  1},
        ErrorCase{"RateBelowRange",
                  {"@/rate999.wav", "-o", kOut},
                  "rate999.wav runs at 999 Hz; tovrane-render takes 1000 Hz to 768000 Hz",
                  1},
        ErrorCase{"RateAboveRange",
                  {"@/rate768001.wav", "-o", kOut},
                  "runs at 768001 Hz; tovrane-render takes 1000 Hz to 768000 Hz",
                  1},
        ErrorCase{"ForgedSidechainRate",
                  {"@/in.wav", "-o", kOut, "--sidechain", "@/forged.wav"},
                  "forged.wav runs at 2147483647 Hz; tovrane-render takes 1000 Hz to 768000 Hz",
                  1},
        ErrorCase{"ControlCharactersInNames",
                  {"@/bad\x1b[31m\tname\n.wav", "-o", kOut},
                  "bad\\x1b[31m\\tname\\n.wav: no such file",
                  1},
        // Outputs.
        ErrorCase{"UnknownExtension",
                  {"@/in.wav", "-o", "@/out.xyz"},
                  "cannot tell the output format",
                  2},
        ErrorCase{"UnknownOutExt",
                  {"@/in.wav", "--out-dir", "@/made", "--out-ext", "xyz"},
                  "cannot tell the output format",
                  2},
        ErrorCase{"FormatNotInContainer",
                  {"@/in.wav", "-o", "@/out.flac", "--format", "float"},
                  "FLAC takes pcm16, pcm24",
                  2},
        ErrorCase{"DoubleIntoFlac",
                  {"@/in.wav", "-o", "@/out.flac", "--format", "double"},
                  "FLAC files cannot hold double samples",
                  2},
        ErrorCase{"OutputIsAFolder", {"@/in.wav", "-o", "@/folder.wav"}, "is a folder", 1},
        ErrorCase{
            "PlotIsAFolder", {"@/in.wav", "-o", kOut, "--plot", "@/folder.png"}, "is a folder", 1},
        ErrorCase{"EncoderRefusesHighRate",
                  {"@/rate768000.wav", "-o", "@/out.ogg"},
                  "the Ogg Vorbis encoder does not take 768000 Hz",
                  1},
        // Folders the run made are removed again when it fails.
        ErrorCase{"MadeOutDirRemoved",
                  {"@/in.wav", "@/none.wav", "--out-dir", "@/made/deeper", "--plot-dir", "@/plots"},
                  "none.wav: no such file",
                  1},
        ErrorCase{"FormatForLossy",
                  {"@/in.wav", "-o", "@/out.ogg", "--format", "pcm16"},
                  "--format applies to",
                  2},
        ErrorCase{"UnknownFormat",
                  {"@/in.wav", "-o", kOut, "--format", "pcm8"},
                  "--format takes float, pcm16",
                  2},
        ErrorCase{"MissingOutputFolder", {"@/in.wav", "-o", "@/nowhere/out.wav"}, "no folder", 1},
        ErrorCase{"MissingPlotFolder",
                  {"@/in.wav", "-o", kOut, "--plot", "@/nowhere/p.png"},
                  "no folder",
                  1},
        ErrorCase{"MissingStateFolder",
                  {"@/in.wav", "-o", kOut, "--state-out", "@/nowhere/s.bin"},
                  "cannot write",
                  1},
        // Opus takes 48 kHz but not 44.1 kHz; the encoder says so once the files are open.
        ErrorCase{"EncoderRefusesRate",
                  {"@/key44.wav", "-o", "@/out.opus", "--plot", "@/p.png"},
                  "cannot write",
                  1},
        ErrorCase{
            "PlotNotPng", {"@/in.wav", "-o", kOut, "--plot", "@/p.jpg"}, "name it with .png", 2},
        ErrorCase{"SameTargetTwice",
                  {"@/in.wav", "-o", kOut, "--plot", "@/p.png", "--state-out", "@/p.png"},
                  "two outputs",
                  2},
        // The editor picture.
        ErrorCase{"EditorScaleTooLarge",
                  {"--editor-png", "@/e.png", "--editor-scale", "2.5"},
                  "--editor-scale takes a number from 0.6 to 2.4, got \"2.5\"",
                  2},
        ErrorCase{"EditorScaleNotANumber",
                  {"--editor-png", "@/e.png", "--editor-scale", "big"},
                  "--editor-scale takes a number",
                  2},
        ErrorCase{"ScreenScaleBelowOne",
                  {"--editor-png", "@/e.png", "--screen-scale", "0.5"},
                  "--screen-scale takes a number from 1 to 4",
                  2},
        ErrorCase{"EditorScaleWithoutPicture",
                  {"@/in.wav", "-o", kOut, "--editor-scale", "1"},
                  "go with --editor-png FILE",
                  2},
        ErrorCase{"EditorPictureNotPng", {"--editor-png", "@/e.jpg"}, "name it with .png", 2},
        ErrorCase{"EditorPictureIsAFolder", {"--editor-png", "@/folder.png"}, "is a folder", 1},
        ErrorCase{"EditorPictureReplacesState",
                  {"--state-in", "@/state.png", "--editor-png", "@/state.png"},
                  "would replace an input",
                  2},
        ErrorCase{"EditorPictureSameAsPlot",
                  {"@/in.wav", "-o", kOut, "--plot", "@/p.png", "--editor-png", "@/p.png"},
                  "two outputs",
                  2},
        ErrorCase{
            "EditorPictureFolderMissing", {"--editor-png", "@/nowhere/e.png"}, "no folder", 1},
        // Parameters.
        ErrorCase{"UnknownTitle",
                  {"@/in.wav", "-o", kOut, "--set", "Treshold=5"},
                  "unknown parameter \"Treshold\"; the titles are Input Gain, Threshold,",
                  2},
        ErrorCase{"UnknownId",
                  {"@/in.wav", "-o", kOut, "--set", "42=1"},
                  "no parameter has the ID 42",
                  2},
        ErrorCase{"OutOfRange",
                  {"@/in.wav", "-o", kOut, "--set", "Output=21"},
                  "\"Output\" takes a number from -20 to 20 dB; got \"21\"",
                  2},
        ErrorCase{"NotANumber",
                  {"@/in.wav", "-o", kOut, "--set", "Mix=lots"},
                  "\"Mix\" takes a number from 0 to 100 %; got \"lots\", which is not a number",
                  2},
        ErrorCase{"TwoSigns",
                  {"@/in.wav", "-o", kOut, "--set", "Threshold=+-5"},
                  "got \"+-5\", which is not a number",
                  2},
        ErrorCase{"WrongUnits",
                  {"@/in.wav", "-o", kOut, "--set", "Output=3 Hz"},
                  "takes a number from -20 to 20 dB; got \"3 Hz\", which is not in dB",
                  2},
        ErrorCase{"UnknownText",
                  {"@/in.wav", "-o", kOut, "--set", "Time Constant=fast"},
                  "\"Time Constant\" takes one of: 0 \"0.2ms - 0.3sec\"",
                  2},
        ErrorCase{"UnknownSwitchWord",
                  {"@/in.wav", "-o", kOut, "--set", "Bypass=maybe"},
                  "\"Bypass\" takes one of: 0 \"out\" or \"off\", 1 \"in\" or \"on\"; got "
                  "\"maybe\"",
                  2},
        ErrorCase{"BetweenSteps",
                  {"@/in.wav", "-o", kOut, "--set", "Time Constant=2.5"},
                  "takes one of",
                  2},
        ErrorCase{"NoEquals",
                  {"@/in.wav", "-o", kOut, "--set", "Threshold"},
                  "--set takes NAME=VALUE",
                  2},
        // State.
        ErrorCase{"MissingState",
                  {"@/in.wav", "-o", kOut, "--state-in", "@/none.bin"},
                  "none.bin: no such file",
                  1},
        ErrorCase{"RefusedState",
                  {"@/in.wav", "-o", kOut, "--state-in", "@/short.bin", "--state-out", "@/s.bin"},
                  "refuses the stored state",
                  1},
        // The command line and the bundle.
        ErrorCase{"MissingBundle",
                  {"@/in.wav", "-o", kOut, "--plugin", "@/None.vst3"},
                  "cannot load the plug-in",
                  1},
        ErrorCase{"CutBundle",
                  {"@/in.wav", "-o", kOut, "--plugin", "@/Cut.vst3"},
                  "Cut.so is damaged: a segment reaches beyond the end of the file",
                  1},
        ErrorCase{"NoOutputNamed", {"@/in.wav"}, "name the output with -o FILE", 2},
        // Standard input and output.
        ErrorCase{"StandardInputTwice",
                  {"-", "-o", kOut, "--sidechain", "-"},
                  "standard input (-) can be read once",
                  2},
        ErrorCase{"StandardInputIntoAFolder",
                  {"-", "@/in.wav", "--out-dir", "@/out"},
                  "standard input has no name to give its output in --out-dir",
                  2},
        ErrorCase{"StandardOutputWithoutType",
                  {"@/in.wav", "-o", "-"},
                  "cannot tell the output format of standard output, which has no extension; "
                  "name it with --out-type",
                  2},
        ErrorCase{"UnknownOutputType",
                  {"@/in.wav", "-o", "-", "--out-type", "mp4"},
                  "unknown output type \"mp4\"; --out-type takes one of .wav",
                  2},
        ErrorCase{"OutputTypeBesideAnExtension",
                  {"@/in.wav", "-o", kOut, "--out-type", "au"},
                  "out.wav names its format by its extension; --out-type is for -o - or a name",
                  2},
        ErrorCase{"OutputTypeForAFolder",
                  {"@/in.wav", "--out-dir", "@/out", "--out-type", "au"},
                  "--out-type names the format of -o; the --out-dir outputs take --out-ext",
                  2},
        ErrorCase{
            "NotAudioFromStandardInput", {"-", "-o", kOut}, "cannot read standard input: ", 1},
        ErrorCase{"NoInput", {"-o", kOut}, "no input file", 2},
        ErrorCase{"OutputForSeveral", {"@/in.wav", "@/mono.wav", "-o", kOut}, "use --out-dir", 2},
        ErrorCase{"BlockZero",
                  {"@/in.wav", "-o", kOut, "--block", "0"},
                  "--block takes a whole number from 1",
                  2},
        ErrorCase{"BlockTooLarge",
                  {"@/in.wav", "-o", kOut, "--block", "65537"},
                  "--block takes a whole number from 1 to 65536",
                  2},
        ErrorCase{"Precision",
                  {"@/in.wav", "-o", kOut, "--precision", "16"},
                  "--precision takes 32 or 64",
                  2},
        ErrorCase{
            "UnknownOption", {"@/in.wav", "-o", kOut, "--louder"}, "unknown option --louder", 2},
        ErrorCase{"MissingValue", {"@/in.wav", "-o"}, "-o needs a value", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of ControlCharactersInNames for a run that succeeds: the names in ordinary
// messages must be escaped too, not just those in error lines.
TEST_F(RenderTest, NamesAreShownWithControlCharactersEscaped)
{
    // Holds a real tab, then "here", and a real escape character. The hexadecimal escape ends at
    // "[", which is no hexadecimal digit, so "[2J" stays plain text.
    const std::string name = "tab\there\x1b[2J.wav";
    writeAudio(work / name, material(2, kFrames, 24));
    // Half as long as the input, so the key runs out at frame 3000 of 6000.
    writeAudio(work / "key.wav", keyMaterial(1, kFrames / 2));
    const Outcome run = runRender({(work / name).string(), "-o", (work / "out.wav").string(),
                                   "--sidechain", (work / "key.wav").string()},
                                  logs);
    // Stops here on failure, since the checks below are about the messages of a successful run.
    ASSERT_EQ(run.status, 0) << run.err;
    // Both streams have to show the input's name, so a change that stops mentioning it on standard
    // error fails here even if the escaping still works.
    for (const auto* stream : {&run.out, &run.err}) {
        EXPECT_NE(stream->find("tab\\there\\x1b[2J.wav"), std::string::npos) << *stream;
        // Finding the escaped form is not enough, because the raw name could appear elsewhere in
        // the same stream. Newlines are left out of the count, as they end the tool's own lines.
        EXPECT_EQ(std::count_if(stream->begin(), stream->end(),
                                [](char c) { return c == '\t' || c == '\x1b'; }),
                  0)
            << *stream;
    }
}

// The list is kept by hand: an option added to the tool is checked once its name is added here.
TEST_F(RenderTest, HelpDocumentsEveryOption)
{
    const Outcome run = runRender({"--help"}, logs);
    ASSERT_EQ(run.status, 0);
    // The last entry is not an option but the path of the bundle the tests were built with, which
    // the help text must show as well.
    for (const char* option :
         {"--output",      "--out-dir",      "--out-ext",    "--format",       "--plot",
          "--plot-dir",    "--quiet",        "--plugin",     "--set",          "--sidechain",
          "--host-bypass", "--state-in",     "--state-out",  "--list-params",  "--block",
          "--precision",   "--trim-latency", "--editor-png", "--editor-scale", "--screen-scale",
          "--version",     TOVRANE_BUNDLE})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

// The expected text is put together from what the bundle itself reports when loaded here, so a new
// plug-in version or name needs no change to this test.
TEST_F(RenderTest, VersionNamesTheToolAndTheBundleItLoads)
{
    const Outcome run = runRender({"--version"}, logs);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto module = vst3host::Module::load(TOVRANE_BUNDLE);
    const auto plugin = module->audioEffectClass();
    // Compares the whole of standard output: the tool's line, then "plug-in: NAME VERSION by
    // VENDOR (SDK), PATH". An extra line or space fails. The std::string at the front is needed
    // because two C strings cannot be joined with +.
    EXPECT_EQ(run.out, std::string("tovrane-render ") + TOVRANE_VERSION +
                           "\nplug-in: " + plugin.name + " " + plugin.version + " by " +
                           module->factoryInfo().vendor + " (" + plugin.sdkVersion + "), " +
                           TOVRANE_BUNDLE + "\n");
    EXPECT_TRUE(run.err.empty()) << run.err;

    // Another bundle, which does not load: the tool's version still, then the error.
    const Outcome missing =
        runRender({"--version", "--plugin", (work / "None.vst3").string()}, logs);
    // The same status as the MissingBundle case in the table: a bundle that cannot be loaded fails
    // the run even when only the version was asked for.
    EXPECT_EQ(missing.status, 1);
    // An exact match, so no part of the "plug-in:" line may appear. The tool's own line must not
    // depend on the bundle being loaded.
    EXPECT_EQ(missing.out, std::string("tovrane-render ") + TOVRANE_VERSION + "\n");
    EXPECT_NE(missing.err.find("error: cannot load the plug-in"), std::string::npos) << missing.err;
}

} // namespace
