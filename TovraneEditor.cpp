/*
 * Creates the graphics object at the editor's fixed size, then attaches the shared pieces and
 * turns each control table row into a control bound to its parameter slot.
 */
#include "TovraneEditor.h"

#include "IGraphics.h"

using namespace iplug::igraphics;

IGraphics* MakeTovraneGraphics(IGEditorDelegate& delegate)
{
    return MakeGraphics(delegate, kEditorWidth, kEditorHeight, kEditorFPS, kEditorScale);
}

void LayoutTovraneEditor(IGraphics* graphics)
{
    graphics->AttachCornerResizer(COLOR_TRANSLUCENT, COLOR_BLACK, COLOR_BLACK, 20);
    graphics->AttachBackground("BG.png");
    graphics->EnableMouseOver(true);
    graphics->EnableMultiTouch(true);
    graphics->AttachBubbleControl(DEFAULT_TEXT);
    graphics->LoadFont("Roboto-Regular", "Roboto-Regular.ttf");

    for (const ControlRow& row : kControlTable) {
        // The image is a strip of row.frames equal pictures stacked vertically, and the control
        // picks one from its normalized value. TIME.png has 6 frames for values 0 to 5, so value 3
        // gives 3/5 and shows the fourth.
        const IBitmap bitmap = graphics->LoadBitmap(row.image, row.frames, false, 0);
        switch (row.kind) {
        case ControlKind::Knob:
            graphics
                ->AttachControl(new IBKnobControl(row.x, row.y, bitmap, row.param,
                                                  EDirection::Vertical, row.gearing))
                ->SetActionFunction(ShowBubbleVerticalActionFuncSTD);
            break;
        case ControlKind::Switch:
            graphics->AttachControl(new IBSwitchControl(row.x, row.y, bitmap, row.param));
            break;
        case ControlKind::Meter:
            graphics->AttachControl(
                new IBitmapControl(row.x, row.y, bitmap, row.param, EBlend::Default));
            break;
        }
    }
}
