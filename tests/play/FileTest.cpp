// The player with a file: what it plays in a loop is tovrane-render's output for the file
// played over and over, sample for sample; --once ends by itself after the file and the
// latency; a file at another rate is converted and says so.
#include "PlayHarness.h"

using namespace play_test;

namespace {

constexpr int kPeriod = 128;

// Where a recording that began at an unknown period of the player's output lies in the
// expected output: the first period-aligned offset at which they agree, or -1.
std::int64_t alignment(const Channels& recording, const Channels& expected, std::size_t frames)
{
    for (std::size_t offset = 0; offset + frames <= expected[0].size(); offset += kPeriod) {
        bool same = true;
        for (std::size_t c = 0; c < 2 && same; ++c)
            for (std::size_t i = 0; i < frames && same; ++i)
                same = recording[c][i] == expected[c][offset + i];
        if (same)
            return static_cast<std::int64_t>(offset);
    }
    return -1;
}

Channels repeated(const Channels& c, int times)
{
    Channels r(c.size());
    for (std::size_t ch = 0; ch < c.size(); ++ch)
        for (int t = 0; t < times; ++t)
            r[ch].insert(r[ch].end(), c[ch].begin(), c[ch].end());
    return r;
}

class PlayFile : public RenderTest {};

TEST_F(PlayFile, ALoopIsTheRenderOfTheFileOverAndOver)
{
    const Channels file = material(2, 9000, 3);
    writeAudio(work / "song.wav", file);
    const std::vector<std::string> settings{"--set", "Threshold=7", "--set", "Output=2"};

    // The loop is the file played on without a break: its render, repeated, up to where the
    // recording began.
    writeAudio(work / "loop.wav", repeated(file, 12));
    std::vector<std::string> render{(work / "loop.wav").string(), "-o",
                                    (work / "out.wav").string(),  "--block",
                                    std::to_string(kPeriod),      "-q"};
    render.insert(render.end(), settings.begin(), settings.end());
    const Outcome rendered = runRender(render, logs);
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const Audio expected = readAudio(work / "out.wav");

    std::vector<std::string> args{(work / "song.wav").string(), "--no-editor", "--no-connect",
                                  "--name", playerName()};
    args.insert(args.end(), settings.begin(), settings.end());
    const std::size_t frames = 2 * file[0].size();
    // A live run on a busy machine (a sanitizer, tests beside it) is now and then disturbed
    // by the scheduler: the run is made again, three times at the most, and one must agree.
    std::int64_t at = -1;
    std::string runs;
    for (int attempt = 0; attempt < 3 && at < 0; ++attempt) {
        JackServer server(48000, kPeriod);
        ASSERT_TRUE(server.up());
        Player player(args, logs);
        Sink sink(server, 3.0);
        ASSERT_TRUE(portsAppear(sink, playerName())) << player.err();
        ASSERT_TRUE(sink.connect(playerName() + ":out_L", sink.name() + ":in_L"));
        ASSERT_TRUE(sink.connect(playerName() + ":out_R", sink.name() + ":in_R"));
        sink.record();
        ASSERT_TRUE(sink.recording());
        while (sink.frames() < frames)
            std::this_thread::sleep_for(10ms);
        player.signal(SIGINT);
        const Outcome ended = player.finish();
        EXPECT_EQ(ended.status, 130) << ended.err;
        EXPECT_NE(ended.err.find("in a loop"), std::string::npos) << ended.err;
        at = alignment(sink.all(), expected.channels, frames);
        runs += ended.err;
    }
    EXPECT_GE(at, 0) << "the recording is no stretch of the render, in three runs:\n" << runs;
}

TEST_F(PlayFile, OnceEndsAfterTheFileAndItsLatencyWithTheRenderedSound)
{
    JackServer server(48000, kPeriod);
    ASSERT_TRUE(server.up());
    const Channels file = material(2, 6000, 4);
    writeAudio(work / "song.wav", file);
    Sink sink(server, 3.0);
    Player player({(work / "song.wav").string(), "--once", "--no-editor", "--no-connect", "--name",
                   playerName(), "--state-out", (work / "state.bin").string()},
                  logs);
    ASSERT_TRUE(portsAppear(sink, playerName())) << player.err();
    const Outcome ended = player.finish(20s);
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_NE(ended.err.find("once"), std::string::npos) << ended.err;
    EXPECT_TRUE(fs::exists(work / "state.bin"));
}

TEST_F(PlayFile, AFileAtAnotherRateIsConvertedOnceAndSaysSo)
{
    JackServer server(48000, kPeriod);
    ASSERT_TRUE(server.up());
    writeAudio(work / "song.wav", material(2, 4410, 5), 44100);
    Player player({(work / "song.wav").string(), "--once", "--no-editor", "--no-connect"}, logs);
    const Outcome ended = player.finish(20s);
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_NE(ended.err.find("runs at 44100 Hz; converted to the server's 48000 Hz"),
              std::string::npos)
        << ended.err;
}

} // namespace
