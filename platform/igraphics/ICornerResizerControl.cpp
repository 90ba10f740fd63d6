/*
 * Draws a triangle in the editor's bottom-right corner and turns dragging it into a new draw scale
 * for the default size. OnResize keeps it in the corner, while the drag and hover flags choose its
 * colour. A press and its release bracket the drag with StartResizeDrag and EndResizeDrag.
 */
#include "ICornerResizerControl.h"

#include "IGraphics.h"

#include <algorithm>

namespace iplug::igraphics {

ICornerResizerControl::ICornerResizerControl(float size, const IColor& color,
                                             const IColor& mouseOverColor, const IColor& dragColor)
    : IControl(IRECT()), mSize(size), mColor(color), mMouseOverColor(mouseOverColor),
      mDragColor(dragColor)
{}

const IColor& ICornerResizerControl::CurrentColor() const
{
    // Dragging wins over hovering.
    return mDragging ? mDragColor : mMouseOver ? mMouseOverColor : mColor;
}

void ICornerResizerControl::OnResize()
{
    if (!mGraphics)
        return;
    const float w = static_cast<float>(mGraphics->Width());
    const float h = static_cast<float>(mGraphics->Height());
    // Dividing by the draw scale keeps the size on screen constant: 20 points at scale 2 are 10
    // units.
    const float side = mSize / mGraphics->GetDrawScale();
    SetRECT(IRECT(w - side, h - side, w, h));
}

void ICornerResizerControl::Draw(IGraphics& g)
{
    cairo_t* cr = g.GetContext();
    const double s = g.GetTotalScale();
    cairo_move_to(cr, mRECT.L * s, mRECT.B * s);
    cairo_line_to(cr, mRECT.R * s, mRECT.T * s);
    cairo_line_to(cr, mRECT.R * s, mRECT.B * s);
    cairo_close_path(cr);
    SetSourceColor(cr, CurrentColor());
    cairo_fill(cr);
}

void ICornerResizerControl::OnMouseDown(float x, float y, const IMouseMod&)
{
    mDragging = true;
    mDownX = x;
    mDownY = y;
    if (mGraphics)
        mGraphics->StartResizeDrag();
    SetDirty();
}

void ICornerResizerControl::OnMouseDrag(float x, float y, float, float, const IMouseMod&)
{
    // The press position is a divisor below, so it must be above zero.
    if (!mDragging || !mGraphics || !(mDownX > 0.f) || !(mDownY > 0.f))
        return;
    const float s = mGraphics->GetDrawScale();
    // Multiplying by the current scale undoes its effect on x and y. Pressed at x = 390 at scale 1
    // and dragged to 585, the ratio is 1.5; at that scale the same spot reads 390, and 390 * 1.5 /
    // 390 is still 1.5. The smaller ratio wins, keeping the proportions.
    const float scale = std::min(x * s / mDownX, y * s / mDownY);
    mGraphics->Resize(mGraphics->DefaultWidth(), mGraphics->DefaultHeight(), scale, true);
}

void ICornerResizerControl::OnMouseUp(float, float, const IMouseMod&)
{
    if (!mDragging)
        return;
    mDragging = false;
    SetDirty();
    if (mGraphics)
        mGraphics->EndResizeDrag();
}

void ICornerResizerControl::OnMouseDblClick(float, float, const IMouseMod&)
{
    if (mGraphics)
        mGraphics->Resize(mGraphics->DefaultWidth(), mGraphics->DefaultHeight(), 1.f, true);
}

void ICornerResizerControl::OnMouseOver(float, float, const IMouseMod&)
{
    // Only the first event may save the cursor; a second would save the resize cursor as the
    // previous one.
    if (mMouseOver)
        return;
    mMouseOver = true;
    if (mGraphics)
        mPreviousCursor = mGraphics->SetMouseCursor(ECursor::SizeNWSE);
    SetDirty();
}

void ICornerResizerControl::OnMouseOut()
{
    if (!mMouseOver)
        return;
    mMouseOver = false;
    if (mGraphics)
        mGraphics->SetMouseCursor(mPreviousCursor);
    SetDirty();
}

} // namespace iplug::igraphics
