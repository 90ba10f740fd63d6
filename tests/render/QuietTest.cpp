// --quiet: it hides the progress bar and the summary, never a note or a warning. Each note
// reaches stderr with and without it, and stdout stays empty with it.
#include "RenderHarness.h"

using namespace render_test;

namespace {

// At 48 kHz this is 0.125 s, and the key file takes half of it: 3000 frames, or 0.0625 s. The
// ShortKey case expects that difference as "0.06 s", so a new length here needs a new text there.
constexpr size_t kFrames = 6000;

struct NoteCase {
    const char* name;
    std::vector<std::string> args; // "@" stands for the work folder
    const char* note;
};

class NotesUnderQuiet : public RenderTest, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(NotesUnderQuiet, ReachStderr)
{
    writeAudio(work / "in.wav", material(2, kFrames, 61, 0.9));
    writeAudio(work / "short.wav", keyMaterial(1, kFrames / 2));
    // Both passes write the same output and log files. The logs are truncated at each start, so
    // the second pass can't find the first one's note.
    for (const bool quiet : {false, true}) {
        std::vector<std::string> args{(work / "in.wav").string()};
        // Copied by value, because the parameter is shared by both passes and its "@" must still
        // be there for the second.
        for (auto a : GetParam().args) {
            if (a[0] == '@')
                a.replace(0, 1, work.string());
            args.push_back(a);
        }
        if (quiet)
            args.push_back("--quiet");
        const Outcome run = runRender(args, logs);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(std::string("tovrane-render: note: ") + GetParam().note),
                  std::string::npos)
            << (quiet ? "with" : "without") << " --quiet:\n"
            << run.err;
        if (quiet) {
            EXPECT_TRUE(run.out.empty()) << run.out;
        } else {
            // Shows that the summary does appear without the switch; otherwise the empty stdout
            // above would prove nothing.
            EXPECT_NE(run.out.find("gain reduction"), std::string::npos) << run.out;
        }
    }
}

// The clipping texts stop at the colon, so the figures that follow are free to change with the
// material.
INSTANTIATE_TEST_SUITE_P(
    Notes, NotesUnderQuiet,
    ::testing::Values(NoteCase{"ShortKey",
                               {"-o", "@/out.wav", "--sidechain", "@/short.wav"},
                               "the sidechain short.wav is 0.06 s shorter than in.wav"},
                      NoteCase{"KeyTheDetectorsDoNotHear",
                               {"-o", "@/out.wav", "--set", "External Sidechain=1"},
                               "\"External Sidechain\" is on but no --sidechain file is given"},
                      NoteCase{"ClippingInALossyFormat",
                               {"-o", "@/out.ogg", "--set", "Output=20", "--set", "Input Gain=-96"},
                               "out.ogg clipped: "},
                      NoteCase{"ClippingInAnIntegerFormat",
                               {"-o", "@/out.wav", "--format", "pcm16", "--set", "Output=20",
                                "--set", "Input Gain=-96"},
                               "out.wav clipped: "}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
