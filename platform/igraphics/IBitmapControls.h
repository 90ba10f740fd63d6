#pragma once

// The bitmap controls the layout uses: a strip of frames shown for a value, as the
// background and the meter, a knob and a switch.

#include "IBitmap.h"
#include "IControl.h"

namespace iplug::igraphics {

// The rectangle of a control at (x, y) that shows frames of bitmap.
IRECT BitmapControlRect(float x, float y, const IBitmap& bitmap);

// A control that shows the frame of its strip for its value, centred in its rectangle, and
// reloads the strip for the screen scale.
class IBitmapBase : public IControl {
public:
    const IBitmap& GetBitmap() const { return mBitmap; }

    void Draw(IGraphics& g) override;
    void OnRescale() override;

protected:
    IBitmapBase(float x, float y, const IBitmap& bitmap, int paramIdx, EBlend blend);

    IBitmap mBitmap;
    EBlend mBlend;
};

// A bitmap that shows the frame for its value: the background (one frame, no slot) and the
// meter.
class IBitmapControl : public IBitmapBase {
public:
    IBitmapControl(float x, float y, const IBitmap& bitmap, int paramIdx = kNoParameter,
                   EBlend blend = EBlend::Default);
};

// A knob that drags in one direction, with gearing and fine adjustment.
class IBKnobControl : public IBitmapBase {
public:
    IBKnobControl(float x, float y, const IBitmap& bitmap, int paramIdx,
                  EDirection direction = EDirection::Vertical, double gearing = 4.0);

    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
    void OnCaptureLost() override;

    double GetDragValue() const { return mDragValue; }
    double GetGearing() const { return mGearing; }

private:
    // The drag value as the slot would store it: rounded to the step for stepped slots.
    double Quantized(double normalized) const;

    EDirection mDirection;
    double mGearing;
    double mDragValue = 0.0;
};

// A switch that advances one frame per press and wraps at the end.
class IBSwitchControl : public IBitmapBase {
public:
    IBSwitchControl(float x, float y, const IBitmap& bitmap, int paramIdx = kNoParameter);

    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    bool GetMouseDblAsSingleClick() const override { return true; }
};

// The knobs' action function: shows the value bubble above (or below) the caller with the
// slot's display text and label.
void ShowBubbleVerticalActionFuncSTD(IControl* caller);

} // namespace iplug::igraphics
