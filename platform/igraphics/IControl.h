#pragma once

// Controls: the base with its value, slot and mouse hooks, and the bitmap controls the
// layout uses (background and meter, knob, switch).

#include "IBitmap.h"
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
    int GetTag() const { return mTag; }
    void SetTag(int tag) { mTag = tag; }
    const std::string& GetGroup() const { return mGroup; }
    void SetGroup(const char* group) { mGroup = group ? group : ""; }

    IControl* SetActionFunction(IActionFunction actionFunc);
    const IActionFunction& GetActionFunction() const { return mActionFunc; }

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
    int mTag = kNoTag;
    std::string mGroup;
    IActionFunction mActionFunc;
    bool mIgnoreMouseOver = false;
};

// The rectangle of a control at (x, y) that shows frames of bitmap.
IRECT BitmapControlRect(float x, float y, const IBitmap& bitmap);

// Shared by the bitmap controls: the strip, reloaded for the screen scale on request.
class IBitmapBase {
public:
    explicit IBitmapBase(const IBitmap& bitmap) : mBitmap(bitmap) {}
    const IBitmap& GetBitmap() const { return mBitmap; }

protected:
    void ReloadBitmap(IGraphics& g);
    void DrawFrame(IGraphics& g, const IRECT& bounds, double value, EBlend blend) const;

    IBitmap mBitmap;
};

// A bitmap that shows the frame for its value: the background (one frame, no slot) and the
// meter.
class IBitmapControl : public IControl, public IBitmapBase {
public:
    IBitmapControl(float x, float y, const IBitmap& bitmap, int paramIdx = kNoParameter,
                   EBlend blend = EBlend::Default);

    void Draw(IGraphics& g) override;
    void OnRescale() override;

private:
    EBlend mBlend;
};

// A knob that drags in one direction, with gearing and fine adjustment.
class IBKnobControl : public IControl, public IBitmapBase {
public:
    IBKnobControl(float x, float y, const IBitmap& bitmap, int paramIdx,
                  EDirection direction = EDirection::Vertical, double gearing = 4.0);

    void Draw(IGraphics& g) override;
    void OnRescale() override;
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
    void OnCaptureLost() override;

    bool IsPressed() const { return mPressed; }
    double GetDragValue() const { return mDragValue; }
    double GetGearing() const { return mGearing; }

private:
    // The drag value as the slot would store it: rounded to the step for stepped slots.
    double Quantized(double normalized) const;

    EDirection mDirection;
    double mGearing;
    bool mPressed = false;
    double mDragValue = 0.0;
};

// A switch that advances one frame per press and wraps at the end.
class IBSwitchControl : public IControl, public IBitmapBase {
public:
    IBSwitchControl(float x, float y, const IBitmap& bitmap, int paramIdx = kNoParameter);

    void Draw(IGraphics& g) override;
    void OnRescale() override;
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    bool GetMouseDblAsSingleClick() const override { return true; }
};

// The knobs' action function: shows the value bubble above (or below) the caller with the
// slot's display text and label.
void ShowBubbleVerticalActionFuncSTD(IControl* caller);

} // namespace iplug::igraphics
