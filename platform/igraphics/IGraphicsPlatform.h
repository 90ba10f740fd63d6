#pragma once

// What IGraphics asks of the window it draws into. Positions are in pixels of the drawing
// surface. Without a platform (the headless editor) these calls do nothing.

#include "IGraphicsStructs.h"

namespace iplug::igraphics {

class IGraphicsPlatform {
public:
    virtual ~IGraphicsPlatform() = default;

    // Hides the pointer and pins it where it is: movements arrive as offsets from there.
    virtual void HideCursor() = 0;
    // Shows the pointer again, moved to (x, y).
    virtual void ShowCursor(float x, float y) = 0;
    virtual void SetCursor(ECursor cursor) = 0;
    // The drawing surface has a new pixel size.
    virtual void SurfaceResized(int width, int height) = 0;
    // The editor is going away before its platform: nothing of it may be touched any more.
    virtual void DetachGraphics() {}

protected:
    IGraphicsPlatform() = default;
    IGraphicsPlatform(const IGraphicsPlatform&) = default;
    IGraphicsPlatform& operator=(const IGraphicsPlatform&) = default;
};

} // namespace iplug::igraphics
