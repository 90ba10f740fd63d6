/*
 * Checks that controls draw the right frame of their bitmap strip at the right pixels, and that a
 * redraw covers what changed and little more. The test strips carry their answer in the colours:
 * red is the frame's index and green is a value fixed per strip, while the background has green
 * 40. A test changes a value through the delegate, graphics or the control, runs OnTimer to draw,
 * and then reads pixels, updated rectangles or the draw count.
 */
#include "EditorFixture.h"

namespace edtest {
namespace {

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

// The value spans frames - 1 steps: 0.8125 * 80 is 65, and 0.5 / 80 lands on 0.5 and rounds up to
// 1. Values outside 0 to 1 stop at the first or last frame; NaN and an empty strip give 0, so the
// result never becomes negative.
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

TEST_F(EditorTest, EachControlTakesThePointerJustWhereItsFrameIsDrawn)
{
    // Scale 1 makes editor units equal to pixels, so one pair of coordinates serves both the pixel
    // and the pointer check.
    graphics->Resize(815, 331, 1.f, false);
    graphics->OnTimer();
    cairo_surface_t* s = graphics->GetSurface();
    const auto background = [&](float x, float y) {
        return GreenOf(PixelAt(s, static_cast<int>(x), static_cast<int>(y))) == 40;
    };
    for (const ControlRow& row : kControlTable) {
        SCOPED_TRACE(std::string(row.image) + " at " + std::to_string(row.x));
        // ControlFor returns the first control with this parameter, so the table can have only one
        // row per parameter for the position checks to hold.
        const IControl* control = ControlFor(row.param);
        const IRECT r = control->GetRECT();
        EXPECT_EQ(r.L, row.x);
        EXPECT_EQ(r.T, row.y);
        // The first and last pixel of the frame, both ways, are the control's.
        for (const auto& [x, y] : {std::pair(r.L, r.T), std::pair(r.R - 1, r.T),
                                   std::pair(r.L, r.B - 1), std::pair(r.R - 1, r.B - 1)}) {
            EXPECT_FALSE(background(x, y)) << x << ", " << y;
            EXPECT_EQ(graphics->GetMouseControl(x, y), control) << x << ", " << y;
        }
        // Just past its right and bottom edges, the pointer is elsewhere.
        EXPECT_NE(graphics->GetMouseControl(r.R, r.B - 1), control);
        // Rectangles are half-open: R and B are the first coordinates outside, which is why the
        // last pixel above is R - 1, B - 1.
        EXPECT_NE(graphics->GetMouseControl(r.R - 1, r.B), control);
    }
}

TEST_F(EditorTest, AChangeRedrawsEveryPixelItsFrameCovers)
{
    // At 1.5 a 5-unit frame at x = 7 is drawn 8 pixels wide from pixel 11 (10.5 rounded), so
    // its last column, 18, lies past the control's right edge (12 units, pixel 18.0).
    const std::filesystem::path dir = MakeTempDir("tiny");
    WriteStrip((dir / "TINY.png").string(), 5, 5, 2, 90);
    ResourceLocator locator;
    locator.bundleResources = dir.string();
    graphics->SetResourceLocator(locator);
    IControl* tiny =
        graphics->AttachControl(new IBitmapControl(7, 7, graphics->LoadBitmap("TINY.png", 2)));
    graphics->Resize(815, 331, 1.5f, false);
    graphics->OnTimer();
    // Shows first that the strip really reaches column 18; without that, the check after the
    // change would not concern the overhanging column.
    ASSERT_EQ(GreenOf(PixelAt(graphics->GetSurface(), 18, 12)), 90);
    // With two frames, 1.0 selects frame 1, so red must turn from 0 to 1 even in the column past
    // the control's edge.
    tiny->SetValue(1.0);
    graphics->OnTimer();
    EXPECT_EQ(RedOf(PixelAt(graphics->GetSurface(), 18, 12)), 1);
    EXPECT_EQ(PixelsAFullRedrawChanges(), 0);
    std::filesystem::remove_all(dir);
}

TEST(BitmapTest, LeftoverRowsAreNeverShown)
{
    // 10 rows over 3 frames: frames of 3 rows, the last row unused.
    DecodedImage image;
    image.width = 2;
    image.height = 10;
    // Two columns by ten rows. Each row is opaque and holds its own number in blue, so a pixel
    // tells which row it came from.
    image.pixels.reset(new uint32_t[20]);
    for (int y = 0; y < 10; ++y)
        image.pixels[y * 2] = image.pixels[y * 2 + 1] = 0xFF000000u | static_cast<uint32_t>(y);
    auto api = std::make_shared<APIBitmap>(std::move(image), 1);
    const IBitmap bitmap(api, 3, false, "x");
    EXPECT_EQ(bitmap.FH(), 3);
    EXPECT_EQ(BitmapControlRect(5, 6, bitmap), IRECT(5, 6, 7, 9));
    for (int k = 0; k < 3; ++k) {
        // The size asked for, 2 by 3, is the frame's own, so rows are not scaled: frame k must
        // begin at row 3 * k, that is 0, 3 and 6.
        cairo_surface_t* frame = api->GetFrame(3, false, k, 2, 3);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(BlueOf(PixelAt(frame, 0, 0)), 3 * k);
    }
    // Frame 3 would begin at row 9, the leftover one, so the index just past the end gives null
    // and not a partial frame.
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
    // Reopened because the screen scale is set only on opening; the old editor goes first so that
    // it does not overlap with the new one.
    graphics.reset();
    Open(GetParam().screenScale);
    graphics->Resize(815, 331, GetParam().drawScale, false);
    delegate.Param(kInputGain)->Set(-48.);
    // The last argument tells whether the value is normalized; here it is plain. -48 lies halfway
    // through the gain's range, so frame 40 of 0 to 80 is expected.
    graphics->ShowParameterValue(kInputGain, -48., false);
    graphics->ShowParameterValue(kTimeConstant, 4., false);
    delegate.Publish(kMeter, 0.77);
    graphics->OnTimer();
    // FrameShown reads red at the control's centre, which is the frame's index. Mix and bypass are
    // not touched and must show their defaults.
    EXPECT_EQ(FrameShown(kInputGain), 40);
    EXPECT_EQ(FrameShown(kTimeConstant), 4);
    EXPECT_EQ(FrameShown(kMeter), 77);
    EXPECT_EQ(FrameShown(kMix), 80);
    EXPECT_EQ(FrameShown(kBypass), 1);

    // Every pixel of a knob shows one frame: no row of a neighbouring frame at its edges.
    cairo_surface_t* s = graphics->GetSurface();
    const double scale = graphics->GetTotalScale();
    const IRECT r = ControlFor(kMeter)->GetRECT();
    const int x = static_cast<int>(std::lround(r.L * scale)) + 1;
    const int y0 = static_cast<int>(std::lround(r.T * scale));
    // The height is rounded by itself and added to the rounded top, as the frame is drawn.
    // Rounding the bottom edge instead could end one row off at fractional scales.
    const int y1 = y0 + static_cast<int>(std::lround(kMeterH * scale));
    for (int y = y0; y < y1; ++y) {
        // A blend with a neighbouring frame would shift red towards 76 or 78, and one with the
        // background would pull green from 130 towards 40.
        ASSERT_EQ(RedOf(PixelAt(s, x, y)), 77) << "row " << y;
        ASSERT_EQ(GreenOf(PixelAt(s, x, y)), 130) << "row " << y;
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
    // Opening has already drawn the editor, so even the first tick must be idle.
    const long before = graphics->DrawCount();
    EXPECT_FALSE(graphics->OnTimer());
    EXPECT_FALSE(graphics->OnTimer());
    // The same value again changes nothing either.
    delegate.Publish(kOutput, 0.);
    delegate.Publish(kMeter, 0.);
    EXPECT_FALSE(graphics->OnTimer());
    graphics->ShowParameterValue(kMix, 1., true);
    EXPECT_FALSE(graphics->OnTimer());
    EXPECT_EQ(graphics->DrawCount(), before);
}

TEST_F(EditorTest, OnlyTheChangedRectangleIsDrawn)
{
    delegate.Publish(kMeter, 0.5);
    delegate.Publish(kMeter, 0.6); // only the latest counts
    const long before = graphics->DrawCount();
    ASSERT_TRUE(graphics->OnTimer());
    EXPECT_EQ(FrameShown(kMeter), 60);
    const auto& rects = graphics->GetUpdatedRects();
    // Stops the test here if the count differs, since the first rectangle is read below.
    ASSERT_EQ(rects.size(), 1u);
    const IRECT meter = ControlFor(kMeter)->GetRECT().GetScaled(1.2f);
    EXPECT_LE(rects[0].x, meter.L);
    EXPECT_GE(rects[0].x + rects[0].w, meter.R);
    // Whole pixels must cover the scaled edges, so up to 4 more are allowed each way; a larger
    // excess would mean that more than the meter is redrawn.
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
    // Kept apart, since one rectangle around both would also redraw whatever lies between them.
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
    // The scaled size is made whole before the screen scale applies: 815 * 1.5 = 1222.5 becomes
    // 1222, doubled to 2444, and 331 * 1.5 = 496.5 becomes 496, doubled to 992. Multiplying by 3
    // at once would give 2445 by 993.
    EXPECT_EQ(cairo_image_surface_get_width(png), 2444);
    EXPECT_EQ(cairo_image_surface_get_height(png), 992);
    cairo_surface_destroy(png);
    EXPECT_FALSE(graphics->WritePng((dir / "no/such/folder/x.png").string()));
    std::filesystem::remove_all(dir);
}

TEST_F(EditorTest, CornerTriangleIsDrawnInItsColour)
{
    graphics->Resize(815, 331, 1.f, false);
    graphics->OnTimer();
    // Bottom-right pixel: inside the triangle, translucent black over the background.
    cairo_surface_t* s = graphics->GetSurface();
    auto green = [&](int x, int y) { return GreenOf(PixelAt(s, x, y)); };
    EXPECT_EQ(green(5, 5), 40);
    EXPECT_LT(green(813, 329), 40);
    EXPECT_EQ(green(797, 313), 40); // above the diagonal
    graphics->OnMouseOver(814.f, 330.f, IMouseMod{});
    graphics->OnTimer();
    // With the pointer over the corner the triangle turns opaque, so nothing of the background's
    // green is left. The tick before is what repaints it.
    EXPECT_EQ(green(813, 329), 0);
}

} // namespace
} // namespace edtest
