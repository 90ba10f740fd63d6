#include "X11Input.h"

#include "IGraphics.h"

#include <X11/X.h>

#include <cstdlib>

namespace iplug::igraphics {

IMouseMod X11Input::Modifiers(unsigned state, bool left, bool right)
{
    IMouseMod mod;
    mod.L = left;
    mod.R = right;
    mod.S = (state & ShiftMask) != 0;
    mod.C = (state & ControlMask) != 0;
    mod.A = (state & Mod1Mask) != 0;
    return mod;
}

float X11Input::ToEditor(int pixels) const
{
    return static_cast<float>(pixels / mGraphics.GetTotalScale());
}

void X11Input::OnButtonPress(unsigned button, int x, int y, unsigned state, uint32_t time)
{
    const float ex = ToEditor(x);
    const float ey = ToEditor(y);
    switch (button) {
    case Button1: {
        const bool continues = mRun > 0 && uint32_t(time - mLastTime) <= kDoubleClickMs &&
                               std::abs(x - mLastX) <= kDoubleClickPixels &&
                               std::abs(y - mLastY) <= kDoubleClickPixels;
        mRun = continues ? mRun + 1 : 1;
        mLastTime = time;
        mLastX = x;
        mLastY = y;
        mPointerX = x;
        mPointerY = y;
        if (mRun % 2 == 0)
            mGraphics.OnMouseDblClick(ex, ey, Modifiers(state, true, false));
        else
            mGraphics.OnMouseDown(ex, ey, Modifiers(state, true, false));
        break;
    }
    case Button3:
        mRun = 0;
        mGraphics.OnMouseDown(ex, ey, Modifiers(state, false, true));
        break;
    case Button4:
    case Button5:
        mRun = 0;
        mGraphics.OnMouseWheel(ex, ey, Modifiers(state, false, false),
                               button == Button4 ? 1.f : -1.f);
        break;
    case 6:
    case 7: // horizontal wheel
        break;
    default:
        mRun = 0;
        break;
    }
}

void X11Input::OnButtonRelease(unsigned button, int x, int y, unsigned state)
{
    if (button != Button1)
        return;
    if (mPinned) {
        x = mPointerX;
        y = mPointerY;
    }
    mGraphics.OnMouseUp(ToEditor(x), ToEditor(y), Modifiers(state, true, false));
}

void X11Input::OnMotion(int x, int y, unsigned state)
{
    if (!(state & Button1Mask)) {
        mGraphics.OnMouseOver(ToEditor(x), ToEditor(y), Modifiers(state, false, false));
        return;
    }
    const IMouseMod mod = Modifiers(state, true, false);
    if (mPinned) {
        // Each movement is the offset from the press point; the pointer goes back there.
        const int dx = x - mPointerX;
        const int dy = y - mPointerY;
        if (dx == 0 && dy == 0)
            return;
        mGraphics.OnMouseDrag(ToEditor(mPointerX), ToEditor(mPointerY), ToEditor(dx), ToEditor(dy),
                              mod);
        if (mPinned)
            mWarper.WarpPointer(mPointerX, mPointerY);
        return;
    }
    const int dx = x - mPointerX;
    const int dy = y - mPointerY;
    mPointerX = x;
    mPointerY = y;
    mGraphics.OnMouseDrag(ToEditor(x), ToEditor(y), ToEditor(dx), ToEditor(dy), mod);
}

void X11Input::OnLeave()
{
    mGraphics.OnMouseOut();
}

} // namespace iplug::igraphics
