#pragma once

// The square in the bottom-right corner that scales the editor by dragging.

#include "IControl.h"

namespace iplug::igraphics {

class ICornerResizerControl : public IControl {
public:
    // size: the side of the square in window points.
    ICornerResizerControl(float size, const IColor& color, const IColor& mouseOverColor,
                          const IColor& dragColor);

    void Draw(IGraphics& g) override;
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const IMouseMod& mod) override;
    void OnMouseOut() override;
    // Places the square again for the editor's size and draw scale.
    void OnResize() override;

    bool IsMouseOver() const { return mMouseOver; }
    const IColor& CurrentColor() const;

private:
    float mSize;
    IColor mColor;
    IColor mMouseOverColor;
    IColor mDragColor;
    bool mDragging = false;
    bool mMouseOver = false;
    float mDownX = 0.f;
    float mDownY = 0.f;
    ECursor mPreviousCursor = ECursor::Arrow;
};

} // namespace iplug::igraphics
