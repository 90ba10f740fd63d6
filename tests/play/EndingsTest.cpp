// How the player ends: Ctrl+C, SIGTERM and SIGHUP, the server going away, each with its exit
// status, the state saved when asked and the xruns counted; and the clear errors that keep
// it from starting.
#include "PlayHarness.h"

using namespace play_test;

namespace {

class PlayEndings : public RenderTest {};

// The expected status is 128 plus the signal's number, the way shells report it: SIGINT is 2, so
// 130; SIGTERM is 15, so 143; SIGHUP is 1, so 129.
struct SignalCase {
    const char* name;
    int signal;
    int status;
};

class PlaySignals : public RenderTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(PlaySignals, EndCleanlyWithTheStateSaved)
{
    // The server comes before the player because its constructor sets JACK_DEFAULT_SERVER, through
    // which the player finds it. It is also destroyed last, so when an assertion returns early the
    // player is killed while its server still runs.
    JackServer server(48000, 256);
    ASSERT_TRUE(server.up());
    Player player({"--no-editor", "--name", playerName(), "--set", "Threshold=3.5", "--set",
                   "Mix=75", "--state-out", (work / "state.bin").string()},
                  logs);
    // A client of the test's own, so that the server can still be asked about ports once the
    // player has exited.
    Client observer(server, "observer");
    // Waits for the player's own word on stderr that it plays. A signal sent before that could
    // stop the start instead, and the test would see a different ending.
    ASSERT_TRUE(player.plays()) << player.err();
    player.signal(GetParam().signal);
    // Waits for the process to exit, so the port lookup and the read of the state file below see
    // what it left behind.
    const Outcome ended = player.finish();
    EXPECT_EQ(ended.status, GetParam().status) << ended.err;
    EXPECT_NE(ended.err.find("xruns"), std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find("state saved"), std::string::npos) << ended.err;
    // The ports went with the client.
    EXPECT_FALSE(observer.hasPort(playerName() + ":out_L"));
    // The state is the renderer's for the same settings.
    const Outcome rendered = runRender({"--set", "Threshold=3.5", "--set", "Mix=75", "--state-out",
                                        (work / "render.bin").string()},
                                       logs);
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    // Byte for byte, so player and renderer must agree on the whole saved state, not just on the
    // two values set here.
    EXPECT_EQ(bytesOf(work / "state.bin"), bytesOf(work / "render.bin"));
}

INSTANTIATE_TEST_SUITE_P(Signals, PlaySignals,
                         ::testing::Values(SignalCase{"CtrlC", SIGINT, 130},
                                           SignalCase{"Term", SIGTERM, 143},
                                           SignalCase{"HangUp", SIGHUP, 129}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayEndings, AFactoryPresetIsPlayedAndWhatWasTunedIsSavedAsAPreset)
{
    JackServer server(48000, 256);
    ASSERT_TRUE(server.up());
    // The preset is named in lower case here and as "Drum Pump" for the renderer below; equal
    // states at the end show that both spellings pick the same preset. Mix=80 is the tuning on top
    // of it.
    Player player({"--no-editor", "--name", playerName(), "--preset", "drum pump", "--set",
                   "Mix=80", "--save-preset", (work / "tuned.vstpreset").string()},
                  logs);
    ASSERT_TRUE(player.plays()) << player.err();
    player.signal(SIGTERM);
    const Outcome ended = player.finish();
    EXPECT_EQ(ended.status, 143) << ended.err;
    EXPECT_NE(ended.err.find("preset saved"), std::string::npos) << ended.err;
    // The renderer reads the saved preset back to the state the same settings give.
    const Outcome saved = runRender({"--state-in", (work / "tuned.vstpreset").string(),
                                     "--state-out", (work / "saved.bin").string()},
                                    logs);
    ASSERT_EQ(saved.status, 0) << saved.err;
    const Outcome rendered = runRender(
        {"--preset", "Drum Pump", "--set", "Mix=80", "--state-out", (work / "render.bin").string()},
        logs);
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    // A preset and a raw state are not compared directly: the saved preset is loaded and written
    // out again as a state, so both sides have the same format.
    EXPECT_EQ(bytesOf(work / "saved.bin"), bytesOf(work / "render.bin"));
}

TEST_F(PlayEndings, TheServerGoingAwayEndsWithStatus3AndTheStateSaved)
{
    auto server = std::make_unique<JackServer>(48000, 256);
    ASSERT_TRUE(server->up());
    Player player(
        {"--no-editor", "--name", playerName(), "--state-out", (work / "state.bin").string()},
        logs);
    ASSERT_TRUE(player.plays()) << player.err();
    // Returns only once jackd has exited, while the player is still running. The destructor's
    // later call finds the pid already cleared and signals nothing.
    server->stop();
    const Outcome ended = player.finish();
    EXPECT_EQ(ended.status, 3) << ended.err;
    EXPECT_NE(ended.err.find("the JACK server has gone away"), std::string::npos) << ended.err;
    EXPECT_EQ(bytesOf(work / "state.bin").size(), 96u);
}

struct ErrorCase {
    const char* name;
    // Only the first {work} in each argument is replaced.
    std::vector<std::string> args; // {work} stands for the test's folder
    bool server;                   // a JACK server runs
    bool display;                  // DISPLAY is set (to a display that does not exist)
    int status;
    // Text that must occur somewhere in the error, not the whole of it.
    const char* message;
};

class PlayErrors : public RenderTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(PlayErrors, SayWhatIsWrong)
{
    const ErrorCase& c = GetParam();
    // Declared outside the branch so that the server lives until the player has finished.
    std::unique_ptr<JackServer> server;
    if (c.server) {
        server = std::make_unique<JackServer>(48000, 256);
        ASSERT_TRUE(server->up());
    } else {
        ::setenv("JACK_DEFAULT_SERVER", "tovrane-test-no-such-server", 1);
    }
    // Both branches act, because the environment belongs to the test process and a value left by
    // an earlier case would otherwise carry over.
    if (c.display)
        ::setenv("DISPLAY", ":4242", 1);
    else
        ::unsetenv("DISPLAY");
    // Made for every case, though only StateOutIntoAFolder and NotAudio use these two. The
    // missing.wav, key.wav and None.vst3 named by other cases are never created, which is their
    // error.
    fs::create_directories(work / "folder");
    std::ofstream(work / "text.wav") << "not audio";
    std::vector<std::string> args;
    // A copy, since the case itself is const; "{work}/text.wav" becomes the folder's path followed
    // by "/text.wav", the 6 being the length of "{work}".
    for (auto a : c.args) {
        if (const auto at = a.find("{work}"); at != std::string::npos)
            a.replace(at, 6, work.string());
        args.push_back(a);
    }
    const Outcome o = Player(args, logs).finish();
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // Exactly one newline: a second message, a usage text or an unterminated line would fail.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
}

// Status 2 marks a command line that is wrong in itself, status 1 something that is absent or
// cannot be used. The --once and --loud cases run with neither --no-editor nor a display, so they
// also require the option to be reported ahead of the missing display.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayErrors,
    ::testing::Values(
        ErrorCase{"NoServer",
                  {"--no-editor"},
                  false,
                  false,
                  1,
                  "start one with `jackd -d alsa` (or `jackd -d dummy`) or run under PipeWire "
                  "(pw-jack tovrane-play ...)"},
        ErrorCase{"NoDisplay", {}, true, false, 1, "no X display: set DISPLAY or use --no-editor"},
        ErrorCase{
            "DisplayNotThere", {}, true, true, 1, "no X display: set DISPLAY or use --no-editor"},
        ErrorCase{
            "MissingFile", {"--no-editor", "{work}/missing.wav"}, true, false, 1, "missing.wav"},
        ErrorCase{"NotAudio", {"--no-editor", "{work}/text.wav"}, true, false, 1, "text.wav"},
        ErrorCase{"MissingKey",
                  {"--no-editor", "--sidechain", "{work}/key.wav"},
                  true,
                  false,
                  1,
                  "key.wav"},
        ErrorCase{"NoBundle",
                  {"--no-editor", "--plugin", "{work}/None.vst3"},
                  true,
                  false,
                  1,
                  "cannot load the plug-in"},
        ErrorCase{"UnknownParameter",
                  {"--no-editor", "--set", "Loudness=3"},
                  true,
                  false,
                  2,
                  "unknown parameter \"Loudness\""},
        ErrorCase{"StateOutIntoAFolder",
                  {"--no-editor", "--state-out", "{work}/folder"},
                  true,
                  false,
                  1,
                  "folder"},
        ErrorCase{"OnceWithoutAFile", {"--once"}, true, false, 2, "--once"},
        ErrorCase{"UnknownOption", {"--loud"}, true, false, 2, "unknown option --loud"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
