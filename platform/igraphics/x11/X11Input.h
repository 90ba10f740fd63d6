#pragma once

// X11 pointer events turned into the editor's mouse calls: buttons, wheel, modifiers, click
// runs and the pinned pointer of a held knob. Positions come in pixels of the window.

#include "IGraphicsStructs.h"

#include <cstdint>
#include <deque>

namespace iplug::igraphics {

class IGraphics;

class X11Input {
public:
    // A left press within this time and distance of the previous one continues a click run.
    static constexpr uint32_t kDoubleClickMs = 400;
    static constexpr int kDoubleClickPixels = 4;

    // What the input asks of the window.
    class Warper {
    public:
        // Moves the pointer to (x, y) in window pixels; answers the serial number of the
        // request, which events made after the server carried it out carry too.
        virtual unsigned long WarpPointer(int x, int y) = 0;

    protected:
        ~Warper() = default;
    };

    X11Input(IGraphics& graphics, Warper& warper) : mGraphics(graphics), mWarper(warper) {}

    // X button numbers and modifier state; time in milliseconds (the event's server time).
    void OnButtonPress(unsigned button, int x, int y, unsigned state, uint32_t time);
    void OnButtonRelease(unsigned button, int x, int y, unsigned state);
    // serial: the event's serial number (the last request the server had read).
    void OnMotion(int x, int y, unsigned state, unsigned long serial);
    // Whether a later movement may stand for an earlier one: none of our warps took effect
    // between them, so both are measured from the same place.
    bool MayMerge(unsigned long earlierSerial, unsigned long laterSerial) const;
    // grabbed: the pointer left because another client grabbed it (mode NotifyGrab).
    void OnLeave(bool grabbed);
    // Ends a left-button drag whose release will not come, as a release at the press point.
    void EndDrag();

    // The cursor is hidden: the pointer stays pinned at the last left press, and movements
    // arrive as offsets from there.
    void PinPointer();
    // The cursor is shown again: the pointer goes back to the exact pixel of the press.
    void UnpinPointer();
    bool IsPinned() const { return mPinned; }
    // Number of the last left press in its run (1, 2, ...).
    int ClickRun() const { return mRun; }

    static IMouseMod Modifiers(unsigned state, bool left, bool right);

private:
    float ToEditor(int pixels) const;
    bool Dragging() const;
    void Warp(int x, int y);
    // Whether a warp took effect before the event with this serial was made.
    bool WarpedBefore(unsigned long serial);

    IGraphics& mGraphics;
    Warper& mWarper;
    int mRun = 0;
    uint32_t mLastTime = 0;
    int mPressX = 0; // the last left press
    int mPressY = 0;
    int mPointerX = 0; // the pointer at the last movement taken
    int mPointerY = 0;
    bool mPinned = false;
    // Serial numbers of our warps that no event has shown taken effect yet, oldest first.
    std::deque<unsigned long> mWarps;
};

} // namespace iplug::igraphics
