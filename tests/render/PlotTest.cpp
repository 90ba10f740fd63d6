// --plot and --plot-dir read back as pictures: the gain-reduction shading is one piece at
// every length, and the reduction axis is shared: by the plots of one batch, and by any
// plots drawn with the same --plot-range.
#include "RenderHarness.h"

using namespace render_test;

namespace {

// The plot's layout: the reduction panel and the column of its axis labels.
constexpr int kLeft = 96;
constexpr int kRight = 1364;
constexpr int kReductionTop = 576;
constexpr int kReductionBottom = 764;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// The pixels of a rectangle, row by row.
std::vector<std::uint32_t> crop(const Png& png, int left, int top, int right, int bottom)
{
    std::vector<std::uint32_t> r;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            r.push_back(png.at(x, y));
    return r;
}

std::vector<std::uint32_t> reductionAxis(const Png& png)
{
    return crop(png, 0, kReductionTop - 10, kLeft - 1, kReductionBottom + 10);
}

class Plots : public RenderTest {
protected:
    // Renders with its plot; the input at a low rate keeps long files quick.
    Png plot(const char* input, std::vector<std::string> extra)
    {
        std::vector<std::string> args{(work / input).string(), "-o", (logs / "out.wav").string(),
                                      "--plot", (work / "plot.png").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const Outcome run = runRender(args, logs);
        EXPECT_EQ(run.status, 0) << run.err;
        return readPng(work / "plot.png");
    }
};

TEST_F(Plots, ShadingHasNoSeamsAtAnyLength)
{
    // From fewer windows than pixel columns to more: 60 s has 1200 windows of 50 ms for
    // 1268 columns, where every 18th column or so used to stay white.
    for (const double seconds : {10.0, 30.0, 60.0, 64.0, 100.0}) {
        constexpr int kLowRate = 4000;
        const auto frames = static_cast<size_t>(seconds * kLowRate);
        writeAudio(work / "in.wav", material(1, frames, 71, 0.9), kLowRate);
        const Png png = plot("in.wav", {"--set", "Threshold=9", "--plot-range", "3"});
        ASSERT_EQ(png.width, 1400);
        // Just below the 0 dB line the shading runs from the first second to the end.
        const int y = kReductionTop + 4;
        std::vector<int> white;
        for (int x = kLeft + (kRight - kLeft) / static_cast<int>(seconds) + 2; x < kRight - 4; ++x)
            if (png.at(x, y) == kWhite)
                white.push_back(x);
        EXPECT_TRUE(white.empty())
            << seconds << " s: " << white.size()
            << " white columns in the shading, the first at x = " << white.front();
    }
}

TEST_F(Plots, ReductionAxisIsSharedByABatchAndByOneRange)
{
    writeAudio(work / "gentle.wav", material(2, 24000, 72, 0.2));
    writeAudio(work / "hard.wav", material(2, 24000, 73, 0.9));
    const std::vector<std::string> settings{"--set", "Threshold=9"};

    // Alone, each plot's axis fits its own reduction.
    const auto gentle = reductionAxis(plot("gentle.wav", settings));
    const auto hard = reductionAxis(plot("hard.wav", settings));
    ASSERT_TRUE(gentle != hard) << "the two renders need the same axis; the test shows nothing";

    // In one batch, both take the axis the larger reduction needs.
    std::vector<std::string> batch{(work / "gentle.wav").string(),
                                   (work / "hard.wav").string(),
                                   "--out-dir",
                                   (logs / "out").string(),
                                   "--plot-dir",
                                   (work / "plots").string()};
    batch.insert(batch.end(), settings.begin(), settings.end());
    const Outcome run = runRender(batch, logs);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(reductionAxis(readPng(work / "plots" / "gentle.png")) == hard);
    EXPECT_TRUE(reductionAxis(readPng(work / "plots" / "hard.png")) == hard);

    // Separate runs with one --plot-range compare too.
    std::vector<std::string> ranged = settings;
    ranged.insert(ranged.end(), {"--plot-range", "40"});
    const auto gentle40 = reductionAxis(plot("gentle.wav", ranged));
    EXPECT_TRUE(gentle40 == reductionAxis(plot("hard.wav", ranged)));
    EXPECT_TRUE(gentle40 != hard && gentle40 != gentle);
}

// The subtitle names the settings as the summary does, switches in words: the strip under
// the title holds exactly that text, drawn as the plot draws it.
TEST_F(Plots, SubtitleNamesSwitchesInWords)
{
    writeAudio(work / "in.wav", material(2, 4800, 75));
    const Png png = plot("in.wav", {"--set", "bypass=OFF", "--set", "External Sidechain=1"});
    ASSERT_EQ(png.width, 1400);

    // The expected text is drawn in a child process: the font caches that cairo and
    // fontconfig fill for it go with the child, not into this process's leak check.
    const fs::path drawn = logs / "subtitle.png";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1400, 840);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
        cairo_paint(cr);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 15.0);
        cairo_set_source_rgb(cr, 0.40, 0.40, 0.44);
        cairo_move_to(cr, kLeft, 66.0);
        cairo_show_text(cr, "Bypass: out, External Sidechain: on   \xc2\xb7   48 kHz stereo, "
                            "64-bit processing, blocks of 512");
        const bool written =
            cairo_surface_write_to_png(surface, drawn.c_str()) == CAIRO_STATUS_SUCCESS;
        ::_exit(written ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const Png expected = readPng(drawn);
    ASSERT_EQ(expected.width, 1400);
    EXPECT_TRUE(crop(png, 0, 48, 1400, 86) == crop(expected, 0, 48, 1400, 86));
}

TEST_F(Plots, PlotRangeIsCheckedBeforeAnythingRuns)
{
    writeAudio(work / "in.wav", material(2, 4800, 74));
    for (const auto& [args, message] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--plot", "@p.png", "--plot-range", "0"},
              "--plot-range takes a number of dB from 1 to 100, got \"0\""},
             {{"--plot", "@p.png", "--plot-range", "12 dB"},
              "--plot-range takes a number of dB from 1 to 100, got \"12 dB\""},
             {{"--plot-range", "12"},
              "--plot-range goes with --plot FILE.png or --plot-dir DIR"}}) {
        std::vector<std::string> all{(work / "in.wav").string(), "-o", (work / "out.wav").string()};
        for (auto a : args)
            all.push_back(a[0] == '@' ? (work / a.substr(1)).string() : a);
        const Outcome run = runRender(all, logs);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "tovrane-render: error: " + message + "\n");
        EXPECT_EQ(listing(work), std::set<std::string>{"in.wav"});
    }
}

} // namespace
