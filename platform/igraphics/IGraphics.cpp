/*
 * Routes mouse input and parameter values to the controls, and turns the areas they mark dirty
 * into pixels of a cairo surface. A press picks a control by hit test and holds it in mCapture
 * until the release, with the delegate's begin and end calls around it when the control has a
 * parameter. Values come the other way: OnTimer takes those the delegate has published, passes
 * them to the slot's controls, then has Draw repaint the rectangles gathered in mDirty. A change
 * of size or scale marks the whole surface dirty, since old pixel positions no longer hold. The
 * platform pointer may be null, in which case drawing goes on without a window.
 */
#include "IGraphics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace iplug::igraphics {

namespace {

double SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// std::clamp needs its low bound first, so the two scale limits are sorted here: 2 and 0.5 become
// 0.5 and 2. The starting size and scale are taken as given, without the clamping that Resize
// does.
IGraphics::IGraphics(IGEditorDelegate& delegate, int width, int height, int fps, float scale,
                     float minScale, float maxScale)
    : mDelegate(delegate), mConfig(delegate.GetEditorConfig()), mDefaultWidth(width),
      mDefaultHeight(height), mWidth(width), mHeight(height), mFPS(fps), mDrawScale(scale),
      mMinScale(std::min(minScale, maxScale)), mMaxScale(std::max(minScale, maxScale)),
      mClock(SteadyMilliseconds)
{
    // Gives the editor a context from the start, so text can be measured before a platform is set.
    ResizeSurface();
}

IGraphics::~IGraphics()
{
    // Calls into the captured control and the delegate, so both must still be alive; the delegate
    // has to outlive the editor.
    ReleaseMouseCapture();
    if (mPlatform) {
        mPlatform->DetachGraphics();
        mPlatform = nullptr;
    }
    if (mContext)
        cairo_destroy(mContext);
    if (mSurface)
        cairo_surface_destroy(mSurface);
}

int IGraphics::WindowWidth() const
{
    // Truncates, not rounds: 333 units at draw scale 1.5 are 499.5, which gives 499 points.
    return static_cast<int>(static_cast<float>(mWidth) * mDrawScale);
}

int IGraphics::WindowHeight() const
{
    return static_cast<int>(static_cast<float>(mHeight) * mDrawScale);
}

void IGraphics::ResizeSurface()
{
    // Starts from the truncated window points, not from the total scale, so surface and window
    // agree. Width 333 with both scales at 1.5 gives 499 points and then 748 pixels, where 333 x
    // 2.25 would give 749. The minimum of 1 keeps the surface from being empty.
    mPixelWidth =
        std::max(1, iplug::PointsToPixels(static_cast<float>(WindowWidth()), mScreenScale));
    mPixelHeight =
        std::max(1, iplug::PointsToPixels(static_cast<float>(WindowHeight()), mScreenScale));
    // Pointers obtained earlier from GetContext or GetSurface are invalid after this.
    if (mContext)
        cairo_destroy(mContext);
    if (mSurface)
        cairo_surface_destroy(mSurface);
    mSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, mPixelWidth, mPixelHeight);
    mContext = cairo_create(mSurface);
    SetAllDirty();
    // Comes last, so the platform hears of the new size when the new surface is already in place.
    if (mPlatform)
        mPlatform->SurfaceResized(mPixelWidth, mPixelHeight);
}

void IGraphics::Resize(int width, int height, float scale, bool sizeRequest)
{
    // The limits count only when both maxima are positive; otherwise width and height pass through
    // unclamped.
    const bool limited = mConfig.maxWidth > 0 && mConfig.maxHeight > 0;
    if (limited && (width < mConfig.minWidth || width > mConfig.maxWidth ||
                    height < mConfig.minHeight || height > mConfig.maxHeight)) {
        width = std::clamp(width, mConfig.minWidth, mConfig.maxWidth);
        height = std::clamp(height, mConfig.minHeight, mConfig.maxHeight);
    }
    // std::clamp would let a NaN through to the draw scale, so the whole call is dropped, new
    // width and height included.
    if (!std::isfinite(scale))
        return;
    scale = std::clamp(scale, mMinScale, mMaxScale);
    // Compared after clamping, so a request that goes on past a limit ends here: at scale 2 with
    // maximum 2, asking for 2.3 neither rebuilds the surface nor calls the host.
    if (width == mWidth && height == mHeight && scale == mDrawScale)
        return;

    // The captured control loses its hold while the old size and scale still stand. The new ones
    // are stored before OnResize, so controls that ask for them there get the new values.
    ReleaseMouseCapture();
    mWidth = width;
    mHeight = height;
    mDrawScale = scale;
    for (auto& control : mControls)
        control->OnResize();
    if (mCornerResizer)
        mCornerResizer->OnResize();
    if (mBubble)
        mBubble->OnResize();
    if (sizeRequest)
        mDelegate.EditorResizeRequest(WindowWidth(), WindowHeight());
    ResizeSurface();
}

void IGraphics::SetScreenScale(float scale, bool sizeRequest)
{
    if (!std::isfinite(scale) || !(scale > 0.f))
        return;
    mScreenScale = std::clamp(scale, kMinScreenScale, kMaxScreenScale);
    // The size is in window points, which do not depend on the screen scale: 600 points stay 600
    // while the surface goes from 600 to 1200 pixels at screen scale 2.
    if (sizeRequest)
        mDelegate.EditorResizeRequest(WindowWidth(), WindowHeight());
    ResizeSurface();
    // Must follow the change of mScreenScale, from which LoadBitmap derives its default
    // resolution.
    RescaleAll();
}

void IGraphics::RescaleAll()
{
    for (auto& control : mControls)
        control->OnRescale();
    SetAllDirty();
}

EditorSize IGraphics::GetEditorSize() const
{
    return EditorSize{mWidth, mHeight, mDrawScale};
}

void IGraphics::ResizeEditor(int width, int height, float scale)
{
    Resize(width, height, scale, true);
}

// --- Layout ------------------------------------------------------------------------------

void IGraphics::AttachCornerResizer(const IColor& color, const IColor& mouseOverColor,
                                    const IColor& dragColor, float size)
{
    // Kept outside mControls: it is hit-tested before the list, drawn after it, and has no index
    // for GetControl.
    mCornerResizer =
        std::make_unique<ICornerResizerControl>(size, color, mouseOverColor, dragColor);
    mCornerResizer->SetGraphics(this);
    mCornerResizer->OnResize();
}

void IGraphics::AttachBackground(const char* fileName)
{
    auto control = std::make_unique<IBitmapControl>(0.f, 0.f, LoadBitmap(fileName, 1, false));
    control->SetGraphics(this);
    // OnMouseOver then treats the background as no control, so moving from a knob onto bare
    // background ends the knob's hover.
    control->SetIgnoreMouseOver(true);
    // At the front it is drawn first and hit last. The indices of controls attached earlier go up
    // by one.
    mControls.insert(mControls.begin(), std::move(control));
    SetAllDirty();
}

void IGraphics::AttachBubbleControl(const IText& text)
{
    mBubble = std::make_unique<IBubbleControl>(text);
    mBubble->SetGraphics(this);
    mBubble->OnResize();
}

IControl* IGraphics::AttachControl(IControl* control)
{
    if (!control)
        return nullptr;
    control->SetGraphics(this);
    // Later controls are drawn over earlier ones and hit before them. A control may be attached
    // only once, since a second entry would delete it again.
    mControls.emplace_back(control);
    control->SetDirty();
    return control;
}

IControl* IGraphics::GetControl(int idx) const
{
    if (idx < 0 || idx >= NControls())
        return nullptr;
    return mControls[static_cast<size_t>(idx)].get();
}

void IGraphics::SetSharedResourcesSubPath(const std::string& name)
{
    mSharedResourcesName = name;
    // The next GetResourceLocator builds one for the new name. This also discards a locator given
    // to SetResourceLocator, so a custom one has to be set after the name.
    mLocator.reset();
}

void IGraphics::SetResourceLocator(const ResourceLocator& locator)
{
    mLocator = std::make_unique<ResourceLocator>(locator);
}

const ResourceLocator& IGraphics::GetResourceLocator()
{
    if (!mLocator)
        mLocator =
            std::make_unique<ResourceLocator>(ResourceLocator::ForThisModule(mSharedResourcesName));
    return *mLocator;
}

bool IGraphics::LoadFont(const char* fontID, const char* fileName)
{
    if (!fontID || !fileName)
        return false;
    return mFonts.Load(fontID, GetResourceLocator().Locate(fileName, "ttf"));
}

IBitmap IGraphics::LoadBitmap(const char* fileName, int nStates, bool framesAreHorizontal,
                              int targetScale)
{
    // Rounds up, so a screen scale of 1.25 asks for 2 and 0.5 asks for 1. The draw scale plays no
    // part in the choice.
    const int target =
        targetScale > 0 ? targetScale : std::max(1, static_cast<int>(std::ceil(mScreenScale)));
    return igraphics::LoadBitmap(GetResourceLocator(), fileName ? fileName : "", nStates,
                                 framesAreHorizontal, target);
}

// --- Values ------------------------------------------------------------------------------

void IGraphics::ShowParameterValue(int paramIdx, double value, bool normalized)
{
    const IParam* param = mDelegate.GetParam(paramIdx);
    if (!param)
        return;
    if (!normalized)
        value = param->ToNormalized(value);
    value = Clamp01(value);
    // Runs through the whole list, because several controls can show the same slot.
    for (auto& control : mControls) {
        if (control->GetParamIdx() == paramIdx)
            control->SetValueFromDelegate(value);
    }
}

void IGraphics::OnUIOpen()
{
    const int n = mDelegate.NParams();
    for (int i = 0; i < n; ++i) {
        double dropped = 0.0;
        // Empties the slot of waiting values; one left behind would be shown by the next OnTimer
        // over the current value set below.
        while (mDelegate.TakePublishedValue(i, dropped)) {
        }
        if (const IParam* param = mDelegate.GetParam(i))
            ShowParameterValue(i, param->GetNormalized(), true);
    }
}

void IGraphics::UpdatePeers(IControl* caller, double value)
{
    // The caller must not be null. The value is passed on as it is, without the normalizing and
    // clamping of ShowParameterValue.
    for (auto& control : mControls) {
        if (control.get() != caller && control->GetParamIdx() == caller->GetParamIdx())
            control->SetValueFromDelegate(value);
    }
}

void IGraphics::ShowBubbleControl(IControl* caller, float x, float y, const std::string& text,
                                  const IRECT& minimumContentBounds)
{
    if (mBubble)
        mBubble->ShowBubble(caller, x, y, text, minimumContentBounds);
}

// --- Mouse -------------------------------------------------------------------------------

IControl* IGraphics::GetMouseControl(float x, float y) const
{
    if (mCornerResizer && mCornerResizer->GetRECT().Contains(x, y))
        return mCornerResizer.get();
    // Goes backwards through the drawing order, so where controls overlap the one drawn on top is
    // hit.
    for (auto it = mControls.rbegin(); it != mControls.rend(); ++it) {
        if ((*it)->GetRECT().Contains(x, y))
            return it->get();
    }
    return nullptr;
}

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod)
{
    if (mod.R) {
        // Closes an open gesture with the host before its menu appears.
        ReleaseMouseCapture();
        IControl* control = GetMouseControl(x, y);
        // The host gets window points: x of 100 editor units at draw scale 1.5 is passed as 150.
        if (control && control != mCornerResizer.get() && control->GetParam())
            mDelegate.PopupHostContextMenuForParam(control->GetParamIdx(), x * mDrawScale,
                                                   y * mDrawScale);
        return;
    }
    // A press while a drag goes on: the drag's release went elsewhere. The drag ends here,
    // so no control stays held after this press's own release.
    if (mResizing && mCornerResizer)
        mCornerResizer->OnMouseUp(x, y, mod);
    if (mCapture)
        ReleaseMouseCapture();
    IControl* control = GetMouseControl(x, y);
    if (!control)
        return;
    // The resizer is never put in mCapture and has no host gesture; mResizing marks its drag
    // instead.
    if (control == mCornerResizer.get()) {
        control->OnMouseDown(x, y, mod);
        return;
    }
    mCapture = control;
    // Begin goes out before the control sees the press, so a value that the press changes at once
    // already lies inside the gesture.
    if (control->GetParam())
        mDelegate.BeginInformHostOfParamChangeFromUI(control->GetParamIdx());
    control->OnMouseDown(x, y, mod);
}

void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod)
{
    if (mod.R)
        return;
    if (mResizing) {
        mCornerResizer->OnMouseUp(x, y, mod);
        return;
    }
    IControl* control = mCapture;
    if (!control)
        return;
    // Cleared before the control is called, so a ReleaseMouseCapture from within its handler finds
    // nothing held and the end call is not sent twice.
    mCapture = nullptr;
    control->OnMouseUp(x, y, mod);
    UnlockPointer();
    if (control->GetParam())
        mDelegate.EndInformHostOfParamChangeFromUI(control->GetParamIdx());
}

void IGraphics::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod)
{
    // No hit test here: the held control keeps getting the drag after the pointer has left its
    // rectangle.
    if (mResizing)
        mCornerResizer->OnMouseDrag(x, y, dX, dY, mod);
    else if (mCapture)
        mCapture->OnMouseDrag(x, y, dX, dY, mod);
}

void IGraphics::OnMouseDblClick(float x, float y, const IMouseMod& mod)
{
    IControl* control = GetMouseControl(x, y);
    if (control && control->GetMouseDblAsSingleClick()) {
        OnMouseDown(x, y, mod);
    } else if (control) {
        control->OnMouseDblClick(x, y, mod);
    }
    // A control captured by the press above, or still held from an earlier one, gets OnCaptureLost
    // and its end call here. The button's later release then finds mCapture null.
    ReleaseMouseCapture();
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float d)
{
    IControl* control = GetMouseControl(x, y);
    if (control && control != mCornerResizer.get())
        control->OnMouseWheel(x, y, mod, d);
}

void IGraphics::OnMouseOver(float x, float y, const IMouseMod& mod)
{
    // Hover stays as it was during a drag, so controls passed on the way do not light up.
    if (!mMouseOverEnabled || mCapture || mResizing)
        return;
    IControl* control = GetMouseControl(x, y);
    if (control && control->GetIgnoreMouseOver())
        control = nullptr;
    // The old control is told of the exit before the new one is entered. OnMouseOver below is
    // repeated for each move, not just on entry.
    if (control != mMouseOver) {
        if (mMouseOver)
            mMouseOver->OnMouseOut();
        mMouseOver = control;
    }
    if (control)
        control->OnMouseOver(x, y, mod);
}

void IGraphics::OnMouseOut()
{
    if (mMouseOver)
        mMouseOver->OnMouseOut();
    mMouseOver = nullptr;
}

void IGraphics::ReleaseMouseCapture()
{
    IControl* control = mCapture;
    // Cleared first, so a nested call from OnCaptureLost cannot send the end call a second time.
    mCapture = nullptr;
    if (control) {
        control->OnCaptureLost();
        if (control->GetParam())
            mDelegate.EndInformHostOfParamChangeFromUI(control->GetParamIdx());
    }
    // Runs even when nothing was captured.
    UnlockPointer();
}

void IGraphics::LockPointer()
{
    if (mPlatform)
        mPlatform->LockPointer();
}

void IGraphics::UnlockPointer()
{
    if (mPlatform)
        mPlatform->UnlockPointer();
}

ECursor IGraphics::SetMouseCursor(ECursor cursor)
{
    const ECursor previous = mCursor;
    mCursor = cursor;
    if (mPlatform && cursor != previous)
        mPlatform->SetCursor(cursor);
    return previous;
}

void IGraphics::EndResizeDrag()
{
    mResizing = false;
    // During the drag Resize calls OnResize but not OnRescale; that follows once, here, at the
    // final scale.
    RescaleAll();
}

// --- Drawing -----------------------------------------------------------------------------

bool IGraphics::OnTimer()
{
    // When nothing was published, n is 0 and the slots are not scanned at all.
    const int n = mDelegate.TakeAnyPublished() ? mDelegate.NParams() : 0;
    for (int i = 0; i < n; ++i) {
        double value = 0.0;
        if (mDelegate.TakePublishedValue(i, value))
            ShowParameterValue(i, value, true);
    }
    // Ticks before Draw, so what the bubble changes is shown in this same redraw.
    if (mBubble)
        mBubble->OnTick(Now());
    return Draw();
}

PixelRect IGraphics::ToPixels(const IRECT& area) const
{
    if (area.Empty())
        return {};
    const double s = GetTotalScale();
    // At total scale 1.5, an area from 10 to 21 covers 15 to 31.5 and becomes 14 to 33, 19 pixels
    // wide. An area wholly outside the surface ends with its edges crossed and gives an empty
    // rectangle.
    const int l = std::max(0, static_cast<int>(std::floor(area.L * s)) - 1);
    const int t = std::max(0, static_cast<int>(std::floor(area.T * s)) - 1);
    const int r = std::min(mPixelWidth, static_cast<int>(std::ceil(area.R * s)) + 1);
    const int b = std::min(mPixelHeight, static_cast<int>(std::ceil(area.B * s)) + 1);
    if (r <= l || b <= t)
        return {};
    return {l, t, r - l, b - t};
}

void IGraphics::SetDirty(const IRECT& area)
{
    mDirty.Add(ToPixels(area));
}

void IGraphics::SetAllDirty()
{
    // One full rectangle replaces the smaller ones, so Draw does not paint the same pixels several
    // times.
    mDirty.Clear();
    mDirty.Add({0, 0, mPixelWidth, mPixelHeight});
}

void IGraphics::DrawControl(IControl* control, const PixelRect& clip)
{
    // Uses the same widened pixel area as SetDirty. A control that overlaps two dirty rectangles
    // is drawn, and counted, once for each.
    if (!Overlap(ToPixels(control->GetDrawArea()), clip))
        return;
    // Keeps a control's changes to clip, transform or operator from reaching the next one.
    cairo_save(mContext);
    control->Draw(*this);
    cairo_restore(mContext);
    ++mDrawCount;
}

bool IGraphics::Draw()
{
    // Cleared before the early return, so GetUpdatedRects is empty after a tick that drew nothing.
    mUpdated.clear();
    if (mDirty.Empty())
        return false;
    cairo_t* cr = mContext;
    for (const PixelRect& r : mDirty.Rects()) {
        cairo_save(cr);
        cairo_rectangle(cr, r.x, r.y, r.w, r.h);
        cairo_clip(cr);
        // Replaces the old pixels with opaque black; without it, translucent parts of the controls
        // would build up over the previous drawing.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        for (auto& control : mControls)
            DrawControl(control.get(), r);
        if (mCornerResizer)
            DrawControl(mCornerResizer.get(), r);
        if (mBubble)
            DrawControl(mBubble.get(), r);
        cairo_restore(cr);
    }
    // Finishes pending drawing, which cairo requires before the surface's memory is read directly.
    cairo_surface_flush(mSurface);
    mDirty.MoveTo(mUpdated);
    return true;
}

bool IGraphics::WritePng(const std::string& path)
{
    // Leaves mUpdated covering the whole surface and nothing marked from before.
    SetAllDirty();
    Draw();
    return cairo_surface_write_to_png(mSurface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

void IGraphics::DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int frame, EBlend blend)
{
    APIBitmap* api = bitmap.GetAPIBitmap();
    if (!api || !bitmap.IsValid())
        return;
    const double s = GetTotalScale();
    // The frame is requested at its final pixel size, so it is painted without further scaling: 25
    // units at total scale 1.5 are 37.5, rounded to 38 pixels.
    const int w = static_cast<int>(std::lround(bitmap.FW() * s));
    const int h = static_cast<int>(std::lround(bitmap.FH() * s));
    cairo_surface_t* image =
        api->GetFrame(bitmap.N(), bitmap.GetFramesAreHorizontal(), frame, w, h);
    if (!image)
        return;
    // Whole pixel positions keep the image from being resampled and blurred. With L 10, width 40
    // and a frame 25 wide, the left edge is 17.5 units, or 26.25 pixels at 1.5, rounded to 26.
    const double x = std::lround((bounds.L + (bounds.W() - bitmap.FW()) * 0.5) * s);
    const double y = std::lround((bounds.T + (bounds.H() - bitmap.FH()) * 0.5) * s);
    cairo_set_operator(mContext, blend == EBlend::Add       ? CAIRO_OPERATOR_ADD
                                 : blend == EBlend::Clobber ? CAIRO_OPERATOR_SOURCE
                                                            : CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(mContext, image, x, y);
    cairo_rectangle(mContext, x, y, w, h);
    cairo_fill(mContext);
    // Back to normal blending for whatever the same control draws next.
    cairo_set_operator(mContext, CAIRO_OPERATOR_OVER);
}

IRECT IGraphics::MeasureText(const IText& style, const std::string& text)
{
    return mFonts.Measure(mContext, style, text);
}

void IGraphics::DrawText(const IText& style, const std::string& text, const IRECT& bounds)
{
    mFonts.Draw(mContext, style, text, bounds, GetTotalScale());
}

IGraphics* MakeGraphics(IGEditorDelegate& delegate, int width, int height, int fps, float scale)
{
    // A scale of 1.5 gives limits of 0.75 and 3. The caller owns the result.
    auto* graphics = new IGraphics(delegate, width, height, fps, scale, scale * 0.5f, scale * 2.f);
    const EditorConfig config = delegate.GetEditorConfig();
    graphics->SetBundleID(config.bundleID);
    graphics->SetSharedResourcesSubPath(config.sharedResourcesName);
    return graphics;
}

} // namespace iplug::igraphics
