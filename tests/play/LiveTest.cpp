// The player live: a signal played into its inputs comes out, after the latency it reports
// on its ports, sample for sample as tovrane-render writes it for the same settings and
// block size, at two rates and two period sizes, and with a key on the sidechain inputs.
//
// The plug-in is not at rest in silence (its colour stage settles from a fresh start for a
// while), so the recording is compared from a known fresh start: the server changes its
// period once everything is connected, the player outputs silence while it sets the plug-in
// up again, and the fresh plug-in's first output (its latency of zeros, then the settling of
// its colour stage) shows where it started. The render gets the same silence before the
// signal.
#include "PlayHarness.h"

using namespace play_test;

namespace {

struct LiveCase {
    const char* name;
    int rate;
    int firstPeriod;
    int period; // after the change
    std::vector<std::string> settings;
    bool keyed; // a key on the sidechain inputs
};

class LiveMatchesRender : public RenderTest, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(LiveMatchesRender, SampleForSampleAfterTheLatency)
{
    const LiveCase& c = GetParam();
    JackServer server(c.rate, c.firstPeriod);
    ASSERT_TRUE(server.up());
    const Channels signal = liveSignal(c.rate, 0.5);
    const Channels key = c.keyed ? keyMaterial(2, signal[0].size()) : Channels{};

    std::vector<std::string> args{"--no-editor", "--no-connect", "--name", playerName()};
    if (c.keyed)
        args.insert(args.end(), {"--set", "External Sidechain=1"});
    args.insert(args.end(), c.settings.begin(), c.settings.end());
    Player player(args, logs);
    Source source(server, signal, key);
    Sink sink(server, 8.0);
    ASSERT_TRUE(portsAppear(source, playerName())) << player.err();
    for (const std::string side : {"L", "R"}) {
        ASSERT_TRUE(source.connect(source.name() + ":main_" + side, playerName() + ":in_" + side));
        ASSERT_TRUE(
            source.connect(source.name() + ":key_" + side, playerName() + ":sidechain_" + side));
        ASSERT_TRUE(sink.connect(playerName() + ":out_" + side, sink.name() + ":in_" + side));
    }

    // The ports say what comes later: the outputs are the plug-in's latency behind the
    // inputs, in both directions.
    auto range = [&](const char* port, jack_latency_callback_mode_t mode) {
        jack_latency_range_t r{};
        const std::string name = playerName() + ":" + port;
        jack_port_get_latency_range(jack_port_by_name(source.get(), name.c_str()), mode, &r);
        return r;
    };
    EXPECT_EQ(range("out_L", JackCaptureLatency).min - range("in_L", JackCaptureLatency).min,
              kPlayLatency);
    EXPECT_EQ(range("out_R", JackCaptureLatency).max - range("in_R", JackCaptureLatency).max,
              kPlayLatency);
    EXPECT_EQ(range("in_L", JackPlaybackLatency).min - range("out_L", JackPlaybackLatency).min,
              kPlayLatency);

    // The new period: silence, then a fresh plug-in.
    sink.record();
    ASSERT_TRUE(sink.recording());
    ASSERT_EQ(jack_set_buffer_size(source.get(), static_cast<jack_nframes_t>(c.period)), 0);
    std::this_thread::sleep_for(400ms);
    source.play();
    ASSERT_TRUE(source.finishes());
    const jack_nframes_t signalStart = source.start();
    const std::size_t frames = signal[0].size();
    ASSERT_TRUE(sink.reaches(signalStart + static_cast<jack_nframes_t>(frames)));
    player.signal(SIGTERM);
    const Outcome ended = player.finish();
    EXPECT_EQ(ended.status, 143) << ended.err;
    EXPECT_NE(ended.err.find("in periods of " + std::to_string(c.period) +
                             "; the plug-in is set up again"),
              std::string::npos)
        << ended.err;

    // The fresh start: the last stretch of exact silence before the signal ends the
    // latency after it.
    const Channels& all = sink.all();
    const std::size_t signalAt = signalStart - sink.start();
    std::size_t firstSound = signalAt;
    while (firstSound > 0 && (all[0][firstSound - 1] != 0.0 || all[1][firstSound - 1] != 0.0))
        --firstSound;
    ASSERT_GT(firstSound, kPlayLatency);
    ASSERT_LT(firstSound, signalAt) << "no silence while the plug-in was set up again";
    const std::size_t freshStart = firstSound - kPlayLatency;

    // The same input through tovrane-render, in blocks of the period. The signal reaches the
    // player in the cycle the source plays it or up to a period later (as the server runs
    // the clients): each is tried, and one must agree sample for sample, silence and all.
    auto renderWithLead = [&](std::size_t lead) {
        Channels input(2, std::vector<double>(lead, 0.0));
        Channels keyInput(2, std::vector<double>(lead, 0.0));
        for (std::size_t ch = 0; ch < 2; ++ch) {
            input[ch].insert(input[ch].end(), signal[ch].begin(), signal[ch].end());
            if (c.keyed)
                keyInput[ch].insert(keyInput[ch].end(), key[ch].begin(), key[ch].end());
        }
        writeAudio(work / "in.wav", input, c.rate);
        std::vector<std::string> render{(work / "in.wav").string(),  "-o",
                                        (work / "out.wav").string(), "--block",
                                        std::to_string(c.period),    "-q"};
        if (c.keyed) {
            writeAudio(work / "key.wav", keyInput, c.rate);
            render.insert(render.end(), {"--sidechain", (work / "key.wav").string()});
        }
        render.insert(render.end(), c.settings.begin(), c.settings.end());
        const Outcome rendered = runRender(render, logs);
        EXPECT_EQ(rendered.status, 0) << rendered.err;
        return readAudio(work / "out.wav").channels;
    };
    std::int64_t mismatch = 0;
    std::size_t lead = 0;
    const auto step = static_cast<std::size_t>(std::min(c.firstPeriod, c.period));
    for (std::size_t delay = 0; delay <= static_cast<std::size_t>(c.period); delay += step) {
        lead = signalAt + delay - freshStart;
        const Channels got =
            sink.from(sink.start() + static_cast<jack_nframes_t>(freshStart), lead + frames);
        mismatch = firstDifference(got, renderWithLead(lead));
        if (mismatch < 0)
            break;
    }
    EXPECT_EQ(mismatch, -1) << "the recording differs from the render from frame " << mismatch;
    const Channels got =
        sink.from(sink.start() + static_cast<jack_nframes_t>(freshStart), lead + frames);
    double energy = 0.0;
    for (std::size_t i = lead + kPlayLatency; i < lead + frames; ++i)
        energy += got[0][i] * got[0][i];
    EXPECT_GT(energy, 1.0) << "the signal comes out";
}

const std::vector<std::string> kCompressing{"--set", "Threshold=6", "--set",
                                            "Time Constant=0.2ms - Auto"};

INSTANTIATE_TEST_SUITE_P(
    RatesAndPeriods, LiveMatchesRender,
    ::testing::Values(LiveCase{"At48kIn128", 48000, 256, 128, kCompressing, false},
                      LiveCase{"At48kIn256", 48000, 512, 256, kCompressing, false},
                      LiveCase{"At44k1In128", 44100, 256, 128, kCompressing, false},
                      LiveCase{"At44k1In256", 44100, 512, 256, {"--set", "Mix=60"}, false},
                      LiveCase{"KeyedAt48kIn128", 48000, 256, 128, {"--set", "Threshold=4"}, true}),
    [](const ::testing::TestParamInfo<LiveCase>& info) { return std::string(info.param.name); });

} // namespace
