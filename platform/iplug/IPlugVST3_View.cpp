// The editor's VST 3 view, the plug-in's side of its editor (context menu, size requests),
// and the editor picture.

#include "IPlugVST3_View.h"

#include "IPlugGuard.h"
#include "IPlugVST3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace iplug {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// std::clamp would hand NaN back unchanged, so both callers check that the scale is finite before
// they come here.
float ClampScreenScale(float scale)
{
    return std::clamp(scale, kMinScreenScale, kMaxScreenScale);
}

// Type names are C strings, so their text is compared and not their addresses. A null type counts
// as unsupported and never reaches strcmp.
bool IsX11Embedding(FIDString type)
{
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0;
}

// A draw scale of 0 is valid and means that the editor's own scale is kept (see PictureSize). A
// screen scale must be above 0. NaN and infinity are refused for both.
bool ValidPictureScales(float drawScale, float screenScale)
{
    return std::isfinite(drawScale) && drawScale >= 0.f && std::isfinite(screenScale) &&
           screenScale > 0.f;
}

} // namespace

// --- The plug-in's side -----------------------------------------------------------------

IPlugView* IPlugVST3::CreatePlugView()
{
    if (!HasUI() || !HasEditor())
        return nullptr;
    return new IPlugVST3View(*this);
}

EditorConfig IPlugVST3::GetEditorConfig() const
{
    const Config& config = GetConfig();
    return {config.plugMinWidth,  config.plugMaxWidth, config.plugMinHeight,
            config.plugMaxHeight, config.bundleID,     config.pluginName};
}

// Claims or clears the plug-in's single open-view slot. A second view is refused while another
// holds it, and the holder may claim it again. Null clears the slot whoever holds it, so Close
// passes null only when its own view made the claim.
bool IPlugVST3::SetOpenView(IPlugVST3View* view)
{
    if (view && mOpenView && mOpenView != view)
        return false;
    mOpenView = view;
    return true;
}

bool IPlugVST3::PopupHostContextMenuForParam(int paramIdx, float x, float y)
{
    // GetParam returns null for an index out of range, so this also checks paramIdx before it
    // becomes a ParamID.
    if (!mOpenView || !mComponentHandler || !GetParam(paramIdx))
        return false;
    auto* handler = queryInterfaceAs<IComponentHandler3>(mComponentHandler);
    if (!handler)
        return false;
    const ParamID id = static_cast<ParamID>(paramIdx);
    IContextMenu* menu = handler->createContextMenu(mOpenView, &id);
    handler->release();
    if (!menu)
        return false;
    // The editor gives the position in window points, but the host measures the view in pixels.
    const float scale = mOpenView->GetScreenScale();
    menu->popup(PointsToPixels(x, scale), PointsToPixels(y, scale));
    menu->release();
    return true;
}

void IPlugVST3::EditorResizeRequest(int width, int height)
{
    // An unchanged size ends here, so the host is not asked twice for the same one. A new size is
    // stored even without an open view, and before the request, which reads it back from the
    // plug-in.
    if (width == mViewWidth && height == mViewHeight)
        return;
    mViewWidth = width;
    mViewHeight = height;
    if (mOpenView)
        mOpenView->RequestViewSize();
}

EditorSize IPlugVST3::PictureSize(float drawScale) const
{
    EditorSize size =
        GetOpenEditor() ? GetOpenEditor()->GetEditorSize() : GetRememberedEditorSize();
    // A size counts only as a whole: 800 x 0 at scale 1 becomes 0 x 0 at scale 0. The caller's
    // draw scale is applied afterwards, so it survives this reset: with a draw scale of 2 the
    // result is 0 x 0 at scale 2.
    if (size.width == 0 || size.height == 0 || size.scale == 0.f)
        size = EditorSize{};
    if (drawScale > 0.f)
        size.scale = drawScale;
    return size;
}

tresult PLUGIN_API IPlugVST3::getEditorPictureSize(float drawScale, float screenScale, int32* width,
                                                   int32* height)
{
    if (!width || !height || !ValidPictureScales(drawScale, screenScale))
        return kInvalidArgument;
    // The null buffer asks for the measurements alone. They go into locals first, so the caller's
    // width and height stay untouched on failure.
    return CatchAll([&] {
        int w = 0;
        int h = 0;
        if (!DrawEditorPicture(PictureSize(drawScale), screenScale, w, h, nullptr, 0))
            return kResultFalse;
        *width = w;
        *height = h;
        return kResultOk;
    });
}

tresult PLUGIN_API IPlugVST3::drawEditorPicture(float drawScale, float screenScale, void* rgba,
                                                int32 width, int32 height, int32 rowBytes)
{
    // Each pixel takes 4 bytes, so a row must hold at least width * 4. The product is formed in 64
    // bits because a width of 600000000 needs 2400000000 bytes, more than an int32 can hold. A
    // negative rowBytes fails the same test.
    if (!rgba || width <= 0 || height <= 0 ||
        static_cast<int64_t>(rowBytes) < static_cast<int64_t>(width) * 4 ||
        !ValidPictureScales(drawScale, screenScale))
        return kInvalidArgument;
    if (!HasEditor())
        return kResultFalse;
    return CatchAll([&] {
        int w = width;
        int h = height;
        return DrawEditorPicture(PictureSize(drawScale), screenScale, w, h,
                                 static_cast<unsigned char*>(rgba), rowBytes)
                   ? kResultOk
                   : kInvalidArgument;
    });
}

tresult PLUGIN_API IPlugVST3::getLastEditorValue(uint32 paramId, double* normalized)
{
    // A host parameter with a negative paramIdx has no slot in the plug-in, so there is no
    // published value to look up.
    const HostParameter* host = FindHostParameter(paramId);
    if (!normalized || !host || host->paramIdx < 0)
        return kInvalidArgument;
    const double value = GetLastPublishedValue(host->paramIdx);
    // NaN marks a slot into which nothing was published yet. The output is left alone then.
    if (std::isnan(value))
        return kResultFalse;
    *normalized = value;
    return kResultOk;
}

// --- The view ---------------------------------------------------------------------------

IPlugVST3View::IPlugVST3View(IPlugVST3& plug) : mPlug(plug)
{
    // Keeps the plug-in alive as long as the view, since mPlug is a plain reference.
    mPlug.addRef();
}

IPlugVST3View::~IPlugVST3View()
{
    // Close still calls into the plug-in, so it has to run before the reference is given up.
    Close();
    mPlug.release();
}

tresult PLUGIN_API IPlugVST3View::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    // Both bases derive from FUnknown, so a request for FUnknown is answered through IPlugView,
    // which gives the object one stable identity. Each cast picks the pointer that belongs to the
    // requested interface. On failure the caller's pointer becomes null.
    void* found = nullptr;
    if (iidEqual(iid, FUnknown::iid) || iidEqual(iid, IPlugView::iid))
        found = static_cast<IPlugView*>(this);
    else if (iidEqual(iid, IPlugViewContentScaleSupport::iid))
        found = static_cast<IPlugViewContentScaleSupport*>(this);
    *obj = found;
    if (!found)
        return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API IPlugVST3View::addRef()
{
    return mRefCount.Add();
}

uint32 PLUGIN_API IPlugVST3View::release()
{
    // The count is kept in a local because no member may be read after the delete.
    const uint32 remaining = mRefCount.Release();
    if (remaining == 0)
        delete this;
    return remaining;
}

tresult PLUGIN_API IPlugVST3View::isPlatformTypeSupported(FIDString type)
{
    return IsX11Embedding(type) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API IPlugVST3View::attached(void* parent, FIDString type)
{
    // mAttaching refuses a nested call that arrives while the window is still being opened and
    // mWindow is not set yet.
    if (!parent || !IsX11Embedding(type) || mWindow || mAttaching)
        return kResultFalse;
    // Without the host's run loop the editor could neither draw nor hear from X. The frame
    // offers it; a few hosts offer it only through their application context.
    auto* runLoop = queryInterfaceAs<Linux::IRunLoop>(mFrame);
    if (!runLoop && mFrame)
        runLoop = queryInterfaceAs<Linux::IRunLoop>(mPlug.mHostContext);
    if (!runLoop)
        return kResultFalse;
    // The open-view slot is claimed before any window exists. On refusal the run loop is released
    // here, because mRunLoop is not set yet and Close would not release it.
    if (!mPlug.SetOpenView(this)) {
        runLoop->release();
        return kResultFalse;
    }
    // From here on a non-null mRunLoop means that this view holds both the run loop's reference
    // and the open-view slot. Close relies on that to give back both.
    mRunLoop = runLoop;
    mAttaching = true;
    const tresult result = CatchAll([&] {
        mWindow = mPlug.OpenEditorWindow(reinterpret_cast<std::uintptr_t>(parent), mRunLoop,
                                         mHostScale, mPlug.GetRememberedEditorSize());
        if (!mWindow)
            return kResultFalse;
        // Without a host factor the screen's own scale is stored in the plug-in, where
        // GetScreenScale finds it, also for views created later.
        if (!(mHostScale > 0.f))
            mPlug.mScreenScale = mWindow->GetScreenScale();
        mPlug.AttachEditor(&mWindow->GetEditor());
        return kResultOk;
    });
    mAttaching = false;
    if (result != kResultOk) {
        // The failure may have come before or after the window was made. Close undoes just what
        // was reached.
        Close();
        return kResultFalse;
    }
    // The size the editor opened at goes to the host at the first redraw tick, after attached
    // has returned; none when the host already has it.
    const ViewRect requested = RequestedRect();
    const ViewRect confirmed = ConfirmedRect();
    // For a configured size of 600 x 400 at scale 2 with nothing confirmed yet, the host has 1200
    // x 800. An editor that opened at 900 x 600 points wants 1800 x 1200, so a request is due.
    mSizeRequestDue = requested.getWidth() != confirmed.getWidth() ||
                      requested.getHeight() != confirmed.getHeight();
    // RequestViewSize clears mSizeRequestDue only when it really asks the frame. If it returns
    // early, the flag stays set and the hook reports that it is still due.
    mWindow->SetTickHook([this] {
        if (mSizeRequestDue)
            RequestViewSize();
        return mSizeRequestDue; // still due when the request had to wait
    });
    return kResultOk;
}

// Runs from removed, from a failed attached and from the destructor, so a repeated call must find
// nothing left to do. The editor is detached first because the plug-in reads its size at that
// moment. The window goes before the run loop it was opened with.
void IPlugVST3View::Close()
{
    if (mWindow) {
        mPlug.DetachEditor();
        mWindow.reset();
    }
    if (mRunLoop) {
        mPlug.SetOpenView(nullptr);
        mRunLoop->release();
        mRunLoop = nullptr;
    }
}

tresult PLUGIN_API IPlugVST3View::removed()
{
    Close();
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3View::onWheel(float)
{
    // The window takes the wheel from X itself.
    return kResultFalse;
}

tresult PLUGIN_API IPlugVST3View::onKeyDown(char16, int16, int16)
{
    // Reports the key as not handled, which leaves it to the host.
    return kResultFalse;
}

tresult PLUGIN_API IPlugVST3View::onKeyUp(char16, int16, int16)
{
    return kResultFalse;
}

float IPlugVST3View::GetScreenScale() const
{
    // The host's factor was clamped when it was stored; the screen's value is checked and clamped
    // here.
    if (mHostScale > 0.f)
        return mHostScale;
    const float screen = mPlug.mScreenScale;
    return std::isfinite(screen) && screen > 0.f ? ClampScreenScale(screen) : 1.f;
}

ViewRect IPlugVST3View::RequestedRect() const
{
    // At scale 1.5, a view of 501 x 333 points gives 751 x 499 pixels.
    const float scale = GetScreenScale();
    return ViewRect{0, 0, PointsToPixels(static_cast<float>(mPlug.GetViewWidth()), scale),
                    PointsToPixels(static_cast<float>(mPlug.GetViewHeight()), scale)};
}

ViewRect IPlugVST3View::ConfirmedRect() const
{
    const float scale = GetScreenScale();
    const auto pixels = [scale](int w, int h) {
        return ViewRect{0, 0, PointsToPixels(static_cast<float>(w), scale),
                        PointsToPixels(static_cast<float>(h), scale)};
    };
    const auto& confirmed = mPlug.mConfirmedView;
    if (!confirmed) {
        const Config& config = mPlug.GetConfig();
        return pixels(config.plugWidth, config.plugHeight);
    }
    // While a request is open the host still has the old size; at another screen scale than
    // the confirmed one, the same points.
    if (mResizePending || confirmed->scale == scale)
        return ViewRect{0, 0, confirmed->width, confirmed->height};
    // A size confirmed as 1200 x 800 pixels for 600 x 400 points at scale 2 is reported as 900 x
    // 600 once the scale is 1.5.
    return pixels(confirmed->pointsWidth, confirmed->pointsHeight);
}

void IPlugVST3View::Confirm(const ViewRect& rect)
{
    // Kept in the plug-in, so the size outlasts this view. The points and the scale are stored
    // beside the pixels so that ConfirmedRect can convert them after a scale change.
    mPlug.mConfirmedView =
        IPlugVST3::ConfirmedView{rect.getWidth(), rect.getHeight(), mPlug.GetViewWidth(),
                                 mPlug.GetViewHeight(), GetScreenScale()};
}

tresult PLUGIN_API IPlugVST3View::getSize(ViewRect* size)
{
    if (!size)
        return kInvalidArgument;
    *size = ConfirmedRect();
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3View::onSize(ViewRect* newSize)
{
    if (!newSize)
        return kInvalidArgument;
    mHostSize = *newSize;
    // The host's answer to a request: it has the size now.
    if (mResizePending) {
        // Tells RequestViewSize, which is still waiting in resizeView, that the host's own
        // rectangle is already recorded. An onSize outside a request does not change the confirmed
        // size.
        mOnSizeDuringResize = true;
        Confirm(*newSize);
    }
    // The editor keeps its size and scale; its window fills what the host gives.
    if (mWindow && !mAttaching)
        mWindow->SetViewSize(newSize->getWidth(), newSize->getHeight());
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3View::onFocus(TBool)
{
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3View::setFrame(IPlugFrame* frame)
{
    // Null is accepted and stops further size requests. A run loop already taken stays in use
    // until Close.
    mFrame = frame;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3View::canResize()
{
    // The host is not to offer resizing by the user; size changes start from the editor and go out
    // through resizeView.
    return kResultFalse;
}

tresult PLUGIN_API IPlugVST3View::checkSizeConstraint(ViewRect* rect)
{
    if (!rect)
        return kInvalidArgument;
    const Config& config = mPlug.GetConfig();
    const float scale = GetScreenScale();
    const auto pixels = [scale](int points) {
        return PointsToPixels(static_cast<float>(points), scale);
    };
    // In 64 bits: a host's rectangle may span more than 32-bit coordinates can, and the
    // size must still end within them.
    constexpr int64_t kLast = std::numeric_limits<int32>::max();
    // The width is limited by the configured maximum and by the room left of the largest
    // coordinate: a left edge at 2147483000 leaves 647 pixels.
    const int64_t maxWidth = std::min<int64_t>(pixels(config.plugMaxWidth), kLast - rect->left);
    const int64_t maxHeight = std::min<int64_t>(pixels(config.plugMaxHeight), kLast - rect->top);
    // std::clamp requires a lower bound no greater than the upper one, so a rectangle without room
    // for the minimum size is refused and left unchanged.
    if (maxWidth < pixels(config.plugMinWidth) || maxHeight < pixels(config.plugMinHeight))
        return kInvalidArgument;
    // Left and top stay put; only right and bottom move. With limits of 600 to 1800 pixels and
    // left at 100, a right edge of 5000 becomes 1900. An inverted rectangle with right at 50 has
    // width -50 and gets the minimum, so right becomes 700.
    const int64_t right = rect->left + std::clamp<int64_t>(int64_t{rect->right} - rect->left,
                                                           pixels(config.plugMinWidth), maxWidth);
    const int64_t bottom = rect->top + std::clamp<int64_t>(int64_t{rect->bottom} - rect->top,
                                                           pixels(config.plugMinHeight), maxHeight);
    rect->right = static_cast<int32>(right);
    rect->bottom = static_cast<int32>(bottom);
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3View::setContentScaleFactor(ScaleFactor factor)
{
    // Zero has to be refused because mHostScale uses it for "no factor given".
    if (!std::isfinite(factor) || !(factor > 0.f))
        return kInvalidArgument;
    const float before = mWindow ? GetScreenScale() : 0.f;
    mHostScale = ClampScreenScale(factor);
    // The clamped factor is compared, so two factors beyond the same limit cause no second rescale
    // or size request.
    if (mWindow && !mAttaching && mHostScale != before) {
        mWindow->SetScreenScale(mHostScale);
        // The view keeps its size in points; in pixels it changed.
        RequestViewSize();
    }
    return kResultOk;
}

void IPlugVST3View::RequestViewSize()
{
    // Hosts may hang or refuse a request made inside attached or onSize, or with no frame.
    if (!mFrame || !mWindow || mAttaching || mResizePending)
        return;
    // The host gets a pointer to this local and may change it, so the size is computed afresh when
    // it is confirmed below.
    ViewRect rect = RequestedRect();
    mSizeRequestDue = false;
    // Must be set before resizeView, since the host may call onSize or getSize from inside it:
    // onSize then confirms the size, and a nested request is turned away.
    mResizePending = true;
    mOnSizeDuringResize = false;
    const tresult result = mFrame->resizeView(this, &rect);
    mResizePending = false;
    // A host that grants the size without telling (no onSize) has it all the same; the
    // editor's window already has it.
    if (result == kResultTrue && !mOnSizeDuringResize)
        Confirm(RequestedRect());
}

} // namespace iplug
