/*
 * Feeds synthetic mouse events and published values to a laid-out editor, then checks control
 * values and what the fake delegate and platform recorded. A mouse event goes through IGraphics to
 * a control and on to the delegate, which sets its parameter and logs the edit. Values from the
 * plug-in side reach controls on a timer tick or through ShowParameterValue, and log nothing.
 * Numbers in the expected logs are slot indices, and their order is the order the host sees.
 * Several tests check that a gesture once begun also ends, be it by release, right click, resize
 * or closing.
 */
#include "EditorFixture.h"

namespace edtest {
namespace {

using Log = std::vector<std::string>;

// Shift and Control each make a drag ten times finer: one knob height at gearing 4 then moves
// 0.025 of the range instead of 0.25.
IMouseMod Shift()
{
    IMouseMod m;
    m.S = true;
    return m;
}
IMouseMod Control()
{
    IMouseMod m;
    m.C = true;
    return m;
}

TEST_F(EditorTest, HitOrderIsResizerThenLastControlFirst)
{
    // The knob lies on the background: the knob wins; outside every control the background.
    EXPECT_EQ(graphics->GetMouseControl(Centre(kMix).first, Centre(kMix).second), ControlFor(kMix));
    EXPECT_EQ(graphics->GetMouseControl(5.f, 5.f), graphics->GetControl(0));
    // Left and top edges are inside, right and bottom edges outside.
    const IRECT r = ControlFor(kMix)->GetRECT();
    EXPECT_EQ(graphics->GetMouseControl(r.L, r.T), ControlFor(kMix));
    // Probes exactly on the right edge, at mid-height. With half-open rectangles, two controls
    // that touch never both claim the shared edge.
    EXPECT_EQ(graphics->GetMouseControl(r.R, r.MH()), graphics->GetControl(0));
    EXPECT_EQ(graphics->GetMouseControl(r.MW(), r.B), graphics->GetControl(0));
    // Outside the editor there is no control at all, not even the background, so callers of
    // GetMouseControl must expect null.
    EXPECT_EQ(graphics->GetMouseControl(-1.f, 5.f), nullptr);
    // A control attached later over an earlier one takes the mouse.
    IControl* over = graphics->AttachControl(
        new IBitmapControl(r.L, r.T, graphics->LoadBitmap("SW.png", 2), kBypass));
    EXPECT_EQ(graphics->GetMouseControl(r.L + 1, r.T + 1), over);
}

// Passing over the background and a knob and then leaving must cause neither a cursor call nor a
// repaint, so plain hovering costs nothing.
TEST_F(EditorTest, BackgroundGetsNoPointerOverReports)
{
    graphics->OnMouseOver(5.f, 5.f, IMouseMod{});
    graphics->OnMouseOver(Centre(kMix).first, Centre(kMix).second, IMouseMod{});
    graphics->OnMouseOut();
    EXPECT_TRUE(platform.calls.empty());
    EXPECT_FALSE(graphics->IsDirty());
}

// --- Knob press, drag and release --------------------------------------------------------

TEST_F(EditorTest, KnobPressDragReleaseSendsAGestureAroundTheEdits)
{
    Press(kMix);
    EXPECT_TRUE(ControlFor(kMix)->IsHeld());
    EXPECT_TRUE(graphics->IsPointerLocked());
    Drag(kMix, 30.f);
    Drag(kMix, 30.f);
    Release(kMix);
    EXPECT_EQ(delegate.log, (Log{"begin 5", "edit 5", "change 5", "edit 5", "change 5", "end 5"}));
    // The pointer is locked for the drag and let go before the host hears the gesture end.
    EXPECT_EQ(platform.calls, (Log{"lock", "unlock"}));
    EXPECT_FALSE(graphics->IsPointerLocked());
    EXPECT_FALSE(ControlFor(kMix)->IsHeld());
    // 60 units down at gearing 4 on a 60-unit knob: a quarter of the range.
    EXPECT_DOUBLE_EQ(ControlFor(kMix)->GetValue(), 0.75);
    EXPECT_DOUBLE_EQ(delegate.Param(kMix)->Value(), 75.0);
    // After release, movements change nothing.
    Drag(kMix, 30.f);
    // The control is no longer captured, so the extra drag has no target and the value stays at
    // 0.75.
    EXPECT_DOUBLE_EQ(ControlFor(kMix)->GetValue(), 0.75);
}

struct DragCase {
    // Becomes the last part of the test's name, so it must be unique within its list and hold only
    // letters, digits and underscores.
    const char* name;
    int param;
    double start; // plain
    // One entry per mouse movement, in editor units. Positive is downwards and lowers the value.
    std::vector<float> moves;
    IMouseMod mod;
    // Compared with the control's value after the last move and before the release.
    double expected; // normalized
};

class KnobDragTest : public EditorTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(KnobDragTest, MovesByGearingAndKnobHeight)
{
    const DragCase& c = GetParam();
    // The parameter and the control each hold a value of their own. Setting only the parameter
    // would leave the knob where it was, and the drag would start from there.
    delegate.Param(c.param)->Set(c.start);
    graphics->ShowParameterValue(c.param, c.start, false);
    Press(c.param);
    for (float dY : c.moves)
        Drag(c.param, dY, c.mod);
    EXPECT_NEAR(ControlFor(c.param)->GetValue(), c.expected, 1e-12);
    Release(c.param);
}

constexpr float kH = static_cast<float>(kKnobSize);

// A move changes the drag value by -dY / (gearing * knob height). Output runs from -20 to 20, so a
// start of 0 is 0.5 and one knob height up at gearing 4 gives 0.75. For the stepped knob the drag
// value is rounded to fifths: 0.61 heights down from the top is 1 - 0.305 = 0.695, or 3.475 steps,
// which shows as step 3, 0.6. Two moves of 0.15 heights reach 0.15 and round up to 0.2, though
// neither would leave step 0 alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, KnobDragTest,
    ::testing::Values(
        DragCase{"UpOneKnobHeight", kOutput, 0., {-kH}, {}, 0.75},
        DragCase{"DownOneKnobHeight", kOutput, 0., {kH}, {}, 0.25},
        DragCase{"ShiftIsTenTimesFiner", kOutput, 0., {-kH}, Shift(), 0.525},
        DragCase{"ControlIsTenTimesFiner", kOutput, 0., {-kH}, Control(), 0.525},
        DragCase{"WholeRangeInGearingTimesHeight", kThreshold, 0., {-4 * kH}, {}, 1.0},
        // At the top the drag value stays at 1, so moving back down acts at once.
        DragCase{"ClampedAtTheTop", kMix, 100., {-kH, -kH, 6.f}, {}, 1.0 - 6.0 / (4 * kH)},
        DragCase{"ClampedAtTheBottom", kInputGain, -96., {kH, -6.f}, {}, 6.0 / (4 * kH)},
        // Time Constant: gearing 2, five steps, one setting per 0.4 knob heights; it
        // changes at the midpoint, 0.2 knob heights.
        DragCase{"SteppedBelowMidpoint", kTimeConstant, 0., {-0.19f * kH}, {}, 0.0},
        DragCase{"SteppedJustPastMidpoint", kTimeConstant, 0., {-0.21f * kH}, {}, 0.2},
        DragCase{
            "SteppedKeepsUnroundedDrag", kTimeConstant, 0., {-0.15f * kH, -0.15f * kH}, {}, 0.2},
        DragCase{"SteppedWholeRange", kTimeConstant, 0., {-2 * kH}, {}, 1.0},
        DragCase{"SteppedDownFromTop", kTimeConstant, 5., {0.61f * kH}, {}, 0.6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, SteppedDragSendsRoundedValues)
{
    Press(kTimeConstant);
    // 0.3 knob heights at gearing 2 is a drag value of 0.15, or 0.75 of a step. The host is sent
    // the rounded 0.2, plain value 1, while the knob keeps 0.15 so that small moves can add up.
    Drag(kTimeConstant, -0.3f * kH);
    Release(kTimeConstant);
    ASSERT_EQ(delegate.edits.size(), 1u);
    EXPECT_DOUBLE_EQ(delegate.edits[0].value, 0.2);
    EXPECT_DOUBLE_EQ(delegate.Param(kTimeConstant)->Value(), 1.0);
    EXPECT_DOUBLE_EQ(static_cast<IBKnobControl*>(ControlFor(kTimeConstant))->GetDragValue(),
                     0.3 / 2.0);
}

// --- Wheel -------------------------------------------------------------------------------

struct WheelCase {
    const char* name;
    int param;
    double start; // plain
    // Wheel movement, positive for up. Fractions are allowed; a stepped knob uses only the sign.
    float delta;
    IMouseMod mod;
    double expected; // plain
};

class WheelTest : public EditorTest, public ::testing::WithParamInterface<WheelCase> {};

// The log is compared in full, so a wheel move that changes nothing, at a limit or with delta 0,
// must still send exactly one edit. No begin or end may appear around it.
TEST_P(WheelTest, MovesAndAlwaysSendsAUserChange)
{
    const WheelCase& c = GetParam();
    delegate.Param(c.param)->Set(c.start);
    graphics->ShowParameterValue(c.param, c.start, false);
    const auto [x, y] = Centre(c.param);
    graphics->OnMouseWheel(x, y, c.mod, c.delta);
    EXPECT_NEAR(delegate.Param(c.param)->Value(), c.expected, 1e-9);
    // No gesture, one edit, and the bubble shows.
    EXPECT_EQ(delegate.log,
              (Log{"edit " + std::to_string(c.param), "change " + std::to_string(c.param)}));
    EXPECT_NE(graphics->GetBubbleControl()->GetState(), IBubbleControl::EState::Hidden);
}

// On a continuous knob one wheel unit is a hundredth of the range, or a thousandth with Shift: Mix
// goes from 50 to 51, or to 50.1. A stepped knob moves one setting per event whatever the size, so
// 7.5 takes 2 to 3 and -0.1 takes 2 to 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, WheelTest,
    ::testing::Values(WheelCase{"ContinuousUp", kMix, 50., 1.f, {}, 51.},
                      WheelCase{"ContinuousDownTwo", kMix, 50., -2.f, {}, 48.},
                      WheelCase{"ContinuousFine", kMix, 50., 1.f, Shift(), 50.1},
                      WheelCase{"ContinuousAtTop", kMix, 100., 1.f, {}, 100.},
                      WheelCase{"ContinuousAtBottom", kOutput, -20., -3.f, {}, -20.},
                      WheelCase{"ContinuousZero", kOutput, 4., 0.f, {}, 4.},
                      WheelCase{"SteppedOneStepWhateverTheSize", kTimeConstant, 2., 7.5f, {}, 3.},
                      WheelCase{"SteppedDown", kTimeConstant, 2., -0.1f, {}, 1.},
                      WheelCase{"SteppedStopsAtFive", kTimeConstant, 5., 1.f, {}, 5.},
                      WheelCase{"SteppedStopsAtZero", kTimeConstant, 0., -1.f, {}, 0.},
                      WheelCase{"SteppedZero", kTimeConstant, 3., 0.f, {}, 3.}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, SwitchesAndMeterIgnoreTheWheel)
{
    for (int param : {kBypass, kMeter}) {
        const auto [x, y] = Centre(param);
        graphics->OnMouseWheel(x, y, IMouseMod{}, 1.f);
    }
    // The background has no slot to edit, so the wheel must do nothing there either.
    graphics->OnMouseWheel(5.f, 5.f, IMouseMod{}, 1.f);
    EXPECT_TRUE(delegate.log.empty());
}

// --- Double-click ------------------------------------------------------------------------

TEST_F(EditorTest, KnobDoubleClickResetsToDefaultAndShowsTheBubble)
{
    delegate.Param(kMix)->Set(20.);
    graphics->ShowParameterValue(kMix, 20., false);
    // The first click of the pair arrives as an ordinary press and release. Nothing moved in
    // between, so it leaves an empty gesture in the log.
    Press(kMix);
    Release(kMix);
    const auto [x, y] = Centre(kMix);
    // The reset is a single edit outside any gesture and does not capture the knob. That is why
    // the second release adds no end to the log and the pointer stays unlocked.
    graphics->OnMouseDblClick(x, y, IMouseMod{true});
    Release(kMix); // the second release
    EXPECT_DOUBLE_EQ(delegate.Param(kMix)->Value(), 100.);
    EXPECT_DOUBLE_EQ(ControlFor(kMix)->GetValue(), 1.);
    EXPECT_EQ(graphics->GetBubbleControl()->GetText(), "100 %");
    EXPECT_EQ(delegate.log, (Log{"begin 5", "end 5", "edit 5", "change 5"}));
    EXPECT_EQ(graphics->GetCapturedControl(), nullptr);
    EXPECT_FALSE(graphics->IsPointerLocked());
}

TEST_F(EditorTest, SwitchDoubleClickTogglesTwice)
{
    const auto [x, y] = Centre(kBypass);
    EXPECT_EQ(FrameShown(kBypass), 1);
    Press(kBypass);
    Release(kBypass);
    EXPECT_DOUBLE_EQ(delegate.Param(kBypass)->Value(), 0.);
    // A switch treats the double-click as one more press, with a gesture of its own that the
    // second release closes. Bypass thus goes 1, 0, 1, and fast clicking loses no toggle.
    graphics->OnMouseDblClick(x, y, IMouseMod{true});
    Release(kBypass);
    EXPECT_DOUBLE_EQ(delegate.Param(kBypass)->Value(), 1.);
    EXPECT_EQ(delegate.log, (Log{"begin 8", "edit 8", "change 8", "end 8", "begin 8", "edit 8",
                                 "change 8", "end 8"}));
    graphics->OnTimer();
    EXPECT_EQ(FrameShown(kBypass), 1);
    // No bubble for switches.
    EXPECT_EQ(graphics->GetBubbleControl()->GetState(), IBubbleControl::EState::Hidden);
}

// Each value is read twice per round, after the press and after the release, so the pairs in the
// expected list show that only the press switches. The drag in between must have no effect. The
// two-state switch starts at 0 and wraps from 1 back to 0.
TEST_F(EditorTest, SwitchAdvancesAndWrapsOnPressOnly)
{
    std::vector<double> values;
    for (int i = 0; i < 3; ++i) {
        Press(kExternalSidechain);
        values.push_back(delegate.Param(kExternalSidechain)->Value());
        Drag(kExternalSidechain, -100.f);
        Release(kExternalSidechain);
        values.push_back(delegate.Param(kExternalSidechain)->Value());
    }
    EXPECT_EQ(values, (std::vector<double>{1., 1., 0., 0., 1., 1.}));
}

// A press on the meter is captured like any other, but it edits nothing, so its gesture is empty.
// The double-click sends the default, 0, as an edit without a gesture.
TEST_F(EditorTest, MeterPressOpensAndClosesAGestureAndDoubleClickResetsIt)
{
    delegate.Param(kMeter)->Set(0.4);
    Press(kMeter);
    Release(kMeter);
    EXPECT_EQ(delegate.log, (Log{"begin 6", "end 6"}));
    const auto [x, y] = Centre(kMeter);
    graphics->OnMouseDblClick(x, y, IMouseMod{true});
    EXPECT_DOUBLE_EQ(delegate.Param(kMeter)->Value(), 0.);
    EXPECT_EQ(delegate.log, (Log{"begin 6", "end 6", "edit 6", "change 6"}));
}

TEST_F(EditorTest, BackgroundDoubleClickDoesNothing)
{
    graphics->OnMouseDblClick(5.f, 5.f, IMouseMod{true});
    graphics->OnMouseDown(5.f, 5.f, IMouseMod{true});
    graphics->OnMouseUp(5.f, 5.f, IMouseMod{true});
    EXPECT_TRUE(delegate.log.empty());
}

// --- Right click -------------------------------------------------------------------------

TEST_F(EditorTest, RightClickAsksTheHostForItsMenuAtThePointer)
{
    // Only the right button is set, so neither the press nor the release may start a gesture; the
    // log holds just the menu request.
    IMouseMod right;
    right.R = true;
    const auto [x, y] = Centre(kOutput);
    graphics->OnMouseDown(x, y, right);
    graphics->OnMouseUp(x, y, right);
    ASSERT_EQ(delegate.menus.size(), 1u);
    EXPECT_EQ(delegate.menus[0].idx, kOutput);
    // Controls work in editor units, but the host gets the position in window points, so it is
    // multiplied by the draw scale of 1.2.
    EXPECT_FLOAT_EQ(delegate.menus[0].x, x * 1.2f);
    EXPECT_FLOAT_EQ(delegate.menus[0].y, y * 1.2f);
    EXPECT_EQ(delegate.log, (Log{"menu 2"}));
    // No menu for the background; none offered changes nothing either.
    graphics->OnMouseDown(5.f, 5.f, right);
    // The host is still asked when it has no menu to offer, hence two requests in total; the
    // background press added none.
    delegate.hostHasMenu = false;
    graphics->OnMouseDown(x, y, right);
    EXPECT_EQ(delegate.menus.size(), 2u);
    EXPECT_TRUE(delegate.edits.empty());
}

TEST_F(EditorTest, RightClickDuringADragEndsTheCapture)
{
    Press(kOutput);
    Drag(kOutput, -10.f);
    IMouseMod right;
    right.R = true;
    // The left button is still down, as it is when the right one is pressed in the middle of a
    // drag.
    right.L = true;
    const auto [x, y] = Centre(kOutput);
    // The running gesture has to end before the menu is requested, or the host would open its menu
    // inside an unfinished edit. The expected log fixes this order: end 2, then menu 2.
    graphics->OnMouseDown(x, y, right);
    EXPECT_EQ(graphics->GetCapturedControl(), nullptr);
    EXPECT_FALSE(graphics->IsPointerLocked());
    EXPECT_EQ(platform.calls, (Log{"lock", "unlock"}));
    Drag(kOutput, -10.f);
    Release(kOutput);
    EXPECT_EQ(delegate.log, (Log{"begin 2", "edit 2", "change 2", "end 2", "menu 2"}));
}

// --- Values from the plug-in side --------------------------------------------------------

TEST_F(EditorTest, HeldKnobIgnoresDelegateValuesUntilReleased)
{
    Press(kOutput);
    // Arrives while the user holds the knob. Applying it would pull the value away from under the
    // pointer, so the knob stays at 0.5, which is plain 0.
    delegate.Publish(kOutput, 10.);
    graphics->OnTimer();
    EXPECT_DOUBLE_EQ(ControlFor(kOutput)->GetValue(), 0.5);
    Release(kOutput);
    // Published afresh, so the test says nothing on whether the value ignored during the hold
    // would still arrive. Plain 10 in -20 to 20 is 0.75.
    delegate.Publish(kOutput, 10.);
    graphics->OnTimer();
    EXPECT_DOUBLE_EQ(ControlFor(kOutput)->GetValue(), 0.75);
    // No action function: no bubble, nothing back to the host.
    EXPECT_EQ(graphics->GetBubbleControl()->GetState(), IBubbleControl::EState::Hidden);
    EXPECT_EQ(delegate.log, (Log{"begin 2", "end 2"}));
}

// The last argument tells whether the value is normalized. Plain 2.6 rounds to step 3 of 5, so
// 0.6; plain 150 and normalized -0.5 stop at the ends of the range.
TEST_F(EditorTest, DelegateValuesAreConstrainedAndClamped)
{
    graphics->ShowParameterValue(kTimeConstant, 2.6, false);
    EXPECT_DOUBLE_EQ(ControlFor(kTimeConstant)->GetValue(), 0.6);
    graphics->ShowParameterValue(kMix, 150., false);
    EXPECT_DOUBLE_EQ(ControlFor(kMix)->GetValue(), 1.);
    graphics->ShowParameterValue(kMix, -0.5, true);
    EXPECT_DOUBLE_EQ(ControlFor(kMix)->GetValue(), 0.);
    // NaN passes ordinary range comparisons as false, so it needs care of its own; it must not end
    // up in the control.
    graphics->ShowParameterValue(kMix, std::nan(""), true);
    EXPECT_DOUBLE_EQ(ControlFor(kMix)->GetValue(), 0.);
    graphics->ShowParameterValue(99, 1., true); // no such slot
}

TEST_F(EditorTest, ResizeDuringADragEndsItAndShowsTheCursor)
{
    Press(kOutput);
    Drag(kOutput, -6.f);
    // A resize changes the scale that the drag's coordinates depend on, so the capture ends first,
    // with the gesture closed and the pointer unlocked.
    graphics->Resize(815, 331, 2.f, true);
    EXPECT_EQ(graphics->GetCapturedControl(), nullptr);
    EXPECT_FALSE(ControlFor(kOutput)->IsHeld());
    EXPECT_EQ(platform.calls, (Log{"lock", "unlock"}));
    const double after = ControlFor(kOutput)->GetValue();
    // The user may still be holding the button after the resize. These late events must neither
    // move the knob nor send a second end.
    Drag(kOutput, -30.f);
    Release(kOutput);
    EXPECT_DOUBLE_EQ(ControlFor(kOutput)->GetValue(), after);
    EXPECT_EQ(delegate.log, (Log{"begin 2", "edit 2", "change 2", "end 2"}));
    // Delegate values reach it again.
    delegate.Publish(kOutput, -20.);
    graphics->OnTimer();
    EXPECT_DOUBLE_EQ(ControlFor(kOutput)->GetValue(), 0.);
}

TEST_F(EditorTest, ClosingDuringADragEndsItWhileTheWindowStands)
{
    Press(kOutput);
    Drag(kOutput, -6.f);
    // Destroying the editor has to close the gesture itself, since no release will come; otherwise
    // the host would be left with a begin and no end.
    graphics.reset();
    EXPECT_EQ(delegate.log, (Log{"begin 2", "edit 2", "change 2", "end 2"}));
    // The pointer is let go before the window lets the editor go.
    EXPECT_EQ(platform.calls, (Log{"lock", "unlock", "detach"}));
}

TEST_F(EditorTest, ClosingEndsAResizeDragAndADragWithoutAWindow)
{
    graphics->OnMouseDown(814.f, 330.f, IMouseMod{true});
    ASSERT_TRUE(graphics->IsResizing());
    // A resize drag has no parameter behind it and does not lock the pointer, so closing logs no
    // gesture and only detaches.
    graphics.reset();
    EXPECT_TRUE(delegate.log.empty());
    EXPECT_EQ(platform.calls, (Log{"detach"}));

    Open(1.f);
    // With no platform to call, closing must still end the gesture with the host.
    graphics->SetPlatform(nullptr);
    Press(kMeter);
    graphics.reset();
    EXPECT_EQ(delegate.log, (Log{"begin 6", "end 6"}));
    EXPECT_TRUE(platform.calls.empty());
}

TEST_F(EditorTest, UserChangeRunsTheActionFunctionAfterThePlugInHeardIt)
{
    Log order;
    ControlFor(kMix)->SetActionFunction([&](IControl*) {
        // Copies the log at the moment the action runs, which proves that the edit was already
        // delivered by then.
        order = delegate.log;
        order.push_back("action");
    });
    const auto [x, y] = Centre(kMix);
    graphics->OnMouseWheel(x, y, IMouseMod{}, -1.f);
    EXPECT_EQ(order, (Log{"edit 5", "change 5", "action"}));
}

TEST_F(EditorTest, PeersOfTheSlotFollowAUserChange)
{
    const IRECT r = ControlFor(kMix)->GetRECT();
    IControl* peer = graphics->AttachControl(
        new IBKnobControl(10, 10, graphics->LoadBitmap("KNOB.png", 81), kMix));
    // The peer was attached after opening had delivered the slot values, so it is brought level
    // with Mix by hand. Ten wheel units down then take both to 0.9.
    peer->SetValueFromDelegate(1.0);
    graphics->OnMouseWheel(r.MW(), r.MH(), IMouseMod{}, -10.f);
    EXPECT_DOUBLE_EQ(peer->GetValue(), 0.9);
}

// --- Meter -------------------------------------------------------------------------------

struct MeterCase {
    const char* name;
    double gain;
    int frame;
};

class MeterTest : public EditorTest, public ::testing::WithParamInterface<MeterCase> {};

TEST_P(MeterTest, ShowsTheNearestFrameOfTheGainFactor)
{
    delegate.Publish(kMeter, GetParam().gain);
    graphics->OnTimer();
    EXPECT_EQ(FrameShown(kMeter), GetParam().frame);
}

// The frame is the gain clamped to 0 to 1, times 100, rounded to nearest: 0.375 gives 37.5 and so
// frame 38, 0.3749 gives 37.49 and so 37. An overshoot of 1.0125 must not run past the last frame,
// 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeterTest,
    ::testing::Values(MeterCase{"NoReduction", 1.0, 100}, MeterCase{"Half", 0.5, 50},
                      MeterCase{"Overshoot", 1.0125, 100}, MeterCase{"Zero", 0.0, 0},
                      MeterCase{"Negative", -0.3, 0}, MeterCase{"HalfwayRoundsUp", 0.375, 38},
                      MeterCase{"JustBelowHalfway", 0.3749, 37}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, MeterValuesRecordedWhileClosedAreDroppedAtOpening)
{
    // No tick follows before the editor closes, so this value is still waiting. If it outlived the
    // reopening, the meter would show frame 80 instead of 25.
    delegate.Publish(kMeter, 0.8);
    graphics.reset();
    delegate.Param(kMeter)->Set(0.25);
    Open(1.f); // lays out, delivers every slot and ticks once
    EXPECT_EQ(FrameShown(kMeter), 25);
    delegate.Publish(kMeter, 0.6);
    graphics->OnTimer();
    EXPECT_EQ(FrameShown(kMeter), 60);
}

TEST_F(EditorTest, OpeningShowsEverySlotsValue)
{
    // A knob with 81 frames shows frame value * 80: 0.8125 gives 65, Mix at its top gives 80 and
    // Output in the middle gives 40.
    EXPECT_EQ(FrameShown(kInputGain), 65); // -18 dB is 0.8125
    EXPECT_EQ(FrameShown(kMix), 80);
    EXPECT_EQ(FrameShown(kOutput), 40);
    EXPECT_EQ(FrameShown(kTimeConstant), 0);
    EXPECT_EQ(FrameShown(kBypass), 1);
    EXPECT_EQ(FrameShown(kExternalSidechain), 0);
    EXPECT_EQ(FrameShown(kMeter), 0);
}

} // namespace
} // namespace edtest
