/*
 * Checks which picture frame a control shows and which parts of the editor are drawn again. The
 * first tests need no editor: they cover the step from a normalized value to a frame number and
 * the cutting of a strip into frames. The others change values through the delegate or the
 * graphics object, let OnTimer do the drawing, and then read the surface, the updated rectangles
 * or the draw count. OnTimer also reports whether it drew, so a test must call it after a change
 * before looking at pixels.
 */
#include "EditorFixture.h"

namespace edtest {
namespace {

// A normalized value, the number of frames in a strip and the frame index expected, counted from
// 0.
struct FrameCase {
    const char* name;
    double value;
    int frames;
    int expected;
};

class FrameForValueTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameForValueTest, IsTheNearestFrameHalvesUp)
{
    EXPECT_EQ(FrameForValue(GetParam().value, GetParam().frames), GetParam().expected);
}

// The value is spread over frames - 1 steps: 0.8125 * 80 = 65 and 0.4 * 5 = 2, while 0.5 / 80
// lands on 0.5 and goes up to 1. Values outside 0 to 1 stop at the end frames, and NaN, a single
// frame or none give 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameForValueTest,
    ::testing::Values(FrameCase{"InputGainDefault", 0.8125, 81, 65},
                      FrameCase{"KnobHalfFrameRoundsUp", 0.5 / 80, 81, 1},
                      FrameCase{"KnobTop", 1.0, 81, 80}, FrameCase{"KnobBottom", 0.0, 81, 0},
                      FrameCase{"MeterHalf", 0.5, 101, 50}, FrameCase{"TimeTwo", 0.4, 6, 2},
                      FrameCase{"TimeFive", 1.0, 6, 5}, FrameCase{"SwitchOn", 1.0, 2, 1},
                      FrameCase{"SwitchOff", 0.0, 2, 0}, FrameCase{"AboveOne", 1.7, 81, 80},
                      FrameCase{"BelowZero", -1.0, 81, 0}, FrameCase{"NotANumber", NAN, 81, 0},
                      FrameCase{"OneFrame", 0.9, 1, 0}, FrameCase{"NoFrames", 0.9, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, ControlRectanglesComeFromTheStripFrames)
{
    for (const Row& row : kRows) {
        const IRECT r = ControlFor(row.param)->GetRECT();
        // A row is a switch by its flag, a knob if its gearing is positive, and otherwise the
        // meter; the order matters, as the flag is looked at first.
        const float w = row.isSwitch ? kSwitchW : row.gearing > 0 ? kKnobSize : kMeterW;
        const float h = row.isSwitch ? kSwitchH : row.gearing > 0 ? kKnobSize : kMeterH;
        EXPECT_EQ(r, IRECT(row.x, row.y, row.x + w, row.y + h)) << row.image;
    }
    EXPECT_EQ(graphics->GetControl(0)->GetRECT(), IRECT(0, 0, 815, 331));
}

TEST(BitmapTest, LeftoverRowsAreNeverShown)
{
    // 10 rows over 3 frames: frames of 3 rows, the last row unused.
    DecodedImage image;
    image.width = 2;
    image.height = 10;
    image.pixels.reset(new uint32_t[20]);
    // Both pixels of a row hold the row's number in the low byte, so a frame's first pixel tells
    // where it was cut.
    for (int y = 0; y < 10; ++y)
        image.pixels[y * 2] = image.pixels[y * 2 + 1] = 0xFF000000u | static_cast<uint32_t>(y);
    auto api = std::make_shared<APIBitmap>(std::move(image), 1);
    const IBitmap bitmap(api, 3, false, "x");
    EXPECT_EQ(bitmap.FH(), 3);
    // Two wide and three high from the corner at 5, 6, hence 7 and 9.
    EXPECT_EQ(BitmapControlRect(5, 6, bitmap), IRECT(5, 6, 7, 9));
    for (int k = 0; k < 3; ++k) {
        cairo_surface_t* frame = api->GetFrame(3, false, k, 2, 3);
        ASSERT_NE(frame, nullptr);
        const auto* p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(frame));
        // The frames begin at rows 0, 3 and 6. Row 9 would begin a fourth frame, and asking for
        // that one gives null.
        EXPECT_EQ(p[0] & 0xFF, static_cast<uint32_t>(3 * k));
    }
    EXPECT_EQ(api->GetFrame(3, false, 3, 2, 3), nullptr);
}

struct ScaleCase {
    const char* name;
    float drawScale;
    float screenScale;
};

class ScaledDrawTest : public EditorTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(ScaledDrawTest, EveryControlShowsItsFrameWithoutBleeding)
{
    // Closed before opening again, since the screen scale is fixed by Open while the draw scale is
    // set by Resize.
    graphics.reset();
    Open(GetParam().screenScale);
    graphics->Resize(815, 331, GetParam().drawScale, false);
    delegate.Param(kInputGain)->Set(-48.);
    // The last argument tells whether the value is normalized; -48 and 4 are plain values.
    graphics->SendParameterValueFromDelegate(kInputGain, -48., false);
    graphics->SendParameterValueFromDelegate(kTimeConstant, 4., false);
    // The meter's value is only published here and reaches the control with the timer call that
    // follows.
    delegate.Publish(kMeter, 0.77);
    graphics->OnTimer();
    // -48 is the middle of the range, so frame 40 of 0 to 80; 0.77 is frame 77 of 0 to 100. Mix
    // was not touched and stays at its top frame.
    EXPECT_EQ(FrameShown(kInputGain), 40);
    EXPECT_EQ(FrameShown(kTimeConstant), 4);
    EXPECT_EQ(FrameShown(kMeter), 77);
    EXPECT_EQ(FrameShown(kMix), 80);
    EXPECT_EQ(FrameShown(kBypass), 1);

    // Every pixel of a knob shows one frame: no row of a neighbouring frame at its edges.
    cairo_surface_t* s = graphics->GetSurface();
    const double scale = graphics->GetTotalScale();
    const IRECT r = ControlFor(kMeter)->GetRECT();
    // One column just inside the left edge is enough, because frames lie above each other in the
    // strip and a neighbour would show in the first or last row.
    const int x = static_cast<int>(std::lround(r.L * scale)) + 1;
    const int y0 = static_cast<int>(std::lround(r.T * scale));
    const int y1 = y0 + static_cast<int>(std::lround(kMeterH * scale));
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = y0; y < y1; ++y) {
        uint32_t p;
        std::memcpy(&p, data + y * stride + x * 4, 4);
        // The red value equals the number of the frame shown, and green is the same all the way
        // down.
        ASSERT_EQ((p >> 16) & 0xFF, 77u) << "row " << y;
        ASSERT_EQ((p >> 8) & 0xFF, 130u) << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScaledDrawTest,
    ::testing::Values(ScaleCase{"Initial", 1.2f, 1.f}, ScaleCase{"Minimum", 0.6f, 1.f},
                      ScaleCase{"Maximum", 2.4f, 1.f}, ScaleCase{"Odd", 1.37f, 1.f},
                      ScaleCase{"DenseInitial", 1.2f, 2.f}, ScaleCase{"DenseMaximum", 2.4f, 2.f},
                      ScaleCase{"Fractional", 1.2f, 1.25f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, NothingIsDrawnWhenNothingChanged)
{
    const long before = graphics->DrawCount();
    EXPECT_FALSE(graphics->OnTimer());
    EXPECT_FALSE(graphics->OnTimer());
    // The same value again changes nothing either.
    delegate.Publish(kOutput, 0.);
    // Output and meter already stand at 0, and normalized 1 below is the 100 % that Mix starts
    // with.
    delegate.Publish(kMeter, 0.);
    EXPECT_FALSE(graphics->OnTimer());
    graphics->SendParameterValueFromDelegate(kMix, 1., true);
    EXPECT_FALSE(graphics->OnTimer());
    EXPECT_EQ(graphics->DrawCount(), before);
}

TEST_F(EditorTest, OnlyTheChangedRectangleIsDrawn)
{
    delegate.Publish(kMeter, 0.5);
    delegate.Publish(kMeter, 0.6); // only the latest counts
    const long before = graphics->DrawCount();
    // Both values were published before this call, so they cost a single drawing, with 0.6 shown
    // as frame 60.
    ASSERT_TRUE(graphics->OnTimer());
    EXPECT_EQ(FrameShown(kMeter), 60);
    const auto& rects = graphics->GetUpdatedRects();
    ASSERT_EQ(rects.size(), 1u);
    // Updated rectangles are in surface pixels, so the control's rectangle is brought to the
    // initial scale of 1.2 first. The drawn area must cover it and may be at most 4 pixels larger.
    const IRECT meter = ControlFor(kMeter)->GetRECT().GetScaled(1.2f);
    EXPECT_LE(rects[0].x, meter.L);
    EXPECT_GE(rects[0].x + rects[0].w, meter.R);
    EXPECT_LE(rects[0].w, meter.W() + 4);
    EXPECT_LE(rects[0].h, meter.H() + 4);
    // Background and meter; nothing else lies there.
    EXPECT_EQ(graphics->DrawCount() - before, 2);
    EXPECT_FALSE(graphics->OnTimer());
}

TEST_F(EditorTest, TwoDistantChangesAreTwoRectangles)
{
    delegate.Publish(kMeter, 0.5);
    delegate.Publish(kMix, 50.);
    ASSERT_TRUE(graphics->OnTimer());
    // The area between the two controls must not be drawn, so their rectangles are not joined into
    // one.
    EXPECT_EQ(graphics->GetUpdatedRects().size(), 2u);
}

TEST_F(EditorTest, HeadlessPictureIsWrittenAtAnyScale)
{
    const auto dir = MakeTempDir("png");
    graphics.reset();
    Open(2.f);
    graphics->Resize(815, 331, 1.5f, false);
    const std::string path = (dir / "editor.png").string();
    ASSERT_TRUE(graphics->WritePng(path));
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    // 815 * 1.5 is 1222.5 and 331 * 1.5 is 496.5. The editor is 1222 by 496 units before the
    // screen scale doubles it, which gives 2444 and 992 rather than 2445 and 993.
    EXPECT_EQ(cairo_image_surface_get_width(png), 2444);
    EXPECT_EQ(cairo_image_surface_get_height(png), 992);
    cairo_surface_destroy(png);
    // A missing folder is reported as false; it is not created.
    EXPECT_FALSE(graphics->WritePng((dir / "no/such/folder/x.png").string()));
    std::filesystem::remove_all(dir);
}

TEST_F(EditorTest, CornerTriangleIsDrawnInItsColour)
{
    graphics->Resize(815, 331, 1.f, false);
    graphics->OnTimer();
    // Bottom-right pixel: inside the triangle, translucent black over the background.
    cairo_surface_t* s = graphics->GetSurface();
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    auto green = [&](int x, int y) {
        uint32_t p;
        std::memcpy(&p, data + y * stride + x * 4, 4);
        return static_cast<int>((p >> 8) & 0xFF);
    };
    EXPECT_EQ(green(5, 5), 40);
    EXPECT_LT(green(813, 329), 40);
    EXPECT_EQ(green(797, 313), 40); // above the diagonal
    // Hovering over the corner turns the translucent triangle solid black, but the surface changes
    // only with the next timer call.
    graphics->OnMouseOver(814.f, 330.f, IMouseMod{});
    graphics->OnTimer();
    EXPECT_EQ(green(813, 329), 0);
}

} // namespace
} // namespace edtest
