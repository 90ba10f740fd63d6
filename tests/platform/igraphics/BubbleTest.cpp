/*
 * Checks what the value bubble of a control says, where it sits, how it fades, and that it leaves
 * no pixels behind. Tests show it directly with ShowBubbleVerticalActionFuncSTD, or by a wheel
 * step or drag on the control, and then read the single bubble control that graphics returns. Time
 * is the fixture's clock: Advance moves it and runs the timer, so state and opacity are fixed for
 * a given moment. Pixel checks first resize to scale 1, or compare the surface with a full redraw.
 */
#include "EditorFixture.h"

namespace edtest {
namespace {

using EState = IBubbleControl::EState;

struct TextCase {
    // Becomes the suffix of the test's name, so it must be unique within the suite and hold only
    // letters, digits and underscores, as gtest requires.
    const char* name;
    int param;
    double plain;
    const char* text;
};

// gtest builds a new fixture for each case, so a value set in one case does not reach the next.
class BubbleTextTest : public EditorTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(BubbleTextTest, ShowsTheSlotsDisplayWithLabel)
{
    const TextCase& c = GetParam();
    // Set before the showing, because the expected text is the one the bubble picks up as it is
    // shown.
    delegate.Param(c.param)->Set(c.plain);
    ShowBubbleVerticalActionFuncSTD(ControlFor(c.param));
    EXPECT_EQ(graphics->GetBubbleControl()->GetText(), c.text);
}

// Values are plain ones, not normalized. Time constants are indices 0 to 5, each shown as a text
// of its own. Negative zero must lose its sign, and -3.25, a tie that binary holds exactly, must
// become -3.2 and not -3.3.
INSTANTIATE_TEST_SUITE_P(
    Cases, BubbleTextTest,
    ::testing::Values(TextCase{"InputGainDefault", kInputGain, -18., "-18 dB"},
                      TextCase{"ThresholdDefault", kThreshold, 0., "0.0"},
                      TextCase{"OutputDefault", kOutput, 0., "0.0 dB"},
                      TextCase{"SidechainFilterDefault", kSidechainFilter, 0., "0 Hz"},
                      TextCase{"DCThresholdDefault", kDCThreshold, 5., "5.0"},
                      TextCase{"MixDefault", kMix, 100., "100 %"},
                      TextCase{"TimeConstant0", kTimeConstant, 0., "0.2ms - 0.3sec"},
                      TextCase{"TimeConstant1", kTimeConstant, 1., "0.2ms - 0.8sec"},
                      TextCase{"TimeConstant2", kTimeConstant, 2., "0.4ms - 2sec"},
                      TextCase{"TimeConstant3", kTimeConstant, 3., "0.8ms - 5sec"},
                      TextCase{"TimeConstant4", kTimeConstant, 4., "0.2ms - Auto"},
                      TextCase{"TimeConstant5", kTimeConstant, 5., "0.4ms - Auto"},
                      TextCase{"InputGainRoundsHalfAway", kInputGain, -17.5, "-18 dB"},
                      TextCase{"OutputNegativeZero", kOutput, -0.0, "0.0 dB"},
                      TextCase{"OutputNegative", kOutput, -3.25, "-3.2 dB"},
                      TextCase{"MixFraction", kMix, 33.4, "33 %"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, BubbleSitsAboveTheKnobCentredWithItsArrowOnTheTopEdge)
{
    ShowBubbleVerticalActionFuncSTD(ControlFor(kMix));
    const IBubbleControl* b = graphics->GetBubbleControl();
    const IRECT knob = ControlFor(kMix)->GetRECT();
    const IRECT area = b->GetRECT();
    EXPECT_FLOAT_EQ(area.B, knob.T);
    EXPECT_FLOAT_EQ(area.MW(), knob.MW());
    // "100 %" is narrower than 50 and lower than 20: the minimum content.
    EXPECT_FLOAT_EQ(area.W(), 50.f + 10.f + 20.f);
    EXPECT_FLOAT_EQ(area.H(), 20.f + 20.f);
    // The area is the box plus 10 on each side. Here the box is 60 by 20 (50 of content and 10 of
    // margin across) inside an area of 80 by 40.
    EXPECT_EQ(b->GetBoxRect(), area.GetPadded(-10.f));
    EXPECT_EQ(b->GetArrowSide(), IBubbleControl::EArrowSide::Bottom);
}

TEST_F(EditorTest, LongTextWidensTheBubble)
{
    ShowBubbleVerticalActionFuncSTD(ControlFor(kTimeConstant));
    const IRECT box = graphics->GetBubbleControl()->GetBoxRect();
    const float textW = graphics->MeasureText(DEFAULT_TEXT, "0.2ms - 0.3sec").W();
    EXPECT_GT(textW, 50.f);
    // The box grows with the text plus the same margin of 10; the padding of the area around it is
    // not part of this width.
    EXPECT_FLOAT_EQ(box.W(), textW + 10.f);
}

TEST_F(EditorTest, BubbleNearTheTopGoesBelowWithoutHorizontalCorrection)
{
    // The knob is 60 square, so it spans -20 to 40 across and 30 to 90 down. A bubble 40 high
    // would start at -10 above it, so it goes below, at 90. Centred on 10 and 80 wide, its left
    // edge is at -30 and is left there.
    IControl* knob = graphics->AttachControl(
        new IBKnobControl(-20, 30, graphics->LoadBitmap("KNOB.png", 81), kMix));
    ShowBubbleVerticalActionFuncSTD(knob);
    const IBubbleControl* b = graphics->GetBubbleControl();
    EXPECT_EQ(b->GetArrowSide(), IBubbleControl::EArrowSide::Top);
    EXPECT_FLOAT_EQ(b->GetRECT().T, 90.f);
    EXPECT_LT(b->GetRECT().L, 0.f);
    EXPECT_FLOAT_EQ(b->GetRECT().MW(), 10.f);
    // Exactly 40 below the top still fits above.
    IControl* fits = graphics->AttachControl(
        new IBKnobControl(300, 40, graphics->LoadBitmap("KNOB.png", 81), kMix));
    // The clock has not moved, so this moves the bubble that is already showing; b therefore still
    // points at the right control and reads the new place.
    ShowBubbleVerticalActionFuncSTD(fits);
    EXPECT_EQ(b->GetArrowSide(), IBubbleControl::EArrowSide::Bottom);
    EXPECT_FLOAT_EQ(b->GetRECT().T, 0.f);
}

TEST_F(EditorTest, BubbleFadesInShowsAndFadesOut)
{
    IBubbleControl* b = graphics->GetBubbleControl();
    const auto [x, y] = Centre(kMix);
    graphics->OnMouseWheel(x, y, IMouseMod{}, -1.f);
    EXPECT_EQ(b->GetState(), EState::FadingIn);
    // No time has passed since the showing, so the fade-in stands at its very start.
    EXPECT_EQ(b->GetOpacity(), 0.f);
    const double t0 = now;
    struct Step {
        double at;
        EState state;
        float opacity;
    };
    // Times count from the showing: 200 ms of fade-in to 0.95, full until 1200, then 200 ms of
    // fade-out. At 1300 half the fade is over, hence 0.475; at 1399 one 200th is left, hence the
    // factor 0.005.
    const Step steps[] = {
        {100, EState::FadingIn, 0.475f},
        {200, EState::Shown, 0.95f},
        {1199, EState::Shown, 0.95f},
        {1300, EState::FadingOut, 0.475f},
        {1399, EState::FadingOut, 0.95f * 0.005f},
        {1400, EState::Hidden, 0.f},
    };
    for (const Step& s : steps) {
        // Advance takes a duration, so the absolute time is turned into the distance from the
        // current clock. This keeps the steps free of accumulated error.
        Advance(t0 + s.at - now);
        EXPECT_EQ(b->GetState(), s.state) << s.at;
        EXPECT_NEAR(b->GetOpacity(), s.opacity, 1e-4) << s.at;
    }
    // The Advance to 1400 has already redrawn the area without the bubble, so another tick must
    // find nothing to draw.
    EXPECT_FALSE(graphics->OnTimer());
}

TEST_F(EditorTest, BubbleStaysWhileTheKnobIsHeldAndFadesAtTheNextStep)
{
    IBubbleControl* b = graphics->GetBubbleControl();
    const double t0 = now;
    Press(kOutput);
    // A negative dY is a move upwards and raises the value: one unit gives 0.167 dB, shown as 0.2,
    // and the second below makes 0.333, shown as 0.3.
    Drag(kOutput, -1.f);
    EXPECT_EQ(b->GetText(), "0.2 dB"); // 1/240 of 40 dB
    Advance(3000);
    EXPECT_EQ(b->GetState(), EState::Shown);
    EXPECT_FLOAT_EQ(b->GetOpacity(), 0.95f);
    Drag(kOutput, -1.f); // follows every change
    EXPECT_EQ(b->GetText(), "0.3 dB");
    // The release falls between the checks at 3200 and 3400, so the bubble must outlast it by 150
    // ms. The drag at 3000 must not move the checks: counted from there, the first would come at
    // 4200.
    Advance(t0 + 3250 - now);
    Release(kOutput);
    // Checks fall at 1200 + k * 200 after the showing: the fade starts at 3400.
    Advance(t0 + 3399 - now);
    EXPECT_EQ(b->GetState(), EState::Shown);
    Advance(t0 + 3500 - now);
    EXPECT_EQ(b->GetState(), EState::FadingOut);
    EXPECT_NEAR(b->GetOpacity(), 0.475f, 1e-4);
    Advance(t0 + 3600 - now);
    EXPECT_EQ(b->GetState(), EState::Hidden);
}

TEST_F(EditorTest, AShowingDuringAFadeMovesItWithoutRestartingIt)
{
    IBubbleControl* b = graphics->GetBubbleControl();
    const double t0 = now;
    graphics->OnMouseWheel(Centre(kMix).first, Centre(kMix).second, IMouseMod{}, -1.f);
    Advance(100);
    // Another control takes over the same bubble halfway through the fade-in: text and place
    // change at once, while the opacity stays at 0.475 and does not fall back to 0.
    graphics->OnMouseWheel(Centre(kOutput).first, Centre(kOutput).second, IMouseMod{}, 1.f);
    EXPECT_EQ(b->GetState(), EState::FadingIn);
    EXPECT_NEAR(b->GetOpacity(), 0.475f, 1e-4);
    EXPECT_EQ(b->GetText(), "0.4 dB");
    EXPECT_FLOAT_EQ(b->GetRECT().B, ControlFor(kOutput)->GetRECT().T);
    Advance(t0 + 1300 - now);
    EXPECT_EQ(b->GetState(), EState::FadingOut);
    graphics->OnMouseWheel(Centre(kMix).first, Centre(kMix).second, IMouseMod{}, -1.f);
    EXPECT_EQ(b->GetState(), EState::FadingOut);
    // Still the timeline of the first showing. Had the one at 100 restarted it, the bubble would
    // be gone only at 1500; the one at 1300 does not bring it back either.
    Advance(t0 + 1400 - now);
    EXPECT_EQ(b->GetState(), EState::Hidden);
    // A showing after it is gone starts a new fade-in.
    graphics->OnMouseWheel(Centre(kMix).first, Centre(kMix).second, IMouseMod{}, -1.f);
    EXPECT_EQ(b->GetState(), EState::FadingIn);
}

TEST_F(EditorTest, BubbleDrawsBoxOutlineTextAndShadowAtItsOpacity)
{
    // At scale 1 on a screen of scale 1 an editor unit is one pixel, so box coordinates can be
    // used to read pixels.
    graphics->Resize(815, 331, 1.f, false);
    ShowBubbleVerticalActionFuncSTD(ControlFor(kTimeConstant));
    // Past the fade-in (200) and before the fade-out (1200), so the opacity is at its full 0.95.
    Advance(300);
    const IRECT box = graphics->GetBubbleControl()->GetBoxRect();
    cairo_surface_t* s = graphics->GetSurface();
    auto green = [&](float x, float y) { return GreenOf(PixelAt(s, int(x), int(y))); };
    // White fill at 0.95 over the background (green 40 there): 0.95 * 255 + 0.05 * 40.
    EXPECT_NEAR(green(box.L + 3, box.MH()), 244, 2);
    // The outline is black at 0.95.
    EXPECT_LT(green(box.L + 0.5f, box.MH()), 10);
    // Text: some dark pixels in the middle row of the box.
    int dark = 0;
    // Starting and ending 5 inside the box keeps the dark outline out of the count.
    for (float x = box.L + 5; x < box.R - 5; x += 1.f)
        dark += green(x, box.MH()) < 120;
    EXPECT_GT(dark, 5);
    // The shadow darkens the background below and right of the box, fading with distance.
    const int near = green(box.R + 3, box.MH() + 3);
    const int far = green(box.R + 9, box.MH() + 3);
    EXPECT_LT(near, far);
    EXPECT_LT(near, 40);
    // Well outside the bubble's area, which ends 10 past the box, the background must be
    // untouched.
    EXPECT_EQ(green(box.R + 30, box.MH()), 40);
}

struct FadeCase {
    const char* name;
    float drawScale;
    float screenScale;
    bool nearTheTop; // the bubble below its knob, the arrow pointing up
};

class BubbleFadeTest : public EditorTest, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(BubbleFadeTest, LeavesNothingBehindOnceItIsGone)
{
    const FadeCase& c = GetParam();
    // The screen scale is given when the editor is opened, so the one from SetUp has to go.
    // Resetting first means two editors never share the delegate and platform.
    graphics.reset();
    Open(c.screenScale);
    graphics->Resize(815, 331, c.drawScale, false);
    IControl* knob = ControlFor(kMix);
    // At y = 20 a bubble 40 high does not fit above, which forces it below the knob.
    if (c.nearTheTop)
        knob = graphics->AttachControl(
            new IBKnobControl(300, 20, graphics->LoadBitmap("KNOB.png", 81), kMix));
    // The knob turns while the bubble shows: the knob's area is drawn again, bubble and
    // shadow over it.
    for (int i = 0; i < 3; ++i) {
        graphics->OnMouseWheel(knob->GetRECT().MW(), knob->GetRECT().MH(), IMouseMod{}, 1.f);
        Advance(300);
    }
    Advance(2000);
    // Must hold before the comparison: a bubble still showing would be drawn by the full redraw
    // too and could hide what was left behind.
    ASSERT_EQ(graphics->GetBubbleControl()->GetState(), IBubbleControl::EState::Hidden);

    EXPECT_EQ(PixelsAFullRedrawChanges(), 0);
}

// Scales such as 1.37 on 1.25, or 1.7125 pixels per unit, put edges between pixels, where a
// redrawn area cut too small would leave a rim.
INSTANTIATE_TEST_SUITE_P(Cases, BubbleFadeTest,
                         ::testing::Values(FadeCase{"Initial", 1.2f, 1.f, false},
                                           FadeCase{"Minimum", 0.6f, 1.f, false},
                                           FadeCase{"One", 1.f, 1.f, false},
                                           FadeCase{"DenseMaximum", 2.4f, 2.f, false},
                                           FadeCase{"Fractional", 1.37f, 1.25f, false},
                                           FadeCase{"BelowTheKnob", 1.2f, 1.f, true},
                                           FadeCase{"BelowTheKnobDense", 2.4f, 2.f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace edtest
