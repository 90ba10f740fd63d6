// The bundle's private picture interface: sizes for the scales and the stored editor size,
// its answers to bad arguments, and the slot values it shows.
#include "TovraneHost.h"

#include "vst3/editorpicture.h"

using namespace tovrane_test;
using vst3host::Ptr;

namespace {

// The interface is queried from the controller, so a picture needs no view, frame or parent
// window. An empty pointer means the query failed, which is why the callers assert the result
// before using it.
Ptr<Quillhaven::IEditorPicture> pictureOf(Plugin& p)
{
    return vst3host::queryAs<Quillhaven::IEditorPicture>(p.controller());
}

struct PictureSizeCase {
    const char* name;
    // 0 asks for the scale stored in the plug-in's state, which is 1.2 in a new instance.
    float drawScale;
    float screenScale;
    int width;
    int height;
};

class EditorPictureSize : public ::testing::TestWithParam<PictureSizeCase> {};

} // namespace

TEST_P(EditorPictureSize, FollowsTheScalesWithinTheEditorsLimits)
{
    const PictureSizeCase& c = GetParam();
    auto p = makePlugin();
    auto picture = pictureOf(*p);
    ASSERT_TRUE(picture);
    int32 w = 0;
    int32 h = 0;
    ASSERT_EQ(picture->getEditorPictureSize(c.drawScale, c.screenScale, &w, &h), kResultOk);
    EXPECT_EQ(std::pair(w, h), std::pair(c.width, c.height));
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorPictureSize,
                         ::testing::Values(PictureSizeCase{"OwnScale", 0.f, 1.f, 978, 397},
                                           PictureSizeCase{"Initial", 1.2f, 1.f, 978, 397},
                                           PictureSizeCase{"Smallest", 0.6f, 1.f, 489, 198},
                                           PictureSizeCase{"Largest", 2.4f, 1.f, 1956, 794},
                                           PictureSizeCase{"DoubleDensity", 1.2f, 2.f, 1956, 794},
                                           PictureSizeCase{"ClampedDrawScale", 7.f, 1.f, 1956, 794},
                                           PictureSizeCase{"ClampedScreenScale", 0.6f, 0.1f, 244,
                                                           99}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EditorPicture, TakesTheStoredEditorSize)
{
    auto p = makePlugin();
    StateImage state;
    // Units other than the default 815 x 331, so a picture that ignored the stored size would
    // fail: 900 * 1.1 = 990, and 366 * 1.1 = 402.6 gives 402.
    state.width = 900;
    state.height = 366;
    state.scale = 1.1f;
    ASSERT_EQ(p->setState(encode(state)), kResultOk);
    auto own = vst3host::editorPicture(p->controller(), 0.f, 1.f);
    ASSERT_TRUE(own);
    EXPECT_EQ(std::pair(own->width, own->height), std::pair(990, 402));
    // An explicit draw scale replaces the stored 1.1 but not the stored units: 900 * 1.2 = 1080,
    // and 366 * 1.2 = 439.2 gives 439.
    auto scaled = vst3host::editorPicture(p->controller(), 1.2f, 1.f);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(std::pair(scaled->width, scaled->height), std::pair(1080, 439));
}

TEST(EditorPicture, RefusesBadArguments)
{
    auto p = makePlugin();
    auto picture = pictureOf(*p);
    ASSERT_TRUE(picture);
    int32 w = 0;
    int32 h = 0;
    EXPECT_EQ(picture->getEditorPictureSize(1.f, 1.f, nullptr, &h), kInvalidArgument);
    EXPECT_EQ(picture->getEditorPictureSize(1.f, 1.f, &w, nullptr), kInvalidArgument);
    // A screen scale of 0 is refused, but a draw scale of 0 is missing here because it is the
    // valid request for the stored scale.
    for (auto [draw, screen] : {std::pair(-1.f, 1.f), std::pair(std::nanf(""), 1.f),
                                std::pair(1.f, 0.f), std::pair(1.f, INFINITY)})
        EXPECT_EQ(picture->getEditorPictureSize(draw, screen, &w, &h), kInvalidArgument)
            << draw << " " << screen;

    ASSERT_EQ(picture->getEditorPictureSize(1.f, 1.f, &w, &h), kResultOk);
    // 0xAB marks bytes that nobody has written. At scale 1 the picture is 815 x 331 with four
    // bytes a pixel, and 64 spare bytes follow it.
    std::vector<std::uint8_t> rgba(static_cast<size_t>(w * h * 4) + 64, 0xAB);
    EXPECT_EQ(picture->drawEditorPicture(1.f, 1.f, nullptr, w, h, w * 4), kInvalidArgument);
    EXPECT_EQ(picture->drawEditorPicture(1.f, 1.f, rgba.data(), w - 1, h, w * 4), kInvalidArgument);
    EXPECT_EQ(picture->drawEditorPicture(1.f, 1.f, rgba.data(), w, h + 1, w * 4), kInvalidArgument);
    // One byte short of a row: 815 pixels take 3260 bytes and the stride given is 3259.
    EXPECT_EQ(picture->drawEditorPicture(1.f, 1.f, rgba.data(), w, h, w * 4 - 1), kInvalidArgument);
    EXPECT_EQ(picture->drawEditorPicture(1.f, 1.f, rgba.data(), 0, 0, 0), kInvalidArgument);
    EXPECT_TRUE(std::all_of(rgba.begin(), rgba.end(), [](auto b) { return b == 0xAB; }))
        << "nothing written";

    // Rows may be longer than the picture; the bytes between them stay untouched.
    std::vector<std::uint8_t> padded(static_cast<size_t>((w * 4 + 8) * h), 0xAB);
    // The stride of 3268 leaves eight marked bytes after the 3260 of each row.
    ASSERT_EQ(picture->drawEditorPicture(1.f, 1.f, padded.data(), w, h, w * 4 + 8), kResultOk);
    const auto tight = vst3host::editorPicture(p->controller(), 1.f, 1.f);
    ASSERT_TRUE(tight);
    for (int y = 0; y < h; ++y) {
        // Rows are compared one by one because they start 3268 bytes apart here; a drawing that
        // ignored the stride would drift from the second row on.
        const std::uint8_t* row = padded.data() + static_cast<size_t>(y * (w * 4 + 8));
        ASSERT_EQ(std::memcmp(row, tight->pixel(0, y), static_cast<size_t>(w * 4)), 0) << y;
        ASSERT_EQ(row[w * 4], 0xAB) << y;
    }
}

// The values handed to the editor: the meter's reading, which no host parameter carries,
// follows the processing whether or not an editor is open.
TEST(EditorValues, GiveTheMetersLatestReading)
{
    auto p = makePlugin();
    auto values = vst3host::queryAs<Quillhaven::IEditorValues>(p->controller());
    ASSERT_TRUE(values);
    double v = -1.0;
    EXPECT_EQ(values->getLastEditorValue(Id::Meter, nullptr), kInvalidArgument);
    EXPECT_EQ(values->getLastEditorValue(Id::HostBypass, &v), kInvalidArgument);
    EXPECT_EQ(values->getLastEditorValue(42, &v), kInvalidArgument);
    // A slot without a reading yet is no error: the answer is kResultFalse and the output keeps
    // its -1, a value no normalized reading can have.
    EXPECT_EQ(values->getLastEditorValue(Id::Meter, &v), kResultFalse) << "nothing yet";
    EXPECT_EQ(v, -1.0) << "nothing written";

    startProcessing(*p, 48000.0, 512);
    // Set before the silent block, so the two readings below share one threshold and differ by
    // their input.
    deliver(*p, Id::Threshold, 1.0);
    auto buffers = p->makeBuffers(512);
    buffers->fillInputs(0.0);
    ASSERT_EQ(p->process(*buffers, 512), kResultOk);
    const auto rest = vst3host::lastEditorValue(p->controller(), Id::Meter);
    ASSERT_TRUE(rest);
    // The meter holds a gain factor, so no reduction reads as 1, not 0.
    EXPECT_NEAR(*rest, 1.0, 1e-4) << "at rest in silence";

    const auto loud = testSignal(512, 3, 0.9);
    for (int c = 0; c < 2; ++c)
        buffers->setInput(0, c, loud);
    // 40 blocks of 512 samples at 48 kHz last about 0.43 seconds, time for the gain to come down
    // from its rest at 1.
    for (int block = 0; block < 40; ++block)
        ASSERT_EQ(p->process(*buffers, 512), kResultOk);
    const auto reading = vst3host::lastEditorValue(p->controller(), Id::Meter);
    ASSERT_TRUE(reading);
    EXPECT_GT(*reading, 0.0);
    EXPECT_LT(*reading, 0.9) << "compressing hard";
    EXPECT_EQ(p->paramNormalized(Id::Meter), 0.0) << "the host's value of the slot stays";

    // The host's own value for the slot is handed over too, until the next block.
    ASSERT_EQ(p->controller()->setParamNormalized(Id::Meter, 0.25), kResultOk);
    // No block has run since the call above, so the host's 0.25 has taken the place of the
    // engine's reading.
    EXPECT_EQ(vst3host::lastEditorValue(p->controller(), Id::Meter), 0.25);
}
