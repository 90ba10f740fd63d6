// The editor's VST 3 view, the plug-in's side of its editor (context menu, size requests),
// and the editor picture.

#include "IPlugVST3_View.h"

#include "IPlugGuard.h"
#include "IPlugVST3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace iplug {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// A NaN would pass through std::clamp unchanged, so both callers test for a finite, positive value
// first.
float ClampScreenScale(float scale)
{
    return std::clamp(scale, kMinScreenScale, kMaxScreenScale);
}

bool IsX11Embedding(FIDString type)
{
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0;
}

// A drawScale of 0 is allowed and means "keep the editor's own scale", as PictureSize shows; a
// screenScale of 0 is refused.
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
    // The values are matched by position, so their order must follow the members of EditorConfig:
    // both widths, both heights, then the two names.
    return {config.plugMinWidth,  config.plugMaxWidth, config.plugMinHeight,
            config.plugMaxHeight, config.bundleID,     config.pluginName};
}

// Lets one view at a time own the editor. A second view is refused while another is open, the same
// view may claim again, and null gives the claim up whoever held it. That is why Close passes null
// only when its own claim had succeeded.
bool IPlugVST3::SetOpenView(IPlugVST3View* view)
{
    if (view && mOpenView && mOpenView != view)
        return false;
    mOpenView = view;
    return true;
}

bool IPlugVST3::PopupHostContextMenuForParam(int paramIdx, float x, float y)
{
    if (!mOpenView || !mComponentHandler || !GetParam(paramIdx))
        return false;
    // The query yields a reference of its own, which is released as soon as the menu exists; the
    // menu carries another, released after popup. The position arrives in points and leaves in
    // pixels: x = 100 at a scale of 1.5 becomes 150.
    auto* handler = queryInterfaceAs<IComponentHandler3>(mComponentHandler);
    if (!handler)
        return false;
    const ParamID id = static_cast<ParamID>(paramIdx);
    IContextMenu* menu = handler->createContextMenu(mOpenView, &id);
    handler->release();
    if (!menu)
        return false;
    const float scale = mOpenView->GetScreenScale();
    menu->popup(PointsToPixels(x, scale), PointsToPixels(y, scale));
    menu->release();
    return true;
}

void IPlugVST3::EditorResizeRequest(int width, int height)
{
    // Repeating the current size stops here, so the host is not asked to resize for nothing.
    if (width == mViewWidth && height == mViewHeight)
        return;
    // The size must be stored before the request, because RequestViewSize takes no arguments and
    // reads it back from the plug-in. Without an open view it is simply kept.
    mViewWidth = width;
    mViewHeight = height;
    if (mOpenView)
        mOpenView->RequestViewSize();
}

// Prefers the open editor's size over the remembered one. A zero in any field discards all three
// for the defaults, and this happens before drawScale is applied: a remembered 800 x 600 at scale
// 0 with drawScale 2 gives the default width and height at scale 2.
EditorSize IPlugVST3::PictureSize(float drawScale) const
{
    EditorSize size =
        GetOpenEditor() ? GetOpenEditor()->GetEditorSize() : GetRememberedEditorSize();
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
    return CatchAll([&] {
        int w = 0;
        int h = 0;
        // A null buffer asks for the dimensions only. The caller's width and height are written
        // only on success.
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
    // The product is taken in 64 bits because a width of 600,000,000 needs 2,400,000,000 bytes a
    // row, more than an int32 holds. The same test refuses a negative rowBytes.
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

// --- The view ---------------------------------------------------------------------------

IPlugVST3View::IPlugVST3View(IPlugVST3& plug) : mPlug(plug)
{
    // The view keeps the plug-in alive, since the host may release its other references first.
    mPlug.addRef();
}

IPlugVST3View::~IPlugVST3View()
{
    // Close calls into the plug-in, so it must run before the reference is dropped; that release
    // may be the last.
    Close();
    mPlug.release();
}

tresult PLUGIN_API IPlugVST3View::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    void* found = nullptr;
    // The two interfaces are separate bases with different addresses, so the cast must happen
    // before the pointer turns into void*. FUnknown goes through IPlugView, which gives the object
    // one identity.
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
    const uint32 remaining = mRefCount.Release();
    if (remaining == 0)
        delete this;
    return remaining;
}

tresult PLUGIN_API IPlugVST3View::isPlatformTypeSupported(FIDString type)
{
    return IsX11Embedding(type) ? kResultTrue : kResultFalse;
}

// Takes, in order, the run loop, the plug-in's single view claim and the window, and gives back
// what it took if a later step fails. A view that already has a window is refused.
tresult PLUGIN_API IPlugVST3View::attached(void* parent, FIDString type)
{
    if (!parent || !IsX11Embedding(type) || mWindow)
        return kResultFalse;
    // Without the host's run loop the editor could neither draw nor hear from X. The frame
    // offers it; a few hosts offer it only through their application context.
    auto* runLoop = queryInterfaceAs<Linux::IRunLoop>(mFrame);
    if (!runLoop && mFrame)
        runLoop = queryInterfaceAs<Linux::IRunLoop>(mPlug.mHostContext);
    if (!runLoop)
        return kResultFalse;
    if (!mPlug.SetOpenView(this)) {
        // mRunLoop is not set yet, so Close would not release this reference; it has to be done
        // here.
        runLoop->release();
        return kResultFalse;
    }
    // From here on Close can undo everything, because a set mRunLoop also marks that this view
    // holds the claim.
    mRunLoop = runLoop;
    const tresult result = CatchAll([&] {
        mWindow = mPlug.OpenEditorWindow(reinterpret_cast<std::uintptr_t>(parent), mRunLoop,
                                         GetScreenScale(), mPlug.GetRememberedEditorSize());
        if (!mWindow)
            return kResultFalse;
        mPlug.AttachEditor(&mWindow->GetEditor());
        return kResultOk;
    });
    if (result != kResultOk) {
        Close();
        return kResultFalse;
    }
    return kResultOk;
}

// Serves removal, destruction and a failed attach, and does nothing when repeated. The editor
// belongs to the window, so it is detached before the window goes; the window was given the run
// loop, so it goes before that is released.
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
    return kResultFalse;
}

tresult PLUGIN_API IPlugVST3View::onKeyUp(char16, int16, int16)
{
    return kResultFalse;
}

// The host's factor wins, then the system's, then 1. Zero means "not known yet" in both members,
// so the system is asked once per view and a useless answer, such as a NaN, is remembered as 1.
float IPlugVST3View::GetScreenScale()
{
    if (mHostScale > 0.f)
        return mHostScale;
    if (mSystemScale == 0.f) {
        const float scale = mPlug.GetSystemScreenScale();
        mSystemScale = std::isfinite(scale) && scale > 0.f ? ClampScreenScale(scale) : 1.f;
    }
    return mSystemScale;
}

tresult PLUGIN_API IPlugVST3View::getSize(ViewRect* size)
{
    if (!size)
        return kInvalidArgument;
    const float scale = GetScreenScale();
    *size = ViewRect{0, 0, PointsToPixels(static_cast<float>(mPlug.GetViewWidth()), scale),
                     PointsToPixels(static_cast<float>(mPlug.GetViewHeight()), scale)};
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3View::onSize(ViewRect* newSize)
{
    if (!newSize)
        return kInvalidArgument;
    // The host may not resize the editor; whatever size it gives is only noted.
    mHostSize = *newSize;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3View::onFocus(TBool)
{
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3View::setFrame(IPlugFrame* frame)
{
    // No reference is taken, so the pointer may be used only until the host sets another frame or
    // null.
    mFrame = frame;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3View::canResize()
{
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
    // The limits are in points and the rectangle in pixels: with a minimum width of 400 and a
    // scale of 2, a width of 500 becomes 800. std::clamp requires each configured minimum not to
    // exceed its maximum. The top left corner stays put.
    const int32 width = std::clamp<int32>(rect->getWidth(), pixels(config.plugMinWidth),
                                          pixels(config.plugMaxWidth));
    const int32 height = std::clamp<int32>(rect->getHeight(), pixels(config.plugMinHeight),
                                           pixels(config.plugMaxHeight));
    rect->right = rect->left + width;
    rect->bottom = rect->top + height;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3View::setContentScaleFactor(ScaleFactor factor)
{
    if (!std::isfinite(factor) || !(factor > 0.f))
        return kInvalidArgument;
    // The scale in effect is noted before mHostScale replaces it. If the system's scale was 2 and
    // the host now also says 2, nothing is resized. Without a window the factor is only stored,
    // and attached uses it later.
    const float before = mWindow ? GetScreenScale() : 0.f;
    mHostScale = ClampScreenScale(factor);
    if (mWindow && mHostScale != before) {
        mWindow->SetScreenScale(mHostScale);
        // The view keeps its size in points; in pixels it changed.
        RequestViewSize();
    }
    return kResultOk;
}

void IPlugVST3View::RequestViewSize()
{
    // Before setFrame there is nobody to ask; the host can still read the same rectangle through
    // getSize.
    if (!mFrame)
        return;
    const float scale = GetScreenScale();
    ViewRect rect{0, 0, PointsToPixels(static_cast<float>(mPlug.GetViewWidth()), scale),
                  PointsToPixels(static_cast<float>(mPlug.GetViewHeight()), scale)};
    mFrame->resizeView(this, &rect);
}

} // namespace iplug
