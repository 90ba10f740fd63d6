/*
 * Runs the editor on one cairo image surface: input and host values change controls, controls mark
 * areas dirty, and a timer tick repaints those areas. Positions and areas arrive in editor units.
 * Draw scale turns them into window points and screen scale turns points into pixels, so a change
 * to either rebuilds the surface and marks it all dirty. Mouse handling centres on the captured
 * control, whose capture is bracketed by begin and end messages to the host when it has a
 * parameter. Images and fonts are found through a locator that is built on first use.
 */
#include "IGraphics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace iplug::igraphics {

namespace {

// Above this count the dirty list collapses into one bounding rectangle, which bounds the number
// of passes over the controls in Draw.
constexpr size_t kMaxDirtyRects = 16;

// The steady clock cannot jump when the system time is set, so differences between two readings
// stay valid. It is the default for mClock until SetClock replaces it.
double SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Shared edges count as touching: {0,0,10,10} and {10,0,5,5} touch here but do not overlap in
// Overlap. Merging neighbours this way saves a second pass over the controls.
bool Touch(const PixelRect& a, const PixelRect& b)
{
    return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

PixelRect Union(const PixelRect& a, const PixelRect& b)
{
    const int l = std::min(a.x, b.x);
    const int t = std::min(a.y, b.y);
    const int r = std::max(a.x + a.w, b.x + b.w);
    const int bt = std::max(a.y + a.h, b.y + b.h);
    return {l, t, r - l, bt - t};
}

// Strict comparisons, because a control that merely borders the clip has no pixel to paint in it.
bool Overlap(const PixelRect& a, const PixelRect& b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Resolutions to try for a target: the target, then 3 if it is below 3, then downwards.
std::vector<int> ResolutionOrder(int target)
{
    // Target 1 gives 1, 3, 2; target 2 gives 2, 3, 1; target 4 gives 4, 3, 2, 1. Trying 3 early
    // prefers shrinking a large image to enlarging a small one.
    std::vector<int> order{target};
    if (target < 3)
        order.push_back(3);
    for (int r = std::max(target, 3); r >= 1; --r) {
        if (std::find(order.begin(), order.end(), r) == order.end())
            order.push_back(r);
    }
    return order;
}

std::string Lowered(std::string s)
{
    // The cast to unsigned char is required: std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

void SetSourceColor(cairo_t* cr, const IColor& c)
{
    cairo_set_source_rgba(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0);
}

// The scale limits are put in order here because std::clamp in Resize requires low <= high. The
// starting scale itself is taken as given, without clamping.
IGraphics::IGraphics(IGEditorDelegate& delegate, int width, int height, int fps, float scale,
                     float minScale, float maxScale)
    : mDelegate(delegate), mConfig(delegate.GetEditorConfig()), mDefaultWidth(width),
      mDefaultHeight(height), mWidth(width), mHeight(height), mFPS(fps), mDrawScale(scale),
      mMinScale(std::min(minScale, maxScale)), mMaxScale(std::max(minScale, maxScale)),
      mClock(SteadyMilliseconds)
{
    ResizeSurface();
}

IGraphics::~IGraphics()
{
    ReleaseMouseCapture();
    if (mPlatform) {
        mPlatform->DetachGraphics();
        mPlatform = nullptr;
    }
    // The context holds its own reference to the surface, so the pixels are freed no earlier than
    // when both have been released.
    if (mContext)
        cairo_destroy(mContext);
    if (mSurface)
        cairo_surface_destroy(mSurface);
}

// The cast drops the fraction: width 801 at draw scale 0.5 gives 400 points, not 401. The surface
// size is derived from this whole number, so window and surface agree.
int IGraphics::WindowWidth() const
{
    return static_cast<int>(static_cast<float>(mWidth) * mDrawScale);
}

int IGraphics::WindowHeight() const
{
    return static_cast<int>(static_cast<float>(mHeight) * mDrawScale);
}

// Replaces surface and context together, so a pointer from GetSurface or GetContext must not be
// kept across a size or scale change. The minimum of one pixel keeps the surface usable at tiny
// sizes.
void IGraphics::ResizeSurface()
{
    mPixelWidth =
        std::max(1, iplug::PointsToPixels(static_cast<float>(WindowWidth()), mScreenScale));
    mPixelHeight =
        std::max(1, iplug::PointsToPixels(static_cast<float>(WindowHeight()), mScreenScale));
    if (mContext)
        cairo_destroy(mContext);
    if (mSurface)
        cairo_surface_destroy(mSurface);
    mSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, mPixelWidth, mPixelHeight);
    mContext = cairo_create(mSurface);
    // Old rectangles refer to the previous pixel grid and the new surface starts blank, so
    // everything has to be painted again. The platform is told last, when the new surface already
    // exists.
    mDirty.clear();
    SetAllDirty();
    if (mPlatform)
        mPlatform->SurfaceResized(mPixelWidth, mPixelHeight);
}

void IGraphics::Resize(int width, int height, float scale, bool sizeRequest)
{
    // Limits apply only when both maxima are positive; a zero maximum leaves the size
    // unrestricted.
    const bool limited = mConfig.maxWidth > 0 && mConfig.maxHeight > 0;
    if (limited && (width < mConfig.minWidth || width > mConfig.maxWidth ||
                    height < mConfig.minHeight || height > mConfig.maxHeight)) {
        width = std::clamp(width, mConfig.minWidth, mConfig.maxWidth);
        height = std::clamp(height, mConfig.minHeight, mConfig.maxHeight);
    }
    // std::clamp would pass a NaN through, so a non-finite scale drops the whole request,
    // including its width and height.
    if (!std::isfinite(scale))
        return;
    scale = std::clamp(scale, mMinScale, mMaxScale);
    // Compared after clamping, so a drag that continues beyond a limit costs no further surface
    // rebuilds or host requests.
    if (width == mWidth && height == mHeight && scale == mDrawScale)
        return;

    // Must come before mDrawScale changes: showing a hidden cursor again converts the mouse-down
    // point with the current scale, and that point was recorded under the old one.
    ReleaseMouseCapture();
    mWidth = width;
    mHeight = height;
    mDrawScale = scale;
    // Controls see the new size and scale here, but the surface still has its old pixel size until
    // ResizeSurface runs. Areas they mark now are replaced by the full repaint it requests.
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
    // The negated comparison also rejects NaN, as does the finite check; zero and negative scales
    // leave the editor as it was.
    if (!std::isfinite(scale) || !(scale > 0.f))
        return;
    mScreenScale = std::clamp(scale, kMinScreenScale, kMaxScreenScale);
    // The request carries window points, which depend on the draw scale but not on the screen
    // scale just set.
    if (sizeRequest)
        mDelegate.EditorResizeRequest(WindowWidth(), WindowHeight());
    ResizeSurface();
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

void IGraphics::AttachCornerResizer(EUIResizerMode mode, bool layoutOnResize, const IColor& color,
                                    const IColor& mouseOverColor, const IColor& dragColor,
                                    float size)
{
    mResizerMode = mode;
    mLayoutOnResize = layoutOnResize;
    mCornerResizer =
        std::make_unique<ICornerResizerControl>(size, color, mouseOverColor, dragColor);
    mCornerResizer->SetGraphics(this);
    mCornerResizer->OnResize();
}

void IGraphics::AttachBackground(const char* fileName)
{
    auto control = std::make_unique<IBitmapControl>(0.f, 0.f, LoadBitmap(fileName, 1, false));
    control->SetGraphics(this);
    control->SetIgnoreMouseOver(true);
    // The front of the list is drawn first and searched last for the mouse, so the background lies
    // beneath every other control. Inserting there moves the index of each control already
    // attached up by one, which matters to callers of GetControl.
    mControls.insert(mControls.begin(), std::move(control));
    SetAllDirty();
}

void IGraphics::AttachBubbleControl(const IText& text)
{
    mBubble = std::make_unique<IBubbleControl>(text);
    mBubble->SetGraphics(this);
    mBubble->OnResize();
}

// Takes ownership of a heap-allocated control, which must be attached once only, since a second
// owner would delete it again. The returned pointer survives growth of the list because the list
// holds pointers, not the controls themselves. Null is passed back without being added.
IControl* IGraphics::AttachControl(IControl* control, int tag, const char* group)
{
    if (!control)
        return nullptr;
    control->SetGraphics(this);
    control->SetTag(tag);
    control->SetGroup(group);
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
    // The locator was built from the old name, so it is dropped and rebuilt on the next request.
    // This also discards one given to SetResourceLocator, so a custom locator has to be set
    // afterwards.
    mLocator.reset();
}

void IGraphics::SetResourceLocator(const ResourceLocator& locator)
{
    mLocator = std::make_unique<ResourceLocator>(locator);
}

// The reference is valid until either setter replaces the locator.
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
    const std::string path = GetResourceLocator().Locate(fileName, "ttf");
    std::shared_ptr<Font> font = path.empty() ? nullptr : LoadFontFile(path);
    if (!font)
        return false;
    // Loading under an ID already in use replaces that font; a failed load leaves the earlier one
    // in place.
    mFonts[fontID] = std::move(font);
    return true;
}

// The face is borrowed from the map entry; callers must not destroy it.
cairo_font_face_t* IGraphics::FindFont(const std::string& id) const
{
    const auto it = mFonts.find(id);
    return it == mFonts.end() ? nullptr : it->second->Face();
}

IBitmap IGraphics::LoadBitmap(const char* fileName, int nStates, bool framesAreHorizontal,
                              int targetScale)
{
    const std::string name = fileName ? fileName : "";
    // With no explicit target the screen scale is rounded up, so 1.25 asks for the 2x image, which
    // is then shrunk rather than enlarged.
    const int target =
        targetScale > 0 ? targetScale : std::max(1, static_cast<int>(std::ceil(mScreenScale)));
    if (auto hit = BitmapCache::Find(name, target))
        return IBitmap(hit, nStates, framesAreHorizontal, name);

    const std::string ext = FileExtension(name);
    const std::string lowered = Lowered(ext);
    const bool decodable = lowered.find("png") != std::string::npos ||
                           lowered.find("jpg") != std::string::npos ||
                           lowered.find("jpeg") != std::string::npos;
    // Names without a supported extension yield an empty bitmap before any file search. A cached
    // image has already been returned above, whatever its extension.
    if (name.empty() || !decodable)
        return IBitmap(nullptr, nStates, framesAreHorizontal, name);

    const std::string base = FileBaseName(name);
    const std::string dotExt = ext.empty() ? "" : "." + ext;
    const ResourceLocator& locator = GetResourceLocator();
    for (int resolution : ResolutionOrder(target)) {
        std::string candidate = name;
        if (resolution > 1) {
            char buf[32];
            std::snprintf(buf, sizeof(buf), "@%dx", resolution);
            candidate = base + buf + dotExt;
        }
        const std::string path = locator.Locate(candidate, ext);
        if (path.empty())
            continue;
        // The cache is keyed by the plain name and the resolution actually found. If only the 1x
        // file exists, a target of 2 misses the first lookup on every call, but this one finds the
        // 1x entry and avoids decoding again.
        if (auto hit = BitmapCache::Find(name, resolution))
            return IBitmap(hit, nStates, framesAreHorizontal, name);
        DecodedImage image = DecodeImageFile(path);
        BitmapCache::NoteDecode();
        if (image.Empty())
            continue; // an undecodable file: try the next resolution
        auto bitmap = std::make_shared<APIBitmap>(std::move(image), resolution);
        BitmapCache::Add(name, resolution, bitmap);
        return IBitmap(bitmap, nStates, framesAreHorizontal, name);
    }
    return IBitmap(nullptr, nStates, framesAreHorizontal, name);
}

// --- Values ------------------------------------------------------------------------------

void IGraphics::SendParameterValueFromDelegate(int paramIdx, double value, bool normalized)
{
    const IParam* param = mDelegate.GetParam(paramIdx);
    if (!param)
        return;
    if (!normalized)
        value = param->ToNormalized(value);
    // NaN needs its own test because std::clamp would return it unchanged. Every control on the
    // slot then gets the same value within 0 to 1.
    value = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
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
        // Drains the slot before the current value is shown; a leftover would otherwise be applied
        // by the next OnTimer and put an outdated value on screen.
        while (mDelegate.TakeDelegateValue(i, dropped)) {
        }
        if (const IParam* param = mDelegate.GetParam(i))
            SendParameterValueFromDelegate(i, param->GetNormalized(), true);
    }
}

// The caller is skipped because it already shows the value it has just set. The value is passed on
// unclamped, so it must already be normalized.
void IGraphics::UpdatePeers(IControl* caller, double value)
{
    for (auto& control : mControls) {
        if (control.get() != caller && control->GetParamIdx() == caller->GetParamIdx())
            control->SetValueFromDelegate(value);
    }
}

void IGraphics::ShowBubbleControl(IControl* caller, float x, float y, const std::string& text,
                                  EDirection direction, const IRECT& minimumContentBounds)
{
    if (mBubble)
        mBubble->ShowBubble(caller, x, y, text, direction, minimumContentBounds);
}

// --- Mouse -------------------------------------------------------------------------------

IControl* IGraphics::GetMouseControl(float x, float y) const
{
    if (mCornerResizer && mCornerResizer->GetRECT().Contains(x, y))
        return mCornerResizer.get();
    // Searched in reverse drawing order, so the control painted on top wins. The bubble is not
    // searched, and a click on it reaches whatever lies beneath.
    for (auto it = mControls.rbegin(); it != mControls.rend(); ++it) {
        if ((*it)->GetRECT().Contains(x, y))
            return it->get();
    }
    return nullptr;
}

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod)
{
    // A right click ends any drag first, so the host has received the end of that gesture before
    // its menu opens. The menu position is in window points, hence the draw scale without the
    // screen scale.
    if (mod.R) {
        ReleaseMouseCapture();
        IControl* control = GetMouseControl(x, y);
        if (control && control != mCornerResizer.get() && control->GetParam())
            mDelegate.PopupHostContextMenuForParam(control->GetParamIdx(), x * mDrawScale,
                                                   y * mDrawScale);
        return;
    }
    // A capture can remain when its button release did not arrive. Ending it here keeps begin and
    // end messages paired.
    if (mCapture)
        ReleaseMouseCapture();
    // Stored before the control's handler runs, since a handler that hides the cursor relies on
    // this point for where it reappears.
    mMouseDownX = x;
    mMouseDownY = y;
    IControl* control = GetMouseControl(x, y);
    if (!control)
        return;
    // The resizer is not captured and sends no parameter gesture; its drags are routed by
    // mResizing instead.
    if (control == mCornerResizer.get()) {
        control->OnMouseDown(x, y, mod);
        return;
    }
    mCapture = control;
    // Sent before the control's handler, so a value changed by the press itself already falls
    // inside the host's gesture.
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
    // Cleared before the handler, so a ReleaseMouseCapture reached from inside it finds no capture
    // and cannot send a second end message. The end message follows the handler, which keeps a
    // final value change inside the gesture.
    mCapture = nullptr;
    control->OnMouseUp(x, y, mod);
    if (mCursorHidden)
        HideMouseCursor(false);
    if (control->GetParam())
        mDelegate.EndInformHostOfParamChangeFromUI(control->GetParamIdx());
}

void IGraphics::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod)
{
    if (mResizing)
        mCornerResizer->OnMouseDrag(x, y, dX, dY, mod);
    else if (mCapture)
        mCapture->OnMouseDrag(x, y, dX, dY, mod);
}

void IGraphics::OnMouseDblClick(float x, float y, const IMouseMod& mod)
{
    IControl* control = GetMouseControl(x, y);
    if (control && control->GetMouseDblAsSingleClick()) {
        // The press opens a capture and the release below closes it at once, so the control gets
        // OnCaptureLost instead of OnMouseUp. A later button release finds no capture and does
        // nothing.
        OnMouseDown(x, y, mod);
    } else if (control) {
        mMouseDownX = x;
        mMouseDownY = y;
        control->OnMouseDblClick(x, y, mod);
    }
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
    // While a drag is in progress the hover state is frozen, so the control under the pointer at
    // its start gets no OnMouseOut until the drag is over.
    if (!mMouseOverEnabled || mCapture || mResizing)
        return;
    IControl* control = GetMouseControl(x, y);
    // A control that ignores hovering counts as empty space, so moving onto it still sends
    // OnMouseOut to the one left behind.
    if (control && control->GetIgnoreMouseOver())
        control = nullptr;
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

// Ends a capture without a button release. The member is cleared before the callbacks so a nested
// call cannot end the gesture twice; with nothing captured, only a hidden cursor is restored.
void IGraphics::ReleaseMouseCapture()
{
    IControl* control = mCapture;
    mCapture = nullptr;
    if (control) {
        control->OnCaptureLost();
        if (control->GetParam())
            mDelegate.EndInformHostOfParamChangeFromUI(control->GetParamIdx());
    }
    if (mCursorHidden)
        HideMouseCursor(false);
}

void IGraphics::HideMouseCursor(bool hide)
{
    // Repeated requests stop here, so hide and show calls to the platform alternate. The state is
    // tracked even without a platform.
    if (hide == mCursorHidden)
        return;
    mCursorHidden = hide;
    if (!mPlatform)
        return;
    if (hide) {
        mPlatform->HideCursor();
    } else {
        // The platform receives pixels: a press at x 100 with draw scale 1.5 and screen scale 2
        // brings the cursor back at 300.
        const double scale = GetTotalScale();
        mPlatform->ShowCursor(static_cast<float>(mMouseDownX * scale),
                              static_cast<float>(mMouseDownY * scale));
    }
}

// Returns the previous shape so that a caller can put it back later; the platform is called only
// on a change.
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
    // Resize sends OnResize but not OnRescale, so during a drag controls are not asked to rescale
    // at each step. They are asked once here, at the final size.
    RescaleAll();
}

// --- Drawing -----------------------------------------------------------------------------

bool IGraphics::OnTimer()
{
    // Published values are applied and the bubble advanced before drawing, so what they mark dirty
    // appears in this same tick.
    const int n = mDelegate.NParams();
    for (int i = 0; i < n; ++i) {
        double value = 0.0;
        if (mDelegate.TakeDelegateValue(i, value))
            SendParameterValueFromDelegate(i, value, true);
    }
    if (mBubble)
        mBubble->OnTick(Now());
    return Draw();
}

PixelRect IGraphics::ToPixels(const IRECT& area) const
{
    if (area.Empty())
        return {};
    const double s = GetTotalScale();
    // One extra pixel on each side covers edges that rounding moves outward. At total scale 1.5 an
    // area from 10 to 20 covers pixels 15 to 30 and is marked from 14 to 31. Areas wholly off the
    // surface come out empty.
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
    AddDirtyPixels(ToPixels(area));
}

void IGraphics::SetAllDirty()
{
    mDirty.clear();
    AddDirtyPixels({0, 0, mPixelWidth, mPixelHeight});
}

void IGraphics::AddDirtyPixels(PixelRect r)
{
    if (r.w <= 0 || r.h <= 0)
        return;
    // The search restarts after each merge, because erasing invalidates the iterator and the
    // larger rectangle may now touch one that was passed before. Each merge removes an entry, so
    // the loop ends, and no two rectangles left in the list touch.
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = mDirty.begin(); it != mDirty.end(); ++it) {
            if (Touch(*it, r)) {
                r = Union(*it, r);
                mDirty.erase(it);
                merged = true;
                break;
            }
        }
    }
    mDirty.push_back(r);
    if (mDirty.size() > kMaxDirtyRects) {
        PixelRect all = mDirty.front();
        for (const PixelRect& d : mDirty)
            all = Union(all, d);
        mDirty.assign(1, all);
    }
}

void IGraphics::DrawControl(IControl* control, const PixelRect& clip)
{
    // Tested in pixels against the current dirty rectangle. A control crossing two of them is
    // drawn twice, and counted twice in mDrawCount.
    if (!Overlap(ToPixels(control->GetDrawArea()), clip))
        return;
    // Save and restore keep a control's colour, clip or transform from reaching the next control.
    cairo_save(mContext);
    control->Draw(*this);
    cairo_restore(mContext);
    ++mDrawCount;
}

bool IGraphics::Draw()
{
    // Emptied even when there is nothing to draw, so GetUpdatedRects does not report areas from an
    // earlier tick.
    mUpdated.clear();
    if (mDirty.empty())
        return false;
    cairo_t* cr = mContext;
    // Controls must not mark areas dirty from their Draw, as that would alter the list being
    // walked here.
    for (const PixelRect& r : mDirty) {
        cairo_save(cr);
        cairo_rectangle(cr, r.x, r.y, r.w, r.h);
        cairo_clip(cr);
        // SOURCE replaces the old pixels with opaque black; painting translucent controls over the
        // previous picture would let their colours build up with each redraw.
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
    cairo_surface_flush(mSurface);
    // The drawn areas become the updated list, where the window can read them until the next Draw.
    mUpdated.swap(mDirty);
    mDirty.clear();
    return true;
}

bool IGraphics::WritePng(const std::string& path)
{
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
    // Size and position are whole pixels, so cairo need not interpolate between pixels. With
    // bounds from 10 to 60, a 40 unit wide frame and total scale 1.5, the width is 60 and x is
    // 22.5 rounded to 23.
    const int w = static_cast<int>(std::lround(bitmap.FW() * s));
    const int h = static_cast<int>(std::lround(bitmap.FH() * s));
    cairo_surface_t* image =
        api->GetFrame(bitmap.N(), bitmap.GetFramesAreHorizontal(), frame, w, h);
    if (!image)
        return;
    const double x = std::lround((bounds.L + (bounds.W() - bitmap.FW()) * 0.5) * s);
    const double y = std::lround((bounds.T + (bounds.H() - bitmap.FH()) * 0.5) * s);
    cairo_set_operator(mContext, blend == EBlend::Add       ? CAIRO_OPERATOR_ADD
                                 : blend == EBlend::Clobber ? CAIRO_OPERATOR_SOURCE
                                                            : CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(mContext, image, x, y);
    cairo_rectangle(mContext, x, y, w, h);
    cairo_fill(mContext);
    // Set back to normal blending so that later drawing by the same control does not inherit Add
    // or Clobber.
    cairo_set_operator(mContext, CAIRO_OPERATOR_OVER);
}

namespace {

void SetFont(cairo_t* cr, cairo_font_face_t* face, double size)
{
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, size);
    cairo_font_options_t* options = cairo_font_options_create();
    // Without hinting, glyph widths grow in proportion to the scale, so sizes from MeasureText,
    // taken at scale 1, also hold for DrawText at other scales.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

} // namespace

IRECT IGraphics::MeasureText(const IText& style, const std::string& text)
{
    cairo_font_face_t* face = FindFont(style.mFont);
    if (!face)
        return IRECT();
    cairo_save(mContext);
    // Drops any transform the caller has set, so the result is in editor units. The height comes
    // from the font, not the letters, and is therefore the same for every string, even an empty
    // one.
    cairo_identity_matrix(mContext);
    SetFont(mContext, face, style.mSize);
    cairo_text_extents_t te;
    cairo_font_extents_t fe;
    cairo_text_extents(mContext, text.c_str(), &te);
    cairo_font_extents(mContext, &fe);
    cairo_restore(mContext);
    return IRECT(0.f, 0.f, static_cast<float>(te.x_advance),
                 static_cast<float>(fe.ascent + fe.descent));
}

void IGraphics::DrawText(const IText& style, const std::string& text, const IRECT& bounds)
{
    cairo_font_face_t* face = FindFont(style.mFont);
    if (!face || text.empty())
        return;
    cairo_t* cr = mContext;
    cairo_save(cr);
    // After scaling, the font size, extents and bounds are all in editor units, and cairo still
    // draws the glyphs at full pixel resolution.
    cairo_scale(cr, GetTotalScale(), GetTotalScale());
    SetFont(cr, face, style.mSize);
    cairo_text_extents_t te;
    cairo_font_extents_t fe;
    cairo_text_extents(cr, text.c_str(), &te);
    cairo_font_extents(cr, &fe);
    double x = bounds.L;
    if (style.mAlign == EAlign::Center)
        x = bounds.MW() - te.x_advance * 0.5;
    else if (style.mAlign == EAlign::Far)
        x = bounds.R - te.x_advance;
    double y = bounds.T + fe.ascent;
    // y is the baseline. With ascent 12, descent 4 and a middle of 50 it is 54, so the text line
    // spans 42 to 58, evenly around 50.
    if (style.mVAlign == EVAlign::Middle)
        y = bounds.MH() + (fe.ascent - fe.descent) * 0.5;
    else if (style.mVAlign == EVAlign::Bottom)
        y = bounds.B - fe.descent;
    SetSourceColor(cr, style.mFGColor);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
    cairo_restore(cr);
}

// The caller owns the returned object. The delegate is kept by reference and must outlive it,
// since the destructor may still report the end of a gesture.
IGraphics* MakeGraphics(IGEditorDelegate& delegate, int width, int height, int fps, float scale)
{
    auto* graphics = new IGraphics(delegate, width, height, fps, scale, scale * 0.5f, scale * 2.f);
    const EditorConfig config = delegate.GetEditorConfig();
    graphics->SetBundleID(config.bundleID);
    graphics->SetSharedResourcesSubPath(config.sharedResourcesName);
    return graphics;
}

} // namespace iplug::igraphics
