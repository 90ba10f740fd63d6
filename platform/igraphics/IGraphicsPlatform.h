#pragma once

// What IGraphics asks of the window it draws into. Sizes are in pixels of the drawing
// surface. Without a platform (the headless editor) nothing of this happens.

#include "IGraphicsStructs.h"

namespace iplug::igraphics {

class IGraphicsPlatform {
public:
    virtual ~IGraphicsPlatform() = default;

    // Hides the pointer and pins it where the last press was: movements arrive as offsets
    // from there. The platform keeps the press point and everything the pinning needs.
    virtual void LockPointer() = 0;
    // Shows the pointer again, back at the press point. Nothing when it is not locked.
    virtual void UnlockPointer() = 0;
    virtual bool IsPointerLocked() const = 0;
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
