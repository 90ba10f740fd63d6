// --editor-png: the plug-in's editor drawn without a window, as it opens with the stored
// state and the settings, at the draw and screen scales asked for.
#include "RenderHarness.h"

#include <cairo.h>

using namespace render_test;

namespace {

// Stays 0 x 0 without pixels when the file cannot be read, so that the size checks of the tests
// fail.
struct Png {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb; // premultiplied, as cairo reads it
};

Png readPng(const fs::path& path)
{
    Png png;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    // On failure cairo returns an error surface and not a null pointer, so the status has to be
    // asked for. Such a surface may still be passed to the destroy call below.
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        png.width = cairo_image_surface_get_width(s);
        png.height = cairo_image_surface_get_height(s);
        // Rows can be padded, so the step from one row to the next is the stride and not width *
        // 4.
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < png.height; ++y)
            for (int x = 0; x < png.width; ++x) {
                std::uint32_t p;
                // Cairo stores a pixel as a 32-bit number in native byte order with alpha on top.
                // Copying it whole gives the same layout as asArgb() on any machine.
                std::memcpy(&p, data + y * stride + x * 4, 4);
                png.argb.push_back(p);
            }
    }
    cairo_surface_destroy(s);
    return png;
}

// The picture as the host library gets it from an instance with the same settings.
std::vector<std::uint32_t> asArgb(const vst3host::Picture& picture)
{
    std::vector<std::uint32_t> r;
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        const std::uint8_t* p = picture.rgba.data() + i;
        // Premultiplied and plain colours are equal only at full alpha. This check is what allows
        // the comparison with cairo's pixels without multiplying.
        EXPECT_EQ(p[3], 255) << "the editor is opaque";
        // The bytes 10 20 30 FF become FF102030.
        r.push_back(0xFF000000u | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
    return r;
}

void writeState(const fs::path& path, const tovrane_test::StateImage& state)
{
    // The stream below is a temporary that closes at the end of its statement, so the file is
    // complete when a render is started afterwards.
    const auto bytes = tovrane_test::encode(state);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Fields not set here keep the defaults of StateImage.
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
    // The whole of standard output is compared. The size is 815 x 331 units at the default draw
    // scale of 1.2, which gives 978 x 397.2, with the fraction dropped.
    EXPECT_EQ(run.out, "editor -> " + (work / "editor.png").string() + " (978 x 397 pixels)\n");
    EXPECT_EQ(listing(work), std::set<std::string>{"editor.png"});
    const Png png = readPng(work / "editor.png");
    ASSERT_EQ(std::pair(png.width, png.height), std::pair(978, 397));

    auto plugin = tovrane_test::makePlugin();
    // The reference is drawn in the test's own process, at draw scale 1.2 and screen scale 1.
    const auto picture = vst3host::editorPicture(plugin->controller(), 1.2f, 1.f);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(png.argb == asArgb(*picture)) << "the pixels the plug-in drew";
}

struct SizeCase {
    const char* name;
    std::vector<std::string> args; // "@" stands for the work folder
    int width;
    int height;
};

class EditorPictureSizes : public RenderTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(EditorPictureSizes, FollowTheScalesAndTheStoredEditorSize)
{
    // Both states are written for every case, though just the cases that name one with --state-in
    // read it.
    writeState(work / "scale15.bin", editorState(815, 331, 1.5f));
    // Too wide and too low at once, so that one case covers both limits.
    writeState(work / "outside.bin", editorState(2000, 100, 1.f));
    std::vector<std::string> args{"--quiet", "--editor-png", (work / "e.png").string()};
    // Each argument is copied, since the parameter is constant and the placeholder is replaced in
    // place.
    for (auto a : GetParam().args) {
        if (a[0] == '@')
            a.replace(0, 1, work.string());
        args.push_back(a);
    }
    const Outcome run = runRender(args, logs);
    ASSERT_EQ(run.status, 0) << run.err;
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
    writeAudio(work / "in.wav", material(2, 4800, 3));
    // With a render: the picture comes from the settings, not from the audio.
    const Outcome set = runRender({(work / "in.wav").string(), "-o", (work / "out.wav").string(),
                                   "--set", "Mix=0", "--editor-png", (work / "mix.png").string()},
                                  logs);
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_NE(set.out.find("editor -> "), std::string::npos) << set.out;
    const Png a = readPng(work / "plain.png");
    const Png b = readPng(work / "mix.png");
    ASSERT_EQ(a.argb.size(), b.argb.size());

    // Only the "Mix" knob, at (629, 200) with frames of 90 x 90 editor units, differs.
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (a.argb[static_cast<size_t>(y * a.width + x)] ==
                b.argb[static_cast<size_t>(y * b.width + x)])
                continue;
            // Editor units become pixels through the default scale of 1.2, with one pixel of
            // margin for smoothed edges: x from 753.8 to 863.8 and y from 239 to 349.
            const bool inKnob = x >= 629 * 1.2 - 1 && x < (629 + 90) * 1.2 + 1 &&
                                y >= 200 * 1.2 - 1 && y < (200 + 90) * 1.2 + 1;
            ++(inKnob ? inside : outside);
        }
    // More than a few stray pixels must change, or the knob would not have moved visibly.
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);

    auto plugin = tovrane_test::makePlugin();
    // The controller takes normalized values, so 0.0 is the lower end of the range, the same as
    // "Mix=0" on the command line.
    plugin->setParamNormalized(Id::Mix, 0.0);
    // A draw scale of 0 is passed here, and the result must equal what the program draws when no
    // --editor-scale is given.
    EXPECT_TRUE(b.argb == asArgb(*vst3host::editorPicture(plugin->controller(), 0.f, 1.f)));
}
