#pragma once

// The value bubble: a rounded box with an arrow and a drop shadow that shows a knob's value
// next to it, fading in and out on the redraw timer.

#include "IControl.h"

#include <cairo.h>

#include <string>

namespace iplug::igraphics {

class IBubbleControl : public IControl {
public:
    enum class EState { Hidden, FadingIn, Shown, FadingOut };
    enum class EArrowSide { Top, Bottom };

    static constexpr double kFadeInMs = 200.0;
    static constexpr double kShownMs = 1000.0;
    static constexpr double kHeldCheckMs = 200.0;
    static constexpr double kFadeOutMs = 200.0;
    static constexpr float kMaxOpacity = 0.95f;
    static constexpr float kShadowMargin = 10.f;
    static constexpr float kShadowOffset = 2.f;
    static constexpr float kShadowBlur = 10.f;
    static constexpr float kShadowOpacity = 0.5f;
    static constexpr float kHPadding = 5.f;
    static constexpr float kArrowLength = 10.f;
    static constexpr float kArrowWidth = 10.f;
    static constexpr float kCornerRadius = 5.f;
    static constexpr float kOutlineWidth = 2.f;

    explicit IBubbleControl(const IText& text = DEFAULT_TEXT, const IColor& fill = COLOR_WHITE,
                            const IColor& outline = COLOR_BLACK);
    ~IBubbleControl() override;

    // A showing for caller at (x, y): x is the caller's horizontal centre, y its top edge.
    void ShowBubble(IControl* caller, float x, float y, const std::string& text,
                    const IRECT& minimumContentBounds);
    // Advances the lifetime to now (milliseconds).
    void OnTick(double now);

    void Draw(IGraphics& g) override;
    // The box with its arrow and all of their shadow.
    IRECT GetDrawArea() const override;
    void OnResize() override;

    EState GetState() const { return mState; }
    float GetOpacity() const { return mOpacity; }
    const std::string& GetText() const { return mText; }
    const IRECT& GetBoxRect() const { return mBox; }
    EArrowSide GetArrowSide() const { return mArrowSide; }
    IControl* GetCaller() const { return mCaller; }

private:
    void SetOpacity(float opacity);
    void PathBox(cairo_t* cr, const IRECT& box) const;
    void DrawShadow(IGraphics& g);

    IText mTextStyle;
    IColor mFill;
    IColor mOutline;
    EState mState = EState::Hidden;
    double mPhaseStart = 0.0;
    double mShownPeriod = kShownMs;
    float mOpacity = 0.f;
    std::string mText;
    IControl* mCaller = nullptr;
    IRECT mBox;
    EArrowSide mArrowSide = EArrowSide::Bottom;
    float mArrowTip = 0.f; // x of the arrow's tip

    // The blurred shadow of the last box shape, in pixels, and what it was made for.
    cairo_surface_t* mShadow = nullptr;
    double mShadowScale = 0.0;
    IRECT mShadowBox;
    EArrowSide mShadowSide = EArrowSide::Bottom;
    float mShadowTip = 0.f;
};

} // namespace iplug::igraphics
