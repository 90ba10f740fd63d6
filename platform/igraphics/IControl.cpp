/*
 * Carries value changes between controls, the plug-in side and the screen. SetValue is the common
 * core that clamps, stores and marks for redraw; the delegate path adds a check for a held
 * control, and the user path adds the slot, its peers and the action function.
 */
#include "IControl.h"

#include "IGraphics.h"

namespace iplug::igraphics {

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
    // Null until the control is attached to an editor, and for a control without a slot.
    if (!mGraphics || mParamIdx < 0)
        return nullptr;
    return mGraphics->GetDelegate().GetParam(mParamIdx);
}

void IControl::SetRECT(const IRECT& bounds)
{
    // Marked twice, for the old area and the new one.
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
    value = Clamp01(value);
    if (value == mValue)
        return;
    mValue = value;
    SetDirty();
}

void IControl::SetValueFromDelegate(double value)
{
    if (IsHeld())
        return;
    SetValue(value);
}

void IControl::SetValueFromUserInput(double value)
{
    value = Clamp01(value);
    // Stored first, so peers and the action function see the new value. An unchanged value skips
    // the redraw but is still sent and still runs the action.
    SetValue(value);
    if (mGraphics && GetParam()) {
        mGraphics->GetDelegate().SendParameterValueFromUI(mParamIdx, value);
        mGraphics->UpdatePeers(this, value);
    }
    if (mActionFunc)
        mActionFunc(this);
}

} // namespace iplug::igraphics
