#pragma once

// The base of every control: its rectangle, value, slot, action function and mouse hooks.

#include "IGraphicsStructs.h"

#include <functional>
#include <string>

namespace iplug {
class IParam;
}

namespace iplug::igraphics {

class IGraphics;
class IControl;

using IActionFunction = std::function<void(IControl*)>;

class IControl {
public:
    explicit IControl(const IRECT& bounds, int paramIdx = kNoParameter,
                      IActionFunction actionFunc = nullptr);
    virtual ~IControl() = default;
    IControl(const IControl&) = delete;
    IControl& operator=(const IControl&) = delete;

    virtual void Draw(IGraphics& g) = 0;

    // Mouse hooks; positions in editor units, dY positive downwards.
    virtual void OnMouseDown(float x, float y, const IMouseMod& mod);
    virtual void OnMouseUp(float x, float y, const IMouseMod& mod);
    virtual void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod);
    // By default resets the slot to its default value, as a user change.
    virtual void OnMouseDblClick(float x, float y, const IMouseMod& mod);
    virtual void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
    virtual void OnMouseOver(float x, float y, const IMouseMod& mod);
    virtual void OnMouseOut();
    // The mouse capture ended without a release (resize, double-click, right click).
    virtual void OnCaptureLost() {}
    // The screen scale changed, or a resize drag ended: reload images for it.
    virtual void OnRescale() {}
    // The editor's size or draw scale changed.
    virtual void OnResize() {}
    // Whether the second click of a double-click counts as another press.
    virtual bool GetMouseDblAsSingleClick() const { return false; }

    // A value from the plug-in side: ignored while the user holds the control, and a value
    // equal to the current one changes nothing. No action function runs.
    virtual void SetValueFromDelegate(double value);
    // A user change: clamps, sets the slot (which tells the host and the plug-in), updates
    // other controls of the slot, then runs the action function.
    void SetValueFromUserInput(double value);

    double GetValue() const { return mValue; }
    // Sets the value (clamped to 0..1) and redraws if it changed.
    void SetValue(double value);
    int GetParamIdx() const { return mParamIdx; }
    const IParam* GetParam() const;
    const IRECT& GetRECT() const { return mRECT; }
    void SetRECT(const IRECT& bounds);

    IControl* SetActionFunction(IActionFunction actionFunc);

    bool GetIgnoreMouseOver() const { return mIgnoreMouseOver; }
    void SetIgnoreMouseOver(bool ignore) { mIgnoreMouseOver = ignore; }

    // Marks the control's area for the next redraw.
    void SetDirty();
    // Whether the user holds it: pressed and not yet released.
    bool IsHeld() const;

    IGraphics* GetUI() const { return mGraphics; }
    void SetGraphics(IGraphics* graphics) { mGraphics = graphics; }

    // Pixels the control draws into at the current scale (by default its rectangle).
    virtual IRECT GetDrawArea() const { return mRECT; }

protected:
    IGraphics* mGraphics = nullptr;
    IRECT mRECT;
    int mParamIdx;
    double mValue = 0.0;
    IActionFunction mActionFunc;
    bool mIgnoreMouseOver = false;
};

} // namespace iplug::igraphics
