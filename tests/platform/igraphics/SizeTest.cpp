/*
 * Checks the three measures of size the editor keeps apart: editor units, window points (units
 * times draw scale) and pixels (points times screen scale). Size requests to the host are in
 * points, so the screen scale must not change them. Resizes come from direct calls, corner drags
 * and corner double-clicks, and are clamped before they are compared, applied or requested. The
 * design size is 815 x 331 at a draw scale of 1.2.
 */
#include "EditorFixture.h"

namespace edtest {
namespace {

using Size = FakeDelegate::Size;

struct OpeningCase {
    const char* name;
    float screenScale;
    int pixelWidth;
    int pixelHeight;
};

// Does not use the shared fixture, because it needs a screen scale per case and must see the
// request made during opening.
class OpeningTest : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(OpeningTest, AsksTheHostFor978x397PointsWhateverTheScreen)
{
    FakeDelegate delegate;
    FakePlatform platform;
    const auto g = OpenEditor(
        delegate, &platform, [] { return 0.0; }, GetParam().screenScale);
    // 815 x 331 at 1.2 is 978 x 397.2, cut to 978 x 397. The list is compared whole, so opening
    // must ask exactly once. On a 1.25 screen the width of 1222.5 pixels is cut to 1222.
    EXPECT_EQ(delegate.requests, (std::vector<Size>{{978, 397}}));
    EXPECT_EQ(g->PixelWidth(), GetParam().pixelWidth);
    EXPECT_EQ(g->PixelHeight(), GetParam().pixelHeight);
    // The background fills the window and the corner handle is 20 points.
    EXPECT_EQ(g->GetMouseControl(814.f, 1.f), g->GetControl(0));
    // At scale 1.2 the handle's 20 points are 16.67 editor units, so it begins at x = 798.33. The
    // probe lies 0.01 inside that edge.
    EXPECT_EQ(g->GetMouseControl(815.f - 20.f / 1.2f + 0.01f, 330.f), g->GetCornerResizer());
}

INSTANTIATE_TEST_SUITE_P(Cases, OpeningTest,
                         ::testing::Values(OpeningCase{"Standard", 1.f, 978, 397},
                                           OpeningCase{"Dense", 2.f, 1956, 794},
                                           OpeningCase{"Fractional", 1.25f, 1222, 496}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenScaleTest, SettingItRequestsTheSizeInPointsAndResizesThePixels)
{
    FakeDelegate delegate;
    std::unique_ptr<IGraphics> g(MakeTovraneGraphics(delegate));
    // No platform, artwork or layout is needed here: the size is known as soon as the graphics
    // object is made.
    g->SetScreenScale(2.f);
    ASSERT_EQ(delegate.requests.size(), 1u);
    EXPECT_EQ(delegate.requests[0], (Size{978, 397}));
    EXPECT_EQ(g->PixelWidth(), 1956);
    EXPECT_EQ(g->PixelHeight(), 794);
    EXPECT_EQ(g->GetDrawScale(), 1.2f);
    // Values no screen has are ignored or clamped.
    g->SetScreenScale(0.f);
    // Zero and NaN leave the scale at 2, whereas 100 is brought down to the limit of 4.
    g->SetScreenScale(std::nanf(""));
    EXPECT_EQ(g->GetScreenScale(), 2.f);
    g->SetScreenScale(100.f);
    EXPECT_EQ(g->GetScreenScale(), 4.f);
}

struct ResizeCase {
    const char* name;
    int w, h;
    float scale;
    int expectW, expectH;
    float expectScale;
    // The size asked of the host, in points. It is also compared with the pixel size, which works
    // because these cases run at one pixel per point.
    Size request;
};

class ResizeTest : public EditorTest, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(ResizeTest, ClampsAndRequestsTheWindowSize)
{
    const ResizeCase& c = GetParam();
    graphics->Resize(c.w, c.h, c.scale, true);
    EXPECT_EQ(graphics->Width(), c.expectW);
    EXPECT_EQ(graphics->Height(), c.expectH);
    EXPECT_EQ(graphics->GetDrawScale(), c.expectScale);
    ASSERT_EQ(delegate.requests.size(), 1u);
    EXPECT_EQ(delegate.requests[0], c.request);
    EXPECT_EQ(graphics->PixelWidth(), c.request.w);
    EXPECT_EQ(graphics->PixelHeight(), c.request.h);
    const iplug::EditorSize size = graphics->GetEditorSize();
    EXPECT_EQ(size.width, c.expectW);
    EXPECT_EQ(size.height, c.expectH);
    EXPECT_EQ(size.scale, c.expectScale);
}

// Products are cut, not rounded: 331 * 0.6 = 198.6 becomes 198. Width and height are limited
// separately, without keeping their ratio, so 100 x 300 becomes 407 x 300; 407 is half of 815,
// cut. The scale stays within 0.6 to 2.4.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResizeTest,
    ::testing::Values(ResizeCase{"Minimum", 815, 331, 0.6f, 815, 331, 0.6f, {489, 198}},
                      ResizeCase{"Maximum", 815, 331, 2.4f, 815, 331, 2.4f, {1956, 794}},
                      ResizeCase{"ScaleOne", 815, 331, 1.f, 815, 331, 1.f, {815, 331}},
                      ResizeCase{"OneAndAHalf", 815, 331, 1.5f, 815, 331, 1.5f, {1222, 496}},
                      ResizeCase{"ScaleBelowMinimum", 815, 331, 0.1f, 815, 331, 0.6f, {489, 198}},
                      ResizeCase{"ScaleAboveMaximum", 815, 331, 9.f, 815, 331, 2.4f, {1956, 794}},
                      ResizeCase{"WideAndFlat", 2000, 100, 1.f, 1630, 165, 1.f, {1630, 165}},
                      ResizeCase{"Narrow", 100, 300, 1.f, 407, 300, 1.f, {407, 300}},
                      ResizeCase{"InsideLimits", 500, 200, 1.f, 500, 200, 1.f, {500, 200}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, AResizeToTheSameSizeDoesNothing)
{
    Press(kOutput);
    // A host may echo the current size back. Treating that as a real resize would break off the
    // user's drag, so the capture must survive it.
    graphics->Resize(815, 331, 1.2f, true);
    EXPECT_TRUE(delegate.requests.empty());
    EXPECT_EQ(graphics->GetCapturedControl(), ControlFor(kOutput));
    Release(kOutput);
    // A scale that clamps to the current one is the same size too.
    graphics->Resize(815, 331, 2.4f, true);
    // The step to 2.4 was a real resize and left a request, which has to go before the next check.
    delegate.requests.clear();
    Press(kOutput);
    graphics->Resize(815, 331, 9.f, true);
    EXPECT_TRUE(delegate.requests.empty());
    EXPECT_EQ(graphics->GetCapturedControl(), ControlFor(kOutput));
}

TEST_F(EditorTest, ResizeWithoutRequestAsksTheHostNothing)
{
    // With false as the last argument the new size is applied but not requested, while
    // ResizeEditor below does ask.
    graphics->Resize(815, 331, 2.f, false);
    EXPECT_TRUE(delegate.requests.empty());
    EXPECT_EQ(graphics->PixelWidth(), 1630);
    graphics->ResizeEditor(815, 331, 1.5f);
    ASSERT_EQ(delegate.requests.size(), 1u);
    EXPECT_EQ(delegate.requests[0], (Size{1222, 496}));
}

// --- Corner resizer ----------------------------------------------------------------------

TEST_F(EditorTest, CornerResizerIsTwentyPointsInTheCorner)
{
    // The handle keeps its size in points, so its size in editor units shrinks as the scale grows:
    // 33.3 at 0.6, 16.7 at 1.2 and 8.3 at 2.4.
    for (float scale : {0.6f, 1.2f, 2.4f}) {
        graphics->Resize(815, 331, scale, false);
        const IRECT r = graphics->GetCornerResizer()->GetRECT();
        EXPECT_FLOAT_EQ(r.R, 815.f);
        EXPECT_FLOAT_EQ(r.B, 331.f);
        EXPECT_NEAR(r.W() * scale, 20.f, 1e-4);
        EXPECT_NEAR(r.H() * scale, 20.f, 1e-4);
        EXPECT_EQ(graphics->GetMouseControl(814.9f, 330.9f), graphics->GetCornerResizer());
    }
}

TEST_F(EditorTest, CornerDragScalesByTheSmallerRatio)
{
    IMouseMod left;
    left.L = true;
    const float x0 = 810.f, y0 = 326.f;
    graphics->OnMouseDown(x0, y0, left);
    EXPECT_TRUE(graphics->IsResizing());
    EXPECT_EQ(graphics->GetCornerResizer()->CurrentColor(), COLOR_BLACK);

    // The pointer moves to 1.5 times its window distance horizontally, 1.25 vertically.
    const float s = graphics->GetDrawScale();
    graphics->OnMouseDrag(x0 * 1.5f, y0 * 1.25f, 0.f, 0.f, left);
    // The pointer's window position divided by the pressed point gives 1.8 across and 1.5 down;
    // the smaller one becomes the scale.
    EXPECT_FLOAT_EQ(graphics->GetDrawScale(), std::min(x0 * 1.5f * s / x0, y0 * 1.25f * s / y0));
    EXPECT_FLOAT_EQ(graphics->GetDrawScale(), 1.5f);

    // Far out and far in: the limits.
    graphics->OnMouseDrag(5000.f, 5000.f, 0.f, 0.f, left);
    EXPECT_EQ(delegate.requests.back(), (Size{1956, 794}));
    graphics->OnMouseDrag(1.f, 1.f, 0.f, 0.f, left);
    EXPECT_EQ(delegate.requests.back(), (Size{489, 198}));
    graphics->OnMouseUp(1.f, 1.f, left);
    EXPECT_FALSE(graphics->IsResizing());
    EXPECT_EQ(graphics->GetCornerResizer()->CurrentColor(), COLOR_TRANSLUCENT);
}

TEST_F(EditorTest, APressDuringACornerDragEndsTheDrag)
{
    // The release of a corner drag went elsewhere; the next press takes a knob.
    IMouseMod left;
    left.L = true;
    graphics->OnMouseDown(810.f, 326.f, left);
    // The new press has to finish the resize before the knob is captured, or later movements would
    // go to both.
    Press(kOutput);
    EXPECT_FALSE(graphics->IsResizing());
    EXPECT_EQ(graphics->GetCornerResizer()->CurrentColor(), COLOR_TRANSLUCENT);
    // The knob's release ends its gesture and shows the pointer again.
    Release(kOutput);
    EXPECT_EQ(graphics->GetCapturedControl(), nullptr);
    EXPECT_FALSE(platform.locked);
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"begin 2", "end 2"}));
}

TEST_F(EditorTest, CornerDoubleClickGoesToScaleOne)
{
    // Resets to 1, not to the opening scale of 1.2.
    graphics->OnMouseDblClick(814.f, 330.f, IMouseMod{true});
    EXPECT_EQ(graphics->GetDrawScale(), 1.f);
    ASSERT_EQ(delegate.requests.size(), 1u);
    EXPECT_EQ(delegate.requests[0], (Size{815, 331}));
}

TEST_F(EditorTest, CornerShowsTheResizeCursorWhileThePointerIsOverIt)
{
    ICornerResizerControl* corner = graphics->GetCornerResizer();
    graphics->OnMouseOver(814.f, 330.f, IMouseMod{});
    EXPECT_TRUE(corner->IsMouseOver());
    EXPECT_EQ(corner->CurrentColor(), COLOR_BLACK);
    // A second move within the handle must not set the cursor again; only entering and leaving do,
    // hence two calls for three moves.
    graphics->OnMouseOver(814.5f, 330.5f, IMouseMod{});
    graphics->OnMouseOver(400.f, 100.f, IMouseMod{});
    EXPECT_FALSE(corner->IsMouseOver());
    EXPECT_EQ(corner->CurrentColor(), COLOR_TRANSLUCENT);
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"cursor nwse", "cursor arrow"}));
}

TEST(ScreenScaleTest, ImagesAreReloadedForTheScreenAndRectanglesStay)
{
    FakeDelegate delegate;
    std::unique_ptr<IGraphics> g(MakeTovraneGraphics(delegate));
    ResourceLocator locator;
    locator.bundleResources = ArtDir().string();
    g->SetResourceLocator(locator);
    // Laid out before the screen scale is set, the reverse of OpenEditor, so the images load at 1x
    // first and have to be replaced afterwards.
    LayoutTovraneEditor(g.get());
    auto* knob = dynamic_cast<IBKnobControl*>(g->GetControl(1));
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->GetBitmap().GetResolution(), 1);

    g->SetScreenScale(2.f);
    EXPECT_EQ(knob->GetBitmap().GetResolution(), 2);
    const IRECT before = knob->GetRECT();
    // The 2x file has 120 pixels a side but still measures 60 editor units, so layout and hit
    // testing do not depend on the screen.
    EXPECT_EQ(knob->GetBitmap().W(), kKnobSize);
    EXPECT_EQ(before.W(), kKnobSize);
    EXPECT_EQ(before.H(), kKnobSize);

    // TIME.png has no 2x variant: the 1x file serves the 2x screen.
    auto* time = dynamic_cast<IBKnobControl*>(g->GetControl(7));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->GetBitmap().GetResolution(), 1);
}

} // namespace
} // namespace edtest
