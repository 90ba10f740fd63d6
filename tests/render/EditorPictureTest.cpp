// --editor-png: the plug-in's editor drawn without a window, as it opens with the stored
// state and the settings, at the draw and screen scales asked for.
#include "RenderHarness.h"

using namespace render_test;

namespace {

// The picture as the host library gets it from an instance with the same settings.
std::vector<std::uint32_t> asArgb(const vst3host::Picture& picture)
{
    // Packs each R, G, B, A byte quadruple into one 0xAARRGGBB word, the layout compared with
    // Png::argb: bytes 12 34 56 FF become 0xFF123456. The alpha is written as FF whatever the
    // source holds, so a translucent pixel is caught by the expectation on its byte and not by the
    // later picture comparison.
    std::vector<std::uint32_t> r;
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        const std::uint8_t* p = picture.rgba.data() + i;
        EXPECT_EQ(p[3], 255) << "the editor is opaque";
        r.push_back(0xFF000000u | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
    return r;
}

void writeState(const fs::path& path, const tovrane_test::StateImage& state)
{
    const auto bytes = tovrane_test::encode(state);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before a run reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

tovrane_test::StateImage editorState(int width, int height, float scale)
{
    tovrane_test::StateImage s;
    s.width = width;
    s.height = height;
    s.scale = scale;
    return s;
}

} // namespace

TEST_F(RenderTest, EditorPictureShowsTheEditorAsItOpens)
{
    const Outcome run = runRender({"--editor-png", (work / "editor.png").string()}, logs);
    ASSERT_EQ(run.status, 0) << run.err;
    // At scale 1 the editor is 815 x 331, so the default scale of 1.2 gives 978 x 397.2, cut to
    // 978 x 397.
    EXPECT_EQ(run.out, "editor -> " + (work / "editor.png").string() + " (978 x 397 pixels)\n");
    // The picture must be the only thing the run leaves in the work folder.
    EXPECT_EQ(listing(work), std::set<std::string>{"editor.png"});
    const Png png = readPng(work / "editor.png");
    ASSERT_EQ(std::pair(png.width, png.height), std::pair(978, 397));

    // The pixels the plug-in draws, with the meter at rest: a gain factor of 1.
    auto plugin = tovrane_test::makePlugin();
    plugin->setParamNormalized(Id::Meter, 1.0);
    const auto picture = vst3host::editorPicture(plugin->controller(), 1.2f, 1.f);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(png.argb == asArgb(*picture)) << "the pixels the plug-in drew";
}

// The name becomes the test name's suffix, so it has to be unique and made of letters, digits or
// underscores.
struct SizeCase {
    const char* name;
    std::vector<std::string> args; // "@" stands for the work folder
    int width;
    int height;
};

class EditorPictureSizes : public RenderTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(EditorPictureSizes, FollowTheScalesAndTheStoredEditorSize)
{
    // Both state files are written for each case, but only the cases with an "@" argument load
    // one.
    writeState(work / "scale15.bin", editorState(815, 331, 1.5f));
    writeState(work / "outside.bin", editorState(2000, 100, 1.f));
    std::vector<std::string> args{"--quiet", "--editor-png", (work / "e.png").string()};
    for (auto a : GetParam().args) {
        // Only a leading "@" is replaced, so "@/scale15.bin" becomes the work folder's path
        // followed by "/scale15.bin".
        if (a[0] == '@')
            a.replace(0, 1, work.string());
        args.push_back(a);
    }
    const Outcome run = runRender(args, logs);
    ASSERT_EQ(run.status, 0) << run.err;
    // With --quiet, even the "editor -> " line is left out.
    EXPECT_TRUE(run.out.empty()) << run.out;
    const Png png = readPng(work / "e.png");
    EXPECT_EQ(std::pair(png.width, png.height), std::pair(GetParam().width, GetParam().height));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditorPictureSizes,
    ::testing::Values(SizeCase{"Default", {}, 978, 397},
                      SizeCase{"SmallestScale", {"--editor-scale", "0.6"}, 489, 198},
                      SizeCase{"LargestScale", {"--editor-scale", "2.4"}, 1956, 794},
                      SizeCase{"ScaleOne", {"--editor-scale=1"}, 815, 331},
                      SizeCase{"HighDensityScreen", {"--screen-scale", "2"}, 1956, 794},
                      SizeCase{"LargestOnHighDensity",
                               {"--editor-scale", "2.4", "--screen-scale", "2"},
                               3912,
                               1588},
                      SizeCase{"StoredScale", {"--state-in", "@/scale15.bin"}, 1222, 496},
                      SizeCase{"ScaleOverStoredScale",
                               {"--state-in", "@/scale15.bin", "--editor-scale", "1"},
                               815,
                               331},
                      SizeCase{"StoredSizeClamped", {"--state-in", "@/outside.bin"}, 1630, 165}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderTest, EditorPictureShowsTheSettings)
{
    const Outcome plain = runRender({"--editor-png", (work / "plain.png").string()}, logs);
    ASSERT_EQ(plain.status, 0) << plain.err;
    // With a render of silence, which leaves the meter at rest.
    writeAudio(work / "in.wav", Channels(2, std::vector<double>(4800, 0.0)));
    // One run both renders the audio and draws the picture.
    const Outcome set = runRender({(work / "in.wav").string(), "-o", (work / "out.wav").string(),
                                   "--set", "Mix=0", "--editor-png", (work / "mix.png").string()},
                                  logs);
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_NE(set.out.find("editor -> "), std::string::npos) << set.out;
    const Png a = readPng(work / "plain.png");
    const Png b = readPng(work / "mix.png");
    // The loop below indexes both pictures with the same coordinates, so a size mismatch has to
    // stop the test here.
    ASSERT_EQ(a.argb.size(), b.argb.size());

    // Only the "Mix" knob, at (629, 200) with frames of 90 x 90 editor units, differs.
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (a.argb[static_cast<size_t>(y * a.width + x)] ==
                b.argb[static_cast<size_t>(y * b.width + x)])
                continue;
            // The knob's frame at the default scale of 1.2, widened by a pixel on each side for
            // smoothed edges: columns 754 to 863 and rows 239 to 348.
            const bool inKnob = x >= 629 * 1.2 - 1 && x < (629 + 90) * 1.2 + 1 &&
                                y >= 200 * 1.2 - 1 && y < (200 + 90) * 1.2 + 1;
            ++(inKnob ? inside : outside);
        }
    // Without this, two identical pictures would pass the check on the outside.
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);

    auto plugin = tovrane_test::makePlugin();
    plugin->setParamNormalized(Id::Mix, 0.0);
    plugin->setParamNormalized(Id::Meter, 1.0);
    EXPECT_TRUE(b.argb == asArgb(*vst3host::editorPicture(plugin->controller(), 0.f, 1.f)));
}

// The meter is at rest (no reduction) in a picture of the settings, unless they or the
// state give its slot a value; drawn after a render, it shows where the render left it.
TEST_F(RenderTest, EditorPictureMeterRestsOrShowsTheRendersLastReading)
{
    // The picture a host's instance draws with these slot values.
    const auto expected = [](std::vector<std::pair<ParamID, double>> slots) {
        // A fresh instance for each call keeps slot values from leaking between expectations.
        auto plugin = tovrane_test::makePlugin();
        for (auto [id, v] : slots)
            plugin->setParamNormalized(id, v);
        return asArgb(*vst3host::editorPicture(plugin->controller(), 0.f, 1.f));
    };
    const auto pictureOf = [&](std::vector<std::string> args) {
        // Each call overwrites e.png, so the pixels are read back before the next run.
        args.insert(args.end(), {"--quiet", "--editor-png", (work / "e.png").string()});
        const Outcome run = runRender(args, logs);
        EXPECT_EQ(run.status, 0) << run.err;
        return readPng(work / "e.png").argb;
    };
    const auto atRest = expected({{Id::Meter, 1.0}});
    EXPECT_TRUE(pictureOf({}) == atRest);
    // The option takes the parameter's plain value, 8, where the slot holds the normalized 0.8.
    EXPECT_TRUE(pictureOf({"--set", "Threshold=8"}) ==
                expected({{Id::Threshold, 0.8}, {Id::Meter, 1.0}}));
    // Slot 6 is the meter. An explicit 0 must survive instead of being replaced by the resting
    // 1.0, and it draws like an instance whose meter was never set.
    EXPECT_TRUE(pictureOf({"--set", "6=0"}) == expected({})) << "the slot as set";
    tovrane_test::StateImage state;
    state.slots[6] = 0.5;
    writeState(work / "meter.bin", state);
    EXPECT_TRUE(pictureOf({"--state-in", (work / "meter.bin").string()}) ==
                expected({{Id::Meter, 0.5}}))
        << "the slot as stored";

    // After a render that compresses hard, the meter's last reading.
    const Channels loud = material(2, 24000, 5, 0.9);
    writeAudio(work / "in.wav", loud);
    const auto rendered = pictureOf(
        {(work / "in.wav").string(), "-o", (logs / "out.wav").string(), "--set", "Threshold=8"});
    // Repeats the same render directly, to learn the last meter reading that the picture should
    // show.
    Direct d;
    d.main = loud;
    d.settings = {{Id::Threshold, 0.8}};
    std::optional<double> reading;
    renderDirect(d, &reading);
    ASSERT_TRUE(reading);
    // The reading must be well away from 1.0, or the picture could not be told from one at rest.
    EXPECT_LT(*reading, 0.8);
    EXPECT_TRUE(rendered == expected({{Id::Threshold, 0.8}, {Id::Meter, *reading}}));
    EXPECT_TRUE(rendered != expected({{Id::Threshold, 0.8}, {Id::Meter, 1.0}}));
}
