/*
 * Places, times and paints the value bubble. ShowBubble measures the text, sets the geometry and
 * starts the fade; OnTick then moves the state from FadingIn through Shown and FadingOut back to
 * Hidden. Draw paints shadow, box and text as one group at the current opacity. GetDrawArea is
 * empty while Hidden, so changes of state and calls to SetDirty must keep their order.
 */
#include "IBubbleControl.h"

#include "Blur.h"
#include "IGraphics.h"

#include <algorithm>
#include <cmath>

namespace iplug::igraphics {

IBubbleControl::IBubbleControl(const IText& text, const IColor& fill, const IColor& outline)
    : IControl(IRECT()), mTextStyle(text), mFill(fill), mOutline(outline)
{}

IBubbleControl::~IBubbleControl()
{
    if (mShadow)
        cairo_surface_destroy(mShadow);
}

void IBubbleControl::ShowBubble(IControl* caller, float x, float y, const std::string& text,
                                const IRECT& minimumContentBounds)
{
    if (!mGraphics)
        return;
    // Marks the old area before the geometry changes, so a bubble that moves leaves nothing
    // behind.
    SetDirty();
    mText = text;
    mCaller = caller;

    const IRECT measured = mGraphics->MeasureText(mTextStyle, text);
    const float contentW = std::max(measured.W(), minimumContentBounds.W());
    const float contentH = std::max(measured.H(), minimumContentBounds.H());
    // The margin around the box leaves room for the arrow. A 30x12 text with a 50x20 minimum gives
    // an 80x40 area; at (100, 200) that is 60..140 by 160..200, the box is 70..130 by 170..190,
    // and the arrow's tip lands on y = 200.
    const float areaW = contentW + 2.f * kHPadding + 2.f * kShadowMargin;
    const float areaH = contentH + 2.f * kShadowMargin;

    IRECT area(x - 0.5f * areaW, y - areaH, x + 0.5f * areaW, y);
    mArrowSide = EArrowSide::Bottom;
    // No room above: the area moves under the caller and the arrow points up. For y = 30 the 40
    // high area would start at -10, so with a caller ending at 80 it becomes 80..120.
    if (area.T < 0.f) {
        const float below = caller ? caller->GetRECT().B : y;
        area = IRECT(area.L, below, area.R, below + areaH);
        mArrowSide = EArrowSide::Top;
    }
    mRECT = area;
    mBox = area.GetPadded(-kShadowMargin);
    mArrowTip = x;

    // A call during a showing changes text and place but leaves the phase clock running, so
    // repeated calls while a knob is dragged do not restart the fade.
    if (mState == EState::Hidden) {
        mState = EState::FadingIn;
        mPhaseStart = mGraphics->Now();
        mOpacity = 0.f;
    }
    // Comes after the state has left Hidden, since the draw area would be empty before that.
    SetDirty();
}

void IBubbleControl::SetOpacity(float opacity)
{
    if (opacity == mOpacity)
        return;
    mOpacity = opacity;
    SetDirty();
}

void IBubbleControl::OnTick(double now)
{
    // Loops so that one late tick can pass several phases, and phases start at their due time
    // rather than at now. With a start at 0 and a first tick at 1250, fade-in ends at 200 and the
    // shown period at 1200; fade-out is 50 ms in, so the opacity is 0.75 * 0.95 = 0.7125.
    for (;;) {
        const double elapsed = now - mPhaseStart;
        switch (mState) {
        case EState::Hidden:
            return;
        case EState::FadingIn:
            if (elapsed < kFadeInMs) {
                SetOpacity(static_cast<float>(std::max(elapsed, 0.0) / kFadeInMs) * kMaxOpacity);
                return;
            }
            mState = EState::Shown;
            mPhaseStart += kFadeInMs;
            mShownPeriod = kShownMs;
            SetOpacity(kMaxOpacity);
            break;
        case EState::Shown: {
            if (elapsed < mShownPeriod)
                return;
            const double check = mPhaseStart + mShownPeriod;
            // The caller is not owned and is used here, so it must live as long as the showing.
            if (mCaller && mCaller->IsHeld()) {
                // Still held: stay, and check again at the next 200 ms step.
                const double steps = std::floor((now - check) / kHeldCheckMs);
                // Keeps checks on the 200 ms grid after long gaps: with a check due at 1200 and
                // now at 1650, two whole steps fit, the start becomes 1600 and the next check
                // falls at 1800.
                mPhaseStart = check + steps * kHeldCheckMs;
                mShownPeriod = kHeldCheckMs;
                return;
            }
            mState = EState::FadingOut;
            mPhaseStart = check;
            break;
        }
        case EState::FadingOut:
            if (elapsed < kFadeOutMs) {
                SetOpacity(static_cast<float>(1.0 - std::max(elapsed, 0.0) / kFadeOutMs) *
                           kMaxOpacity);
                return;
            }
            // Must precede the switch to Hidden, which empties the draw area; the last faint
            // picture would otherwise stay on screen.
            SetDirty();
            mState = EState::Hidden;
            mOpacity = 0.f;
            mCaller = nullptr;
            return;
        }
    }
}

IRECT IBubbleControl::GetDrawArea() const
{
    if (mState == EState::Hidden)
        return IRECT();
    IRECT shape = mBox;
    if (mArrowSide == EArrowSide::Bottom)
        shape.B += kArrowLength;
    else
        shape.T -= kArrowLength;
    // The shadow is the shape shifted and blurred; a blur of whole pixels and the shadow's
    // placement on whole pixels may reach a little further, hence the spare units.
    return shape.GetPadded(kShadowOffset + kShadowBlur + 2.f).Union(mRECT);
}

void IBubbleControl::OnResize()
{
    SetDirty();
}

void IBubbleControl::PathBox(cairo_t* cr, const IRECT& b) const
{
    const double r = kCornerRadius;
    const double half = 0.5 * kArrowWidth;
    const double tip = mArrowTip;
    const double pi = M_PI;
    // The outline runs clockwise from the top left, and cairo_arc joins its start to the current
    // point with a line. The arrow's points follow that direction: left to right on top, right to
    // left at the bottom.
    cairo_new_path(cr);
    cairo_move_to(cr, b.L + r, b.T);
    if (mArrowSide == EArrowSide::Top) {
        cairo_line_to(cr, tip - half, b.T);
        cairo_line_to(cr, tip, b.T - kArrowLength);
        cairo_line_to(cr, tip + half, b.T);
    }
    cairo_arc(cr, b.R - r, b.T + r, r, -pi / 2, 0);
    cairo_arc(cr, b.R - r, b.B - r, r, 0, pi / 2);
    if (mArrowSide == EArrowSide::Bottom) {
        cairo_line_to(cr, tip + half, b.B);
        cairo_line_to(cr, tip, b.B + kArrowLength);
        cairo_line_to(cr, tip - half, b.B);
    }
    cairo_arc(cr, b.L + r, b.B - r, r, pi / 2, pi);
    cairo_arc(cr, b.L + r, b.T + r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

void IBubbleControl::DrawShadow(IGraphics& g)
{
    const double s = g.GetTotalScale();
    // The mask covers the bubble's area plus the blur, with the box at a fixed place in it.
    const double pad = kShadowMargin + kShadowBlur;
    // Compares sizes and the tip's offset from the box, not positions, so a bubble that merely
    // moves keeps its blurred mask.
    const bool reuse = mShadow && mShadowScale == s && mShadowSide == mArrowSide &&
                       mShadowBox.W() == mBox.W() && mShadowBox.H() == mBox.H() &&
                       mShadowTip - mShadowBox.L == mArrowTip - mBox.L;
    if (!reuse) {
        if (mShadow)
            cairo_surface_destroy(mShadow);
        // For a 60x20 box at scale 2, the pad of 20 on both sides gives a mask of 200x120 pixels.
        const int w = static_cast<int>(std::ceil((mBox.W() + 2 * pad) * s));
        const int h = static_cast<int>(std::ceil((mBox.H() + 2 * pad) * s));
        mShadow = cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(w, 1), std::max(h, 1));
        cairo_t* cr = cairo_create(mShadow);
        cairo_scale(cr, s, s);
        cairo_translate(cr, pad - mBox.L, pad - mBox.T);
        PathBox(cr, mBox);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_fill(cr);
        cairo_destroy(cr);
        // BlurAlpha writes the bytes directly, so cairo must finish its drawing first and be told
        // of the change afterwards.
        cairo_surface_flush(mShadow);
        BlurAlpha(cairo_image_surface_get_data(mShadow), cairo_image_surface_get_width(mShadow),
                  cairo_image_surface_get_height(mShadow), cairo_image_surface_get_stride(mShadow),
                  kShadowBlur * s);
        cairo_surface_mark_dirty(mShadow);
        mShadowScale = s;
        mShadowSide = mArrowSide;
        mShadowBox = mBox;
        mShadowTip = mArrowTip;
    }
    cairo_t* cr = g.GetContext();
    // The place is in pixels and rounded, so mask pixels fall on target pixels without resampling.
    // This relies on Draw calling before it scales the context.
    const double x = std::round((mBox.L - pad + kShadowOffset) * s);
    const double y = std::round((mBox.T - pad + kShadowOffset) * s);
    cairo_set_source_rgba(cr, 0, 0, 0, kShadowOpacity);
    cairo_mask_surface(cr, mShadow, x, y);
}

void IBubbleControl::Draw(IGraphics& g)
{
    if (mState == EState::Hidden || !(mOpacity > 0.f))
        return;
    cairo_t* cr = g.GetContext();
    const double s = g.GetTotalScale();
    // Shadow, fill, outline and text overlap; grouping them lets the opacity apply once to the
    // finished picture, so the shadow does not show through a fading box.
    cairo_push_group(cr);
    DrawShadow(g);
    cairo_save(cr);
    cairo_scale(cr, s, s);
    PathBox(cr, mBox);
    SetSourceColor(cr, mFill);
    cairo_fill_preserve(cr);
    SetSourceColor(cr, mOutline);
    cairo_set_line_width(cr, kOutlineWidth);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
    cairo_restore(cr);
    g.DrawText(mTextStyle, mText, mBox);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, mOpacity);
}

} // namespace iplug::igraphics
