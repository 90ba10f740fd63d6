// Tovrane's graphics-creation and layout functions: the editor they make and what they attach
// to it, in order, at their places, with the bundle's artwork and font.
//
// The table below is written out on purpose, apart from the control table the layout reads
// (TovraneEditor.h): it is the independent check of that table.
#include "IGraphics.h"
#include "Tovrane.h"
#include "TovraneEditor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>

using namespace iplug::igraphics;

namespace {

// The control list after the background, in drawing order.
const ControlRow kExpected[] = {
    {ControlKind::Knob, 388, 46, "KNOB.png", 81, kInputGain, 4.},
    {ControlKind::Knob, 389, 200, "KNOB.png", 81, kOutput, 4.},
    {ControlKind::Knob, 509, 46, "KNOB.png", 81, kThreshold, 4.},
    {ControlKind::Knob, 241, 200, "KNOB.png", 81, kDCThreshold, 4.},
    {ControlKind::Knob, 101, 200, "KNOB.png", 81, kSidechainFilter, 4.},
    {ControlKind::Knob, 629, 200, "KNOB.png", 81, kMix, 4.},
    {ControlKind::Knob, 629, 50, "TIME.png", 6, kTimeConstant, 2.},
    {ControlKind::Switch, 296, 67, "SW.png", 2, kBypass, 0.},
    {ControlKind::Switch, 530, 220, "SW.png", 2, kExternalSidechain, 0.},
    {ControlKind::Meter, 132, 47, "VU.png", 101, kMeter, 0.},
};

// GoogleTest builds a new fixture for each test, so every test starts with its own plug-in
// instance and a graphics context already laid out once. The tests then read the finished control
// list, and in one case send it mouse input.
class EditorLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        plug = new Tovrane(iplug::InstanceInfo{});
        graphics.reset(plug->CreateGraphics());
        // A fatal failure here returns from SetUp and skips the test body, but TearDown still
        // runs; it copes with a null graphics pointer.
        ASSERT_NE(graphics, nullptr);
        ResourceLocator locator;
        locator.bundleResources = TOVRANE_RESOURCES;
        // The locator has to be in place before LayoutUI, because the layout loads its bitmaps and
        // font through the graphics context.
        graphics->SetResourceLocator(locator);
        plug->LayoutUI(graphics.get());
    }
    void TearDown() override
    {
        // The graphics context refers to the plug-in as its delegate, so it goes first. The
        // plug-in is reference counted: release gives up the reference that came with new, in
        // place of a delete.
        graphics.reset();
        plug->release();
    }

    Tovrane* plug = nullptr;
    std::unique_ptr<IGraphics> graphics;
};

} // namespace

TEST_F(EditorLayout, TheCreationFunctionMakesTheEditorsSizeRateAndScale)
{
    EXPECT_TRUE(plug->HasEditor());
    EXPECT_EQ(&graphics->GetDelegate(), static_cast<IGEditorDelegate*>(plug));
    EXPECT_EQ(std::pair(graphics->Width(), graphics->Height()), std::pair(815, 331));
    EXPECT_EQ(graphics->FPS(), 60);
    // These are the bits of the float nearest 1.2, so a scale that is only close to it fails.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(graphics->GetDrawScale()), 0x3F99999Au);
    EXPECT_EQ(graphics->GetMinScale(), 0.6f);
    EXPECT_EQ(graphics->GetMaxScale(), 2.4f);
    EXPECT_EQ(graphics->GetScreenScale(), 1.f);
    EXPECT_EQ(graphics->GetBundleID(), "com.Quillhaven.vst3.Tovrane");
    EXPECT_EQ(graphics->GetSharedResourcesSubPath(), "Tovrane");
    // Window size is the layout size times the draw scale: 815 * 1.2 = 978, and 331 * 1.2 = 397.2,
    // which becomes 397.
    EXPECT_EQ(std::pair(graphics->WindowWidth(), graphics->WindowHeight()), std::pair(978, 397));
}

TEST_F(EditorLayout, AttachesTheControlTableInOrder)
{
    // One background plus ten table rows gives 11. The corner resizer and the bubble are not in
    // this count. The check is fatal because the loop below indexes kExpected by control number.
    ASSERT_EQ(graphics->NControls(), 1 + static_cast<int>(std::size(kExpected)));
    auto* background = dynamic_cast<IBitmapControl*>(graphics->GetControl(0));
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->GetBitmap().GetResourceName(), "BG.png");
    EXPECT_EQ(background->GetParamIdx(), kNoParameter);
    EXPECT_EQ(background->GetRECT(), IRECT(0, 0, 815, 331)) << "BG.png fills it";
    EXPECT_TRUE(background->GetIgnoreMouseOver());
    for (int i = 1; i < graphics->NControls(); ++i) {
        const ControlRow& row = kExpected[i - 1];
        SCOPED_TRACE(row.image + std::string(" at ") + std::to_string(row.x));
        IControl* control = graphics->GetControl(i);
        auto* bitmapBase = dynamic_cast<IBitmapBase*>(control);
        ASSERT_NE(bitmapBase, nullptr);
        const IBitmap& bitmap = bitmapBase->GetBitmap();
        EXPECT_EQ(bitmap.GetResourceName(), row.image);
        EXPECT_EQ(bitmap.N(), row.frames);
        EXPECT_FALSE(bitmap.GetFramesAreHorizontal());
        // Fatal, since the expected rectangle below takes its width and height from one frame of
        // this bitmap; only the position comes from the table.
        ASSERT_TRUE(bitmap.IsValid()) << "found in the bundle's resources";
        EXPECT_EQ(control->GetRECT(), IRECT::MakeXYWH(row.x, row.y, static_cast<float>(bitmap.FW()),
                                                      static_cast<float>(bitmap.FH())));
        EXPECT_EQ(control->GetParamIdx(), row.param);
        switch (row.kind) {
        case ControlKind::Knob: {
            auto* knob = dynamic_cast<IBKnobControl*>(control);
            ASSERT_NE(knob, nullptr);
            // Gearing is compared for knobs alone; the zeros in the switch and meter rows are
            // never read.
            EXPECT_EQ(knob->GetGearing(), row.gearing);
            break;
        }
        case ControlKind::Switch:
            EXPECT_NE(dynamic_cast<IBSwitchControl*>(control), nullptr);
            break;
        case ControlKind::Meter:
            EXPECT_NE(dynamic_cast<IBitmapControl*>(control), nullptr);
            break;
        }
    }
}

TEST_F(EditorLayout, AttachesTheResizerTheBubbleAndTheFont)
{
    ICornerResizerControl* resizer = graphics->GetCornerResizer();
    ASSERT_NE(resizer, nullptr);
    // The resizer's side is divided by the draw scale, so it covers 20 pixels in the window: 20 /
    // 1.2 is about 16.67 layout units, which puts its left edge near 798.33.
    const float side = 20.f / 1.2f;
    EXPECT_EQ(resizer->GetRECT(), IRECT(815.f - side, 331.f - side, 815.f, 331.f));
    EXPECT_EQ(resizer->CurrentColor(), COLOR_TRANSLUCENT);
    ASSERT_NE(graphics->GetBubbleControl(), nullptr);
    EXPECT_TRUE(graphics->MouseOverEnabled());
    EXPECT_FALSE(graphics->MultiTouchEnabled()) << "no multi-touch reaches an X11 window";

    EXPECT_EQ(DEFAULT_TEXT.mFont, "Roboto-Regular");
    EXPECT_EQ(DEFAULT_TEXT.mSize, 14.f);
    EXPECT_EQ(DEFAULT_TEXT.mFGColor, COLOR_BLACK);
    EXPECT_EQ(DEFAULT_TEXT.mAlign, EAlign::Center);
    EXPECT_EQ(DEFAULT_TEXT.mVAlign, EVAlign::Middle);
    EXPECT_GT(graphics->MeasureText(DEFAULT_TEXT, "-18 dB").W(), 0.f) << "Roboto is loaded";
}

TEST_F(EditorLayout, KnobsShowTheBubbleAndTheOtherControlsDoNot)
{
    for (const ControlRow& row : kExpected) {
        SCOPED_TRACE(row.image + std::string(" at ") + std::to_string(row.x));
        // A new context for every row keeps a bubble shown by one knob from being seen by the next
        // row's check.
        graphics.reset(plug->CreateGraphics());
        ResourceLocator locator;
        locator.bundleResources = TOVRANE_RESOURCES;
        graphics->SetResourceLocator(locator);
        plug->LayoutUI(graphics.get());
        // The row's offset in the table gives its control index, shifted by one for the
        // background: the meter, at offset 9, is control 10. This needs row to be a reference into
        // kExpected, not a copy.
        IControl* control = graphics->GetControl(1 + static_cast<int>(&row - kExpected));
        const IRECT r = control->GetRECT();
        // One wheel step without modifiers at the control's centre, sent through the context so
        // that it finds the control by position.
        graphics->OnMouseWheel(r.MW(), r.MH(), IMouseMod{}, 1.f);
        IBubbleControl* bubble = graphics->GetBubbleControl();
        if (row.kind == ControlKind::Knob) {
            EXPECT_NE(bubble->GetState(), IBubbleControl::EState::Hidden);
            EXPECT_EQ(bubble->GetCaller(), control);
        } else {
            EXPECT_EQ(bubble->GetState(), IBubbleControl::EState::Hidden);
        }
    }
}

TEST_F(EditorLayout, EachOpeningRunsTheLayoutAnew)
{
    // Both contexts are alive together on one plug-in. This one is local, so it is destroyed
    // before TearDown releases the plug-in.
    std::unique_ptr<IGraphics> second(plug->CreateGraphics());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second.get(), graphics.get());
    EXPECT_EQ(second->NControls(), 0) << "the layout runs once per opening, not in creation";
    plug->LayoutUI(second.get());
    // Equal counts show that the second layout filled its own context completely, though the first
    // was still open.
    EXPECT_EQ(second->NControls(), graphics->NControls());
}
