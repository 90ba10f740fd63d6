/*
 * Keeps a value from 0 to 1 for each control and carries it between the mouse, the parameter slot
 * and the screen. User changes pass through SetValueFromUserInput, which stores the value, reports
 * it to the delegate and the slot's other controls, and then runs the action function. Values from
 * the delegate stop at SetValue and are not sent back. The bitmap controls turn mouse input into
 * such changes and draw the frame that matches the value.
 */
#include "IControl.h"

#include "IGraphics.h"

#include <algorithm>
#include <cmath>

namespace iplug::igraphics {

namespace {

double Clamped01(double value)
{
    // NaN needs its own case because std::clamp would pass it through, and as it never equals
    // itself, SetValue would then redraw on every call.
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

} // namespace

IControl::IControl(const IRECT& bounds, int paramIdx, IActionFunction actionFunc)
    : mRECT(bounds), mParamIdx(paramIdx), mActionFunc(std::move(actionFunc))
{}

void IControl::OnMouseDown(float, float, const IMouseMod&) {}
void IControl::OnMouseUp(float, float, const IMouseMod&) {}
void IControl::OnMouseDrag(float, float, float, float, const IMouseMod&) {}
void IControl::OnMouseWheel(float, float, const IMouseMod&, float) {}
void IControl::OnMouseOver(float, float, const IMouseMod&) {}
void IControl::OnMouseOut() {}

void IControl::OnMouseDblClick(float, float, const IMouseMod&)
{
    if (const IParam* param = GetParam())
        SetValueFromUserInput(param->GetDefault(true));
}

const IParam* IControl::GetParam() const
{
    // Null for a control not yet attached or without a slot, so callers must test the result.
    if (!mGraphics || mParamIdx < 0)
        return nullptr;
    return mGraphics->GetDelegate().GetParam(mParamIdx);
}

void IControl::SetRECT(const IRECT& bounds)
{
    // Marked twice, for the old rectangle and for the new one.
    SetDirty();
    mRECT = bounds;
    SetDirty();
}

IControl* IControl::SetActionFunction(IActionFunction actionFunc)
{
    mActionFunc = std::move(actionFunc);
    return this;
}

void IControl::SetDirty()
{
    if (mGraphics)
        mGraphics->SetDirty(GetDrawArea());
}

bool IControl::IsHeld() const
{
    return mGraphics && mGraphics->GetCapturedControl() == this;
}

void IControl::SetValue(double value)
{
    value = Clamped01(value);
    if (value == mValue)
        return;
    mValue = value;
    SetDirty();
}

void IControl::SetValueFromDelegate(double value)
{
    // A value arriving while the user holds the control is dropped, not kept for later, so it
    // can't pull the control away from the mouse.
    if (IsHeld())
        return;
    SetValue(value);
}

void IControl::SetValueFromUserInput(double value)
{
    // SetValue clamps only its own copy; without this line the delegate and the peers could
    // receive a value out of range.
    value = Clamped01(value);
    SetValue(value);
    // There is no test for a changed value here, so a knob dragged against its end still reports
    // and still runs its action function.
    if (mGraphics && GetParam()) {
        mGraphics->GetDelegate().SendParameterValueFromUI(mParamIdx, value);
        mGraphics->UpdatePeers(this, value);
    }
    // Runs last, after the value has been sent, since an action such as the bubble reads its text
    // from the parameter.
    if (mActionFunc)
        mActionFunc(this);
}

IRECT BitmapControlRect(float x, float y, const IBitmap& bitmap)
{
    return IRECT(x, y, x + static_cast<float>(bitmap.FW()), y + static_cast<float>(bitmap.FH()));
}

// --- Bitmap controls ---------------------------------------------------------------------

void IBitmapBase::ReloadBitmap(IGraphics& g)
{
    // A bitmap without a resource name can't be loaded again and stays as it is.
    if (mBitmap.GetResourceName().empty())
        return;
    mBitmap = g.LoadBitmap(mBitmap.GetResourceName().c_str(), mBitmap.GetRequestedFrames(),
                           mBitmap.GetFramesAreHorizontal());
}

void IBitmapBase::DrawFrame(IGraphics& g, const IRECT& bounds, double value, EBlend blend) const
{
    g.DrawBitmap(mBitmap, bounds, FrameForValue(value, mBitmap.N()), blend);
}

IBitmapControl::IBitmapControl(float x, float y, const IBitmap& bitmap, int paramIdx, EBlend blend)
    : IControl(BitmapControlRect(x, y, bitmap), paramIdx), IBitmapBase(bitmap), mBlend(blend)
{}

void IBitmapControl::Draw(IGraphics& g)
{
    DrawFrame(g, mRECT, mValue, mBlend);
}

void IBitmapControl::OnRescale()
{
    if (mGraphics)
        ReloadBitmap(*mGraphics);
}

IBKnobControl::IBKnobControl(float x, float y, const IBitmap& bitmap, int paramIdx,
                             EDirection direction, double gearing)
    : IControl(BitmapControlRect(x, y, bitmap), paramIdx), IBitmapBase(bitmap),
      mDirection(direction), mGearing(gearing)
{}

void IBKnobControl::Draw(IGraphics& g)
{
    DrawFrame(g, mRECT, mValue, EBlend::Default);
}

void IBKnobControl::OnRescale()
{
    if (mGraphics)
        ReloadBitmap(*mGraphics);
}

double IBKnobControl::Quantized(double normalized) const
{
    const IParam* param = GetParam();
    if (!param || !param->GetStepped())
        return normalized;
    return param->ToNormalized(param->FromNormalized(normalized));
}

void IBKnobControl::OnMouseDown(float, float, const IMouseMod&)
{
    mPressed = true;
    // The drag has its own running value, which starts from the shown one and is not rounded.
    mDragValue = mValue;
    if (mGraphics)
        mGraphics->HideMouseCursor(true);
    SetDirty();
}

void IBKnobControl::OnMouseDrag(float, float, float dX, float dY, const IMouseMod& mod)
{
    if (!mPressed)
        return;
    const bool vertical = mDirection == EDirection::Vertical;
    const double extent = vertical ? mRECT.H() : mRECT.W();
    const double gearing = mGearing * (mod.Fine() ? 10.0 : 1.0);
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
    if (!(extent > 0.0) || !(gearing > 0.0))
        return;
    const double delta = vertical ? -double(dY) : double(dX);
    // Keeps the unrounded position, so small moves add up on a stepped slot instead of being
    // rounded away. On a 48-unit-high knob with gearing 4, moving up 12 units adds 12 / 192 =
    // 0.0625, or 0.00625 with fine adjustment. Clamping here means that reversing after an
    // overshoot responds at once.
    mDragValue = Clamped01(mDragValue + delta / (extent * gearing));
    SetValueFromUserInput(Quantized(mDragValue));
}

void IBKnobControl::OnMouseUp(float, float, const IMouseMod&)
{
    if (!mPressed)
        return;
    if (mGraphics)
        mGraphics->HideMouseCursor(false);
    mPressed = false;
    SetDirty();
}

void IBKnobControl::OnCaptureLost()
{
    mPressed = false;
    SetDirty();
}

void IBKnobControl::OnMouseWheel(float, float, const IMouseMod& mod, float d)
{
    const IParam* param = GetParam();
    double value = mValue;
    if (param && param->GetStepped()) {
        // On a stepped slot only the sign of d counts: one step per event, however large d is.
        // Other slots move by 0.01 per unit, or 0.001 when fine, so d = 2 takes 0.5 to 0.52 or
        // 0.502.
        if (d != 0.f) {
            double plain = param->Constrain(param->FromNormalized(mValue));
            plain += d > 0.f ? param->GetStep() : -param->GetStep();
            value = param->ToNormalized(plain);
        }
    } else {
        value = Clamped01(mValue + double(d) * (mod.Fine() ? 0.001 : 0.01));
    }
    SetValueFromUserInput(value);
}

IBSwitchControl::IBSwitchControl(float x, float y, const IBitmap& bitmap, int paramIdx)
    : IControl(BitmapControlRect(x, y, bitmap), paramIdx), IBitmapBase(bitmap)
{}

void IBSwitchControl::Draw(IGraphics& g)
{
    DrawFrame(g, mRECT, mValue, EBlend::Default);
}

void IBSwitchControl::OnRescale()
{
    if (mGraphics)
        ReloadBitmap(*mGraphics);
}

void IBSwitchControl::OnMouseDown(float, float, const IMouseMod&)
{
    const int n = mBitmap.N();
    // Three frames give a step of 0.5, so presses go 0, 0.5, 1 and back to 0. Fewer than two
    // frames would divide by zero or less, so the step is then 1.
    const double step = n < 2 ? 1.0 : 1.0 / (n - 1);
    double value = mValue + step;
    // The slack above 1 lets a sum that lands just over 1 through rounding still count as the last
    // frame.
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
    // Anchored at the middle of the caller's top edge. The 50 x 20 minimum keeps the box one size
    // for short texts, which also lets the bubble reuse its shadow.
    const IRECT& bounds = caller->GetRECT();
    g->ShowBubbleControl(caller, bounds.MW(), bounds.T, text, EDirection::Vertical,
                         IRECT(0.f, 0.f, 50.f, 20.f));
}

} // namespace iplug::igraphics
