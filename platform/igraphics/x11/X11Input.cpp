/*
 * Translates pointer events into the editor's mouse calls, dividing window pixels by the total
 * scale. A left press fixes the press point, which serves to judge click runs, to end lost drags
 * and to anchor the pinned pointer. While pinned, movements go out as offsets and the pointer is
 * warped back after each; the queued serial numbers of the warps tell from which point an event is
 * measured. A call into the editor may pin or unpin the pointer before it returns.
 */
#include "X11Input.h"

#include "IGraphics.h"

#include <X11/X.h>

#include <cstdlib>

namespace iplug::igraphics {

IMouseMod X11Input::Modifiers(unsigned state, bool left, bool right)
{
    // X reports the button state from before the event, so a press does not show its own button
    // and the caller names it.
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

bool X11Input::Dragging() const
{
    return mGraphics.GetCapturedControl() != nullptr || mGraphics.IsResizing();
}

void X11Input::OnButtonPress(unsigned button, int x, int y, unsigned state, uint32_t time)
{
    const float ex = ToEditor(x);
    const float ey = ToEditor(y);
    switch (button) {
    case Button1: {
        // The unsigned subtraction survives the wrap of the server's 32-bit clock: from 4294967290
        // to 100 is 106 ms.
        const bool continues = mRun > 0 && uint32_t(time - mLastTime) <= kDoubleClickMs &&
                               std::abs(x - mPressX) <= kDoubleClickPixels &&
                               std::abs(y - mPressY) <= kDoubleClickPixels;
        mRun = continues ? mRun + 1 : 1;
        // Stored before the editor is called, because that call may hide the cursor and pin it at
        // this point.
        mLastTime = time;
        mPressX = x;
        mPressY = y;
        mPointerX = x;
        mPointerY = y;
        // Even presses of a run are double clicks: four quick ones go out as down, double, down,
        // double.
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
    default: // the middle button, the horizontal wheel (6, 7) and the rest do nothing else
        mRun = 0;
        break;
    }
}

void X11Input::OnButtonRelease(unsigned button, int x, int y, unsigned state)
{
    // Wheel steps arrive as a press and a release too; their releases stop here.
    if (button != Button1)
        return;
    if (mPinned) {
        x = mPressX;
        y = mPressY;
    }
    mGraphics.OnMouseUp(ToEditor(x), ToEditor(y), Modifiers(state, true, false));
}

void X11Input::EndDrag()
{
    // Without a drag this does nothing, so it may be called again at no cost.
    if (Dragging())
        mGraphics.OnMouseUp(ToEditor(mPressX), ToEditor(mPressY), Modifiers(0, true, false));
}

bool X11Input::WarpedBefore(unsigned long serial)
{
    bool warped = false;
    // With warps 10, 14 and 18 queued, an event of serial 15 removes 10 and 14, answers true and
    // leaves 18.
    while (!mWarps.empty() && mWarps.front() <= serial) {
        mWarps.pop_front();
        warped = true;
    }
    return warped;
}

bool X11Input::MayMerge(unsigned long earlierSerial, unsigned long laterSerial) const
{
    for (unsigned long warp : mWarps) {
        // With a warp at 14, events 12 and 13 may merge, but 13 and 14 may not.
        if (earlierSerial < warp && warp <= laterSerial)
            return false;
    }
    return true;
}

void X11Input::OnMotion(int x, int y, unsigned state, unsigned long serial)
{
    if (!(state & Button1Mask)) {
        // The button is up while a drag goes on: its release went elsewhere (a grab).
        EndDrag();
        mGraphics.OnMouseOver(ToEditor(x), ToEditor(y), Modifiers(state, false, false));
        return;
    }
    const IMouseMod mod = Modifiers(state, true, false);
    if (mPinned) {
        // Each movement is the offset from where the pointer was: the press point once our
        // last warp back there has taken effect, else the previous movement's position.
        if (WarpedBefore(serial)) {
            mPointerX = mPressX;
            mPointerY = mPressY;
        }
        // Press at 100: a movement to 103 gives 3, and one to 105 before the warp takes effect
        // gives 2. After the warp, 101 gives 1.
        const int dx = x - mPointerX;
        const int dy = y - mPointerY;
        mPointerX = x;
        mPointerY = y;
        // The warp itself produces a movement to the press point. Stopping here keeps it from the
        // editor and from causing another warp.
        if (dx == 0 && dy == 0)
            return;
        mGraphics.OnMouseDrag(ToEditor(mPressX), ToEditor(mPressY), ToEditor(dx), ToEditor(dy),
                              mod);
        // Checked again because the drag may have made the editor show the cursor.
        if (mPinned)
            Warp(mPressX, mPressY);
        return;
    }
    const int dx = x - mPointerX;
    const int dy = y - mPointerY;
    mPointerX = x;
    mPointerY = y;
    mGraphics.OnMouseDrag(ToEditor(x), ToEditor(y), ToEditor(dx), ToEditor(dy), mod);
}

void X11Input::OnLeave(bool grabbed)
{
    // Another client took the pointer: the release goes to it.
    if (grabbed)
        EndDrag();
    // A plain leave does not end a drag: X keeps sending movements here while the button is held.
    mGraphics.OnMouseOut();
}

void X11Input::Warp(int x, int y)
{
    mWarps.push_back(mWarper.WarpPointer(x, y));
}

void X11Input::PinPointer()
{
    mPinned = true;
    mPointerX = mPressX;
    mPointerY = mPressY;
    mWarps.clear();
}

void X11Input::UnpinPointer()
{
    if (!mPinned)
        return;
    mPinned = false;
    mWarps.clear();
    // Sent without queuing its serial, since unpinned movements are measured from the previous
    // position, not from a warp.
    mWarper.WarpPointer(mPressX, mPressY);
}

} // namespace iplug::igraphics
