#include "EditorFixture.h"
#include "X11Input.h"
#include "X11Window.h"

#include <X11/X.h>

namespace edtest {
namespace {

using Log = std::vector<std::string>;

// Stands in for the X11 window: locking the pointer pins it and unlocking unpins it, as the
// window does; warps are recorded and numbered like X requests.
class PinningPlatform : public FakePlatform, public X11Input::Warper {
public:
    // The base call records "lock" for the tests to compare; the input then does the real pinning.
    // The null check covers calls made before SetUp has linked the input.
    void LockPointer() override
    {
        FakePlatform::LockPointer();
        if (input)
            input->PinPointer();
    }
    void UnlockPointer() override
    {
        // An unlock with nothing pinned leaves no trace, so the exact lists of calls and warps in
        // the tests show that a drag unlocks once, however many paths ask for it.
        if (!IsPointerLocked())
            return;
        FakePlatform::UnlockPointer();
        if (input)
            input->UnpinPointer();
    }
    bool IsPointerLocked() const override
    {
        // The input's pin state is the one truth once it is linked, so the editor and the input
        // cannot disagree about whether the pointer is held.
        return input ? input->IsPinned() : FakePlatform::IsPointerLocked();
    }
    unsigned long WarpPointer(int x, int y) override
    {
        // Only records: no motion event follows by itself, so a test that needs the warp's own
        // motion must send it. The first warp returns 1, which leaves 0 for events made before any
        // warp.
        warps.push_back({x, y});
        return ++serial;
    }

    // Not owned; SetUp points it at the fixture's input.
    X11Input* input = nullptr;
    std::vector<std::pair<int, int>> warps;
    // The serial of the last warp: events made after the server carried it out carry it.
    unsigned long serial = 0;
};

class X11InputTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        graphics->SetPlatform(&pinning);
        graphics->Resize(815, 331, 1.f, false); // one pixel per editor unit
        // The input takes the editor and the platform by reference, so both must exist first; only
        // then can the platform be pointed back at it.
        input = std::make_unique<X11Input>(*graphics, pinning);
        pinning.input = input.get();
        // Cleared last, so that nothing logged while setting up shows in the exact log
        // comparisons.
        delegate.log.clear();
    }
    // The editor goes before the stand-in window it is attached to.
    void TearDown() override { graphics.reset(); }

    // Pixel position of a control's centre.
    std::pair<int, int> At(int param) const
    {
        // Uses editor units as pixels, which holds only at the draw scale of 1 chosen in SetUp. A
        // test with another scale must scale the control's rectangle itself.
        const auto [x, y] = Centre(param);
        return {static_cast<int>(x), static_cast<int>(y)};
    }

    // Declared before the input, which refers to it, so it is destroyed after it. The editor
    // belongs to the base class and would outlive both, which is why TearDown resets it early.
    PinningPlatform pinning;
    std::unique_ptr<X11Input> input;
};

// Limits are inclusive: presses 400 ms or 4 pixels apart still form a run, 401 ms or 5 pixels do
// not. Any other button in between breaks it too, even the horizontal wheel, which changes no
// value.
struct ClickCase {
    const char* name;
    uint32_t gap;     // ms between the presses
    int dx;           // pixels between the presses
    unsigned between; // another button pressed in between (0: none)
    bool doubleClick;
    double mix; // Mix afterwards: 100 after a double-click reset
};

class ClickRunTest : public X11InputTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickRunTest, SecondPressOfARunIsADoubleClick)
{
    const ClickCase& c = GetParam();
    const auto [x, y] = At(kMix);
    // Starts away from the default of 100, so a reset can be told from no change. Parameter and
    // control are set separately to agree on 20.
    delegate.Param(kMix)->Set(20.);
    graphics->ShowParameterValue(kMix, 20., false);
    input->OnButtonPress(Button1, x, y, 0, 1000);
    // X reports the button state from just before an event, so a release still carries its own
    // button's mask while a press does not.
    input->OnButtonRelease(Button1, x, y, Button1Mask);
    if (c.between)
        input->OnButtonPress(c.between, x, y, 0, 1000);
    // With a gap of 400 this press comes at 1400, the last moment that counts as a double-click.
    input->OnButtonPress(Button1, x + c.dx, y, 0, 1000 + c.gap);
    input->OnButtonRelease(Button1, x + c.dx, y, Button1Mask);
    // A press that fails to continue the run starts a new one, hence 1 and not 0. In the
    // "WheelBetween" case the wheel step itself also counts, taking Mix from 20 to 21.
    EXPECT_EQ(input->ClickRun(), c.doubleClick ? 2 : 1);
    // A double-click resets Mix to its default; two presses only open two gestures.
    EXPECT_NEAR(delegate.Param(kMix)->Value(), c.mix, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClickRunTest,
    ::testing::Values(ClickCase{"Quick", 200, 0, 0, true, 100.},
                      ClickCase{"AtTheTimeLimit", 400, 0, 0, true, 100.},
                      ClickCase{"TooSlow", 401, 0, 0, false, 20.},
                      ClickCase{"AtTheDistanceLimit", 100, 4, 0, true, 100.},
                      ClickCase{"TooFar", 100, 5, 0, false, 20.},
                      ClickCase{"RightButtonBetween", 100, 0, Button3, false, 20.},
                      ClickCase{"WheelBetween", 100, 0, Button4, false, 21.},
                      ClickCase{"HorizontalWheelBetween", 100, 0, 6, false, 20.},
                      ClickCase{"MiddleButtonBetween", 100, 0, Button2, false, 20.}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11InputTest, EvenClicksOfARunAreDoubleClicks)
{
    const auto [x, y] = At(kBypass);
    std::vector<double> values;
    // Presses come 100 ms apart, so the run grows to 4 and clicks 2 and 4 are double. Were those
    // dropped, the switch would read 0, 0, 1, 1 instead of changing each time.
    for (uint32_t i = 0; i < 4; ++i) {
        input->OnButtonPress(Button1, x, y, 0, 1000 + 100 * i);
        input->OnButtonRelease(Button1, x, y, Button1Mask);
        values.push_back(delegate.Param(kBypass)->Value());
    }
    EXPECT_EQ(input->ClickRun(), 4);
    // A switch counts every click, double or not.
    EXPECT_EQ(values, (std::vector<double>{0., 1., 0., 1.}));
}

TEST_F(X11InputTest, WheelButtonsAreStepsAndShiftIsFine)
{
    const auto [x, y] = At(kMix);
    input->OnButtonPress(Button5, x, y, 0, 0);
    // Mix starts at its default of 100; a plain step is 1 and a step with Shift a tenth of that,
    // so 100 becomes 99 and then 99.1.
    EXPECT_DOUBLE_EQ(delegate.Param(kMix)->Value(), 99.);
    input->OnButtonPress(Button4, x, y, ShiftMask, 0);
    EXPECT_NEAR(delegate.Param(kMix)->Value(), 99.1, 1e-9);
    input->OnButtonPress(6, x, y, 0, 0);
    input->OnButtonPress(7, x, y, 0, 0);
    EXPECT_NEAR(delegate.Param(kMix)->Value(), 99.1, 1e-9);
}

TEST_F(X11InputTest, RightButtonAsksForTheMenuAndModifiersNeverMakeOne)
{
    const auto [x, y] = At(kOutput);
    input->OnButtonPress(Button3, x, y, 0, 0);
    input->OnButtonRelease(Button3, x, y, Button3Mask);
    input->OnButtonPress(Button1, x, y, ControlMask | Mod1Mask | Mod4Mask, 10);
    input->OnButtonRelease(Button1, x, y, Button1Mask);
    // The left press with modifiers gives an ordinary gesture, with no second menu and no edit,
    // because the pointer never moved.
    EXPECT_EQ(delegate.log, (Log{"menu 2", "begin 2", "end 2"}));
}

TEST_F(X11InputTest, HeldKnobTakesOffsetsFromThePressPointAndWarpsBack)
{
    const auto [x, y] = At(kOutput);
    input->OnButtonPress(Button1, x, y, 0, 0);
    EXPECT_TRUE(input->IsPinned());
    input->OnMotion(x + 3, y - 30, Button1Mask, pinning.serial);
    // The warp's own motion, back at the press point, moves nothing.
    input->OnMotion(x, y, Button1Mask, pinning.serial);
    // Shift makes this movement ten times finer: 30 pixels add 30/2400 here, against 30/240 for
    // the first one. From 0.5 the knob goes to 0.625 and then 0.6375.
    input->OnMotion(x, y - 30, Button1Mask | ShiftMask, pinning.serial);
    // Two warps for three motions: the one back at the press point asks for none, otherwise warps
    // would answer each other endlessly.
    EXPECT_EQ(pinning.warps, (std::vector<std::pair<int, int>>{{x, y}, {x, y}}));
    EXPECT_NEAR(ControlFor(kOutput)->GetValue(), 0.5 + 30. / 240 + 30. / 2400, 1e-6);
    input->OnButtonRelease(Button1, x, y - 30, Button1Mask);
    EXPECT_FALSE(input->IsPinned());
    EXPECT_EQ(pinning.calls, (Log{"lock", "unlock"}));
    EXPECT_EQ(pinning.warps.back(), std::make_pair(x, y));
    EXPECT_EQ(delegate.log, (Log{"begin 2", "edit 2", "change 2", "edit 2", "change 2", "end 2"}));
}

TEST_F(X11InputTest, MovementsMadeBeforeAWarpTookEffectCountFromWhereThePointerWas)
{
    const auto [x, y] = At(kOutput);
    input->OnButtonPress(Button1, x, y, 0, 0);
    // Kept because each motion may raise the serial; both motions below must carry the value from
    // before the first warp.
    const unsigned long before = pinning.serial;
    input->OnMotion(x, y - 10, Button1Mask, before);
    // Made before the server moved the pointer back: 5 more, not 15.
    input->OnMotion(x, y - 15, Button1Mask, before);
    // The warps' own motion, then 2 more from the press point.
    input->OnMotion(x, y, Button1Mask, pinning.serial);
    input->OnMotion(x, y - 2, Button1Mask, pinning.serial);
    input->OnButtonRelease(Button1, x, y - 2, Button1Mask);
    // 10 + 5 + 2 pixels. Counting the second motion from the press point would give 27.
    EXPECT_NEAR(ControlFor(kOutput)->GetValue(), 0.5 + 17. / 240, 1e-6);
}

TEST_F(X11InputTest, CursorComesBackToTheExactPressPixel)
{
    // At 1.2 pixels per unit, pixels do not survive the way to editor units and back.
    graphics->Resize(815, 331, 1.2f, false);
    // The control's rectangle in pixels at this scale; the loops stay inside it so that each press
    // hits the knob.
    const IRECT r = ControlFor(kOutput)->GetRECT().GetScaled(1.2f);
    int mismatches = 0;
    uint32_t time = 0;
    for (int py = static_cast<int>(r.T) + 1; py < static_cast<int>(r.B); py += 3) {
        for (int px = static_cast<int>(r.L) + 1; px < static_cast<int>(r.R); ++px) {
            time += 1000; // single presses, never double-clicks
            input->OnButtonPress(Button1, px, py, 0, time);
            input->OnMotion(px, py - 6, Button1Mask, pinning.serial);
            input->OnButtonRelease(Button1, px, py - 6, Button1Mask);
            // Counted rather than checked on the spot, so a rounding error gives one failure
            // instead of one per pixel.
            mismatches += pinning.warps.back() != std::make_pair(px, py);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

struct LostReleaseCase {
    const char* name;
    bool corner; // a resize drag instead of a knob drag
    bool byGrab; // the pointer was grabbed away, rather than moving without the button
};

class LostReleaseTest : public X11InputTest,
                        public ::testing::WithParamInterface<LostReleaseCase> {};

TEST_P(LostReleaseTest, EndsTheDragAsAReleaseAtThePressPoint)
{
    const LostReleaseCase& c = GetParam();
    const auto [x, y] = c.corner ? std::make_pair(810, 326) : At(kOutput);
    input->OnButtonPress(Button1, x, y, 0, 0);
    input->OnMotion(x + 5, y + 5, Button1Mask, pinning.serial);
    // Leaving the window as such ends nothing.
    input->OnLeave(false);
    // The two kinds of drag are held in different places: a knob is the captured control, a corner
    // drag is the editor's own resizing state.
    EXPECT_TRUE(c.corner ? graphics->IsResizing() : graphics->GetCapturedControl() != nullptr);
    if (c.byGrab)
        input->OnLeave(true);
    else
        input->OnMotion(x + 40, y + 40, 0, pinning.serial);
    EXPECT_FALSE(graphics->IsResizing());
    EXPECT_EQ(graphics->GetCapturedControl(), nullptr);
    EXPECT_FALSE(input->IsPinned());
    EXPECT_FALSE(graphics->IsPointerLocked());
    // A corner drag never pins the pointer, so there is no warp to look at and the last element of
    // an empty list must not be read.
    if (!c.corner) {
        EXPECT_EQ(pinning.calls, (Log{"lock", "unlock"}));
        EXPECT_EQ(pinning.warps.back(), std::make_pair(x, y));
        EXPECT_EQ(delegate.log.back(), "end 2");
        // Later movements are pointer-over again.
        const double value = ControlFor(kOutput)->GetValue();
        input->OnMotion(x, y - 50, 0, pinning.serial);
        EXPECT_EQ(ControlFor(kOutput)->GetValue(), value);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LostReleaseTest,
                         ::testing::Values(LostReleaseCase{"KnobMotionWithoutButton", false, false},
                                           LostReleaseCase{"KnobPointerGrabbed", false, true},
                                           LostReleaseCase{"CornerMotionWithoutButton", true,
                                                           false},
                                           LostReleaseCase{"CornerPointerGrabbed", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// However a knob drag ends, the pointer goes back to the exact pixel of the press, once,
// even when no movement of the drag has been taken (and warped back) yet.
struct DragEndCase {
    const char* name;
    // A plain function pointer, so the cases' lambdas can capture nothing and get all they need as
    // arguments.
    void (*end)(X11Input& input, IGraphics& graphics, int x, int y);
};

class DragEndTest : public X11InputTest, public ::testing::WithParamInterface<DragEndCase> {};

TEST_P(DragEndTest, UnpinsThePointerAtThePressPixel)
{
    const auto [x, y] = At(kOutput);
    input->OnButtonPress(Button1, x, y, 0, 0);
    ASSERT_TRUE(input->IsPinned());
    // The press itself must not warp, so that the single warp found below can only come from the
    // end of the drag.
    ASSERT_TRUE(pinning.warps.empty());
    GetParam().end(*input, *graphics, x, y);
    EXPECT_FALSE(input->IsPinned());
    EXPECT_EQ(graphics->GetCapturedControl(), nullptr);
    // The pixel stays that of the press even in the "Resize" case, where the draw scale changes
    // from 1 to 2 during the drag and the editor, not the input, is told to end it.
    EXPECT_EQ(pinning.warps, (std::vector<std::pair<int, int>>{{x, y}}));
    EXPECT_EQ(std::count(delegate.log.begin(), delegate.log.end(), "end 2"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DragEndTest,
    ::testing::Values(
        DragEndCase{"Release",
                    [](X11Input& in, IGraphics&, int x, int y) {
                        in.OnButtonRelease(Button1, x + 9, y + 9, Button1Mask);
                    }},
        DragEndCase{"MotionWithoutButton", [](X11Input& in, IGraphics&, int x,
                                              int y) { in.OnMotion(x + 40, y + 40, 0, 0); }},
        DragEndCase{"Grab", [](X11Input& in, IGraphics&, int, int) { in.OnLeave(true); }},
        DragEndCase{"WindowCloses", [](X11Input& in, IGraphics&, int, int) { in.EndDrag(); }},
        DragEndCase{"Resize",
                    [](X11Input&, IGraphics& g, int, int) { g.Resize(815, 331, 2.f, true); }},
        DragEndCase{"RightClick",
                    [](X11Input& in, IGraphics&, int x, int y) {
                        // The mask says the left button is still down: the right press alone has
                        // to end the drag.
                        in.OnButtonPress(Button3, x + 3, y + 3, Button1Mask, 5);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11InputTest, MotionWithoutButtonIsPointerOverAndLeavingEndsIt)
{
    input->OnMotion(814, 330, 0, 0);
    EXPECT_TRUE(graphics->GetCornerResizer()->IsMouseOver());
    input->OnLeave(false);
    EXPECT_FALSE(graphics->GetCornerResizer()->IsMouseOver());
}

TEST_F(X11InputTest, CornerDragFollowsThePointer)
{
    input->OnButtonPress(Button1, 810, 326, 0, 0);
    EXPECT_FALSE(input->IsPinned());
    // 810 x 1.5 = 1215 and 326 x 1.5 = 489, so the pointer stays on the same spot of the enlarged
    // corner. This needs real positions, hence no pinning.
    input->OnMotion(1215, 489, Button1Mask, 0);
    EXPECT_NEAR(graphics->GetDrawScale(), 1.5f, 1e-5);
    input->OnButtonRelease(Button1, 1215, 489, Button1Mask);
    EXPECT_FALSE(graphics->IsResizing());
}

struct DpiCase {
    const char* name;
    const char* resources;
    float scale;
};

class XftDpiTest : public ::testing::TestWithParam<DpiCase> {};

TEST_P(XftDpiTest, ScreenScaleIsDpiOver96)
{
    // The result is dpi / 96 kept within 0.5 to 4: 120 gives 1.25, 768 would be 8 and gives 4.
    // Text that is no number, or a negative one, counts as unset and gives 1, not the lower limit.
    EXPECT_FLOAT_EQ(ScaleFromXResources(GetParam().resources), GetParam().scale);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XftDpiTest,
    ::testing::Values(DpiCase{"Unset", nullptr, 1.f}, DpiCase{"Empty", "", 1.f},
                      DpiCase{"Standard", "Xft.dpi:\t96\n", 1.f},
                      DpiCase{"Double", "Xft.antialias: 1\nXft.dpi: 192\n", 2.f},
                      DpiCase{"Fractional", "Xft.dpi: 120\n", 1.25f},
                      DpiCase{"AtTheEditorsLimit", "Xft.dpi: 384\n", 4.f},
                      DpiCase{"AboveTheEditorsLimit", "Xft.dpi: 768\n", 4.f},
                      DpiCase{"BelowTheEditorsLimit", "Xft.dpi: 24\n", 0.5f},
                      DpiCase{"NotANumber", "Xft.dpi: big\n", 1.f},
                      DpiCase{"Negative", "Xft.dpi: -96\n", 1.f}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace edtest
