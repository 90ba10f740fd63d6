/*
 * Connects strips of frames to control values: the base draws the frame for mValue, and the knob
 * and switch turn mouse input into new values. Those go through SetValueFromUserInput, which
 * clamps them, informs the slot and runs the action function. The bubble function at the end is
 * such an action.
 */
#include "IBitmapControls.h"

#include "IGraphics.h"

namespace iplug::igraphics {

IRECT BitmapControlRect(float x, float y, const IBitmap& bitmap)
{
    // The size is that of one frame at 1x, so the rectangle does not depend on which resolution
    // was loaded; an empty bitmap gives an empty rectangle.
    return IRECT(x, y, x + static_cast<float>(bitmap.FW()), y + static_cast<float>(bitmap.FH()));
}

IBitmapBase::IBitmapBase(float x, float y, const IBitmap& bitmap, int paramIdx, EBlend blend)
    : IControl(BitmapControlRect(x, y, bitmap), paramIdx), mBitmap(bitmap), mBlend(blend)
{}

void IBitmapBase::Draw(IGraphics& g)
{
    g.DrawBitmap(mBitmap, mRECT, FrameForValue(mValue, mBitmap.N()), mBlend);
}

void IBitmapBase::OnRescale()
{
    if (!mGraphics || mBitmap.GetResourceName().empty())
        return;
    // The requested count is passed rather than N(), which is 0 after a failed load and would keep
    // the bitmap empty for good.
    mBitmap = mGraphics->LoadBitmap(mBitmap.GetResourceName().c_str(), mBitmap.GetRequestedFrames(),
                                    mBitmap.GetFramesAreHorizontal());
}

IBitmapControl::IBitmapControl(float x, float y, const IBitmap& bitmap, int paramIdx, EBlend blend)
    : IBitmapBase(x, y, bitmap, paramIdx, blend)
{}

IBKnobControl::IBKnobControl(float x, float y, const IBitmap& bitmap, int paramIdx,
                             EDirection direction, double gearing)
    : IBitmapBase(x, y, bitmap, paramIdx, EBlend::Default), mDirection(direction), mGearing(gearing)
{}

double IBKnobControl::Quantized(double normalized) const
{
    const IParam* param = GetParam();
    if (!param || !param->GetStepped())
        return normalized;
    return param->ToNormalized(param->FromNormalized(normalized));
}

void IBKnobControl::OnMouseDown(float, float, const IMouseMod&)
{
    mDragValue = mValue;
    if (mGraphics)
        mGraphics->LockPointer();
    SetDirty();
}

void IBKnobControl::OnMouseDrag(float, float, float dX, float dY, const IMouseMod& mod)
{
    const bool vertical = mDirection == EDirection::Vertical;
    const double extent = vertical ? mRECT.H() : mRECT.W();
    const double gearing = mGearing * (mod.Fine() ? 10.0 : 1.0);
    if (!(extent > 0.0) || !(gearing > 0.0))
        return;
    const double delta = vertical ? -double(dY) : double(dX);
    // The unrounded position is accumulated, so small moves on a stepped slot add up instead of
    // being rounded away one by one. At height 50 and gearing 4, 20 units up add 20 / 200 = 0.1,
    // or 0.01 with fine adjustment.
    mDragValue = Clamp01(mDragValue + delta / (extent * gearing));
    SetValueFromUserInput(Quantized(mDragValue));
}

void IBKnobControl::OnMouseUp(float, float, const IMouseMod&)
{
    SetDirty();
}

void IBKnobControl::OnCaptureLost()
{
    SetDirty();
}

void IBKnobControl::OnMouseWheel(float, float, const IMouseMod& mod, float d)
{
    const IParam* param = GetParam();
    double value = mValue;
    if (param && param->GetStepped()) {
        // A stepped slot moves one step per event, whatever the size of d and without regard to
        // fine adjustment. A step past the end is clamped by SetValueFromUserInput.
        if (d != 0.f) {
            double plain = param->Constrain(param->FromNormalized(mValue));
            plain += d > 0.f ? param->GetStep() : -param->GetStep();
            value = param->ToNormalized(plain);
        }
    } else {
        value = Clamp01(mValue + double(d) * (mod.Fine() ? 0.001 : 0.01));
    }
    SetValueFromUserInput(value);
}

IBSwitchControl::IBSwitchControl(float x, float y, const IBitmap& bitmap, int paramIdx)
    : IBitmapBase(x, y, bitmap, paramIdx, EBlend::Default)
{}

void IBSwitchControl::OnMouseDown(float, float, const IMouseMod&)
{
    const int n = mBitmap.N();
    const double step = n < 2 ? 1.0 : 1.0 / (n - 1);
    double value = mValue + step;
    // With 3 frames presses give 0, 0.5, 1, then 1.5 wraps to 0. The margin over 1 keeps rounding
    // in the summed steps from skipping the last frame; fewer than two frames toggle between 0 and
    // 1.
    if (value > 1.001)
        value = 0.0;
    SetValueFromUserInput(value);
}

void ShowBubbleVerticalActionFuncSTD(IControl* caller)
{
    IGraphics* g = caller ? caller->GetUI() : nullptr;
    const IParam* param = caller ? caller->GetParam() : nullptr;
    if (!g || !param)
        return;
    std::string text;
    param->GetDisplayWithLabel(text, true);
    const IRECT& bounds = caller->GetRECT();
    // The anchor is the middle of the caller's top edge. The last rectangle matters for its size:
    // the content is at least 50 by 20, so short texts get equal boxes.
    g->ShowBubbleControl(caller, bounds.MW(), bounds.T, text, IRECT(0.f, 0.f, 50.f, 20.f));
}

} // namespace iplug::igraphics
