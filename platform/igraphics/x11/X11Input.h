#pragma once

// X11 pointer events turned into the editor's mouse calls: buttons, wheel, modifiers, click
// runs and the pinned pointer of a held knob. Positions come in pixels of the window.

#include "IGraphicsStructs.h"

#include <cstdint>

namespace iplug::igraphics {

class IGraphics;

class X11Input {
public:
    // A left press within this time and distance of the previous one continues a click run.
    static constexpr uint32_t kDoubleClickMs = 400;
    static constexpr int kDoubleClickPixels = 4;

    // What the input asks of the window: move the pointer (window pixels).
    class Warper {
    public:
        virtual void WarpPointer(int x, int y) = 0;

    protected:
        ~Warper() = default;
    };

    X11Input(IGraphics& graphics, Warper& warper) : mGraphics(graphics), mWarper(warper) {}

    // X button numbers and modifier state; time in milliseconds (the event's server time).
    void OnButtonPress(unsigned button, int x, int y, unsigned state, uint32_t time);
    void OnButtonRelease(unsigned button, int x, int y, unsigned state);
    void OnMotion(int x, int y, unsigned state);
    void OnLeave();

    // The pointer was hidden and pinned where the last left press happened, or released.
    void PinPointer(bool pinned) { mPinned = pinned; }
    bool IsPinned() const { return mPinned; }
    // Number of the last left press in its run (1, 2, ...).
    int ClickRun() const { return mRun; }

    static IMouseMod Modifiers(unsigned state, bool left, bool right);

private:
    float ToEditor(int pixels) const;

    IGraphics& mGraphics;
    Warper& mWarper;
    int mRun = 0;
    uint32_t mLastTime = 0;
    int mLastX = 0;
    int mLastY = 0;
    int mPointerX = 0;
    int mPointerY = 0;
    bool mPinned = false;
};

} // namespace iplug::igraphics
