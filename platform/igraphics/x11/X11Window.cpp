#include "X11Window.h"

#include "IGraphics.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace iplug::igraphics {

using namespace Steinberg;

// The object the run loop calls: both an event handler and a timer handler. It lives as
// long as anyone holds a reference, and forgets its window when the window closes, so a
// call that comes during or after closing does nothing.
class X11Window::Handler : public Linux::IEventHandler, public Linux::ITimerHandler {
public:
    explicit Handler(X11Window* owner) : mOwner(owner) {}

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (!obj)
            return kInvalidArgument;
        if (iidEqual(iid, FUnknown::iid) || iidEqual(iid, Linux::IEventHandler::iid)) {
            *obj = static_cast<Linux::IEventHandler*>(this);
        } else if (iidEqual(iid, Linux::ITimerHandler::iid)) {
            *obj = static_cast<Linux::ITimerHandler*>(this);
        } else {
            *obj = nullptr;
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++mRefs; }
    uint32 PLUGIN_API release() override
    {
        const uint32 n = --mRefs;
        if (n == 0)
            delete this;
        return n;
    }

    void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override
    {
        addRef();
        if (mOwner)
            mOwner->OnDescriptor();
        release();
    }
    void PLUGIN_API onTimer() override
    {
        addRef();
        if (mOwner)
            mOwner->OnTimer();
        release();
    }

    void Forget() { mOwner = nullptr; }
    Linux::IEventHandler* AsEventHandler() { return this; }
    Linux::ITimerHandler* AsTimerHandler() { return this; }

private:
    virtual ~Handler() = default;

    X11Window* mOwner;
    std::atomic<uint32> mRefs{1};
};

float ScaleFromXResources(const char* resources)
{
    if (!resources)
        return 1.f;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    if (!db)
        return 1.f;
    char* type = nullptr;
    XrmValue value{};
    float scale = 1.f;
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        const double dpi = std::strtod(value.addr, nullptr);
        if (dpi > 0.0 && std::isfinite(dpi))
            scale = static_cast<float>(std::clamp(dpi / 96.0, double(IGraphics::kMinScreenScale),
                                                  double(IGraphics::kMaxScreenScale)));
    }
    XrmDestroyDatabase(db);
    return scale;
}

std::unique_ptr<X11Window> X11Window::Open(IGraphics& graphics, unsigned long parent,
                                           Linux::IRunLoop* runLoop, const char* displayName)
{
    if (!runLoop)
        return nullptr;
    Display* display = XOpenDisplay(displayName);
    if (!display)
        return nullptr;
    std::unique_ptr<X11Window> window(new X11Window(graphics, display, runLoop));
    if (!window->Create(parent))
        return nullptr;
    return window;
}

X11Window::X11Window(IGraphics& graphics, Display* display, Linux::IRunLoop* runLoop)
    : mGraphics(&graphics), mDisplay(display), mRunLoop(runLoop), mInput(graphics, *this),
      mHandler(new Handler(this))
{
    AdoptConnection(mDisplay, &mConnection);
}

bool X11Window::Create(unsigned long parent)
{
    XErrorScope scope;
    // Atoms first: asking for one is a round trip, which would send the window on its own.
    mXEmbedInfo = XInternAtom(mDisplay, "_XEMBED_INFO", False);
    mXEmbedMessage = XInternAtom(mDisplay, "_XEMBED", False);
    // The window takes the parent's visual, depth and colormap (CopyFromParent): a window of
    // another visual cannot live in it. Black in that visual is opaque where it has alpha.
    XWindowAttributes parentAttributes{};
    if (!XGetWindowAttributes(mDisplay, parent, &parentAttributes) || !parentAttributes.visual)
        return false;
    const Visual* visual = parentAttributes.visual;
    const unsigned long depthBits =
        parentAttributes.depth >= 32 ? 0xFFFFFFFFul : (1ul << parentAttributes.depth) - 1;
    XSetWindowAttributes attributes{};
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            LeaveWindowMask | StructureNotifyMask;
    attributes.background_pixel =
        depthBits & ~(visual->red_mask | visual->green_mask | visual->blue_mask);
    mWindow = XCreateWindow(mDisplay, parent, 0, 0, static_cast<unsigned>(mGraphics->PixelWidth()),
                            static_cast<unsigned>(mGraphics->PixelHeight()), 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &attributes);
    if (!mWindow)
        return false;

    // XEmbed: the information goes out with the window (hosts look for it when they see the
    // window created, and some refuse one that calls itself mapped already); the mapped flag
    // follows the first map. The window maps itself: not every host maps it.
    SetXEmbedInfo(false);
    mGC = XCreateGC(mDisplay, mWindow, 0, nullptr);
    XMapWindow(mDisplay, mWindow);
    XSync(mDisplay, False);
    // A parent that does not exist (or went away meanwhile) gives no window.
    if (mConnection.errors > 0 || mConnection.dead) {
        mWindowGone = true;
        return false;
    }

    mGraphics->SetPlatform(this);
    mEventsRegistered = mRunLoop->registerEventHandler(mHandler->AsEventHandler(),
                                                       ConnectionNumber(mDisplay)) == kResultOk;
    mTimerRegistered =
        mRunLoop->registerTimer(
            mHandler->AsTimerHandler(),
            static_cast<Linux::TimerInterval>(1000 / std::max(1, mGraphics->FPS()))) == kResultOk;
    return mEventsRegistered && mTimerRegistered;
}

X11Window::~X11Window()
{
    XErrorScope scope;
    if (mGraphics) {
        // While the editor and the window both stand: the host's gesture ends, and a hidden
        // cursor comes back where the press was.
        mInput.EndDrag();
        if (mGraphics->GetPlatform() == this)
            mGraphics->SetPlatform(nullptr);
        mGraphics = nullptr;
    }
    *mAlive = false;
    Stop();
    mHandler->Forget();
    mHandler->release();

    // A window destroyed under us takes nothing more; a lost connection sends nothing.
    const bool windowStands = !IsGone();
    if (windowStands && mInput.IsPinned())
        XFixesShowCursor(mDisplay, mWindow);
    DropImage();
    if (mResizeCursor)
        XFreeCursor(mDisplay, mResizeCursor);
    if (mGC)
        XFreeGC(mDisplay, mGC);
    if (mWindow && windowStands)
        XDestroyWindow(mDisplay, mWindow);
    XCloseDisplay(mDisplay);
    ForgetConnection(mDisplay);
}

void X11Window::Stop()
{
    if (mEventsRegistered)
        mRunLoop->unregisterEventHandler(mHandler->AsEventHandler());
    if (mTimerRegistered)
        mRunLoop->unregisterTimer(mHandler->AsTimerHandler());
    mEventsRegistered = false;
    mTimerRegistered = false;
}

void X11Window::StopIfGone()
{
    // A drawing request that named our window after it was destroyed tells the same as
    // DestroyNotify, which may still be on its way.
    if (mConnection.errors > 0 && mConnection.lastResource == mWindow &&
        (mConnection.lastError == BadWindow || mConnection.lastError == BadDrawable))
        mWindowGone = true;
    if (!IsGone() || !(mEventsRegistered || mTimerRegistered))
        return;
    // No release will come to a window that is gone: the drag ends where it started.
    if (mGraphics)
        mInput.EndDrag();
    Stop();
}

void X11Window::DetachGraphics()
{
    mGraphics = nullptr;
    Stop();
}

float X11Window::SystemScreenScale() const
{
    return ScaleFromXResources(XResourceManagerString(mDisplay));
}

void X11Window::OnDescriptor()
{
    if (EventsWaiting())
        OnEvents();
}

bool X11Window::EventsWaiting()
{
    // Some hosts call the descriptor handler far more often than anything arrives: on every
    // pass of their loop, or dozens of times a pass while the socket is merely writable. With
    // nothing queued, the socket is looked at once a millisecond at the most, by the handler
    // or the timer, whichever comes first; the next look reads what came between.
    if (EventsQueued())
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (now - mLastLook < std::chrono::milliseconds(1))
        return false;
    mLastLook = now;
    return ConnectionReadable();
}

void X11Window::OnEvents()
{
    XErrorScope scope;
    // A call out of here may close this window; stop touching it then.
    const std::shared_ptr<bool> alive = mAlive;
    while (*alive && Usable() && XPending(mDisplay) > 0) {
        XEvent event;
        XNextEvent(mDisplay, &event);
        DispatchEvent(&event);
    }
    if (!*alive)
        return;
    if (!mConnection.dead)
        XFlush(mDisplay);
    StopIfGone();
}

void X11Window::DispatchEvent(void* e)
{
    XEvent& event = *static_cast<XEvent*>(e);
    if (event.xany.window != mWindow)
        return;
    switch (event.type) {
    case Expose: {
        // Keep the picture current before showing it.
        if (mGraphics->Draw())
            PaintUpdated();
        const XExposeEvent& x = event.xexpose;
        Paint(x.x, x.y, x.width, x.height);
        break;
    }
    case ButtonPress: {
        const XButtonEvent& b = event.xbutton;
        mInput.OnButtonPress(b.button, b.x, b.y, b.state, static_cast<uint32_t>(b.time));
        break;
    }
    case ButtonRelease: {
        const XButtonEvent& b = event.xbutton;
        mInput.OnButtonRelease(b.button, b.x, b.y, b.state);
        break;
    }
    case MotionNotify: {
        // Only the latest position of a run of movements counts. Movements after a button
        // event stay behind it, and so do movements after one of our warps took effect.
        XEvent next;
        while (XPending(mDisplay) > 0 && XPeekEvent(mDisplay, &next) && next.type == MotionNotify &&
               next.xany.window == mWindow &&
               mInput.MayMerge(event.xmotion.serial, next.xmotion.serial))
            XNextEvent(mDisplay, &event);
        const XMotionEvent& m = event.xmotion;
        mInput.OnMotion(m.x, m.y, m.state, m.serial);
        break;
    }
    case LeaveNotify:
        mInput.OnLeave(event.xcrossing.mode == NotifyGrab);
        break;
    case DestroyNotify:
        // The host destroyed our parent (or us) before closing the editor.
        if (event.xdestroywindow.window == mWindow)
            mWindowGone = true;
        break;
    case MapNotify:
        if (!mXEmbedMapped)
            SetXEmbedInfo(true);
        break;
    case ClientMessage:
        // XEMBED_EMBEDDED_NOTIFY (0): the host has taken the window in.
        if (event.xclient.message_type == mXEmbedMessage && event.xclient.format == 32 &&
            event.xclient.data.l[1] == 0 && !mXEmbedMapped)
            SetXEmbedInfo(true);
        break;
    default:
        break;
    }
}

void X11Window::OnTimer()
{
    // Hosts call this 60 times a second: an idle tick reads the queue's length, polls the
    // socket and finds nothing to draw, without a call into Xlib. Whatever does call Xlib opens
    // its own error scope (the events, the painting below, a resize or the pointer's release).
    const std::shared_ptr<bool> alive = mAlive;
    // The timer takes the events too, as the event handler would: some hosts never call the
    // handler, and Xlib may have read events already that the socket no longer shows.
    if (EventsWaiting())
        OnEvents();
    if (!*alive || !Usable())
        return;
    if (mTickHook) {
        const bool again = mTickHook();
        if (!*alive || !Usable())
            return;
        if (!again)
            mTickHook = nullptr;
    }
    const bool drawn = mGraphics->OnTimer();
    if (!*alive)
        return;
    if (drawn && Usable()) {
        XErrorScope scope;
        PaintUpdated();
        XFlush(mDisplay);
    }
    StopIfGone();
}

bool X11Window::EventsQueued() const
{
    // Xlib's own queue, read without a call (and without its lock): the connection is this
    // window's alone, used on this thread only.
    return QLength(mDisplay) > 0;
}

bool X11Window::ConnectionReadable() const
{
    if (mConnection.dead)
        return false;
    pollfd fd{ConnectionNumber(mDisplay), POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
}

void X11Window::PaintUpdated()
{
    for (const PixelRect& r : mGraphics->GetUpdatedRects())
        Paint(r.x, r.y, r.w, r.h);
}

void X11Window::DropImage()
{
    if (!mImage)
        return;
    if (!mImageOwnsData)
        mImage->data = nullptr;
    XDestroyImage(mImage);
    mImage = nullptr;
    mImagePixels = nullptr;
    mImageStride = 0;
}

bool X11Window::PrepareImage()
{
    cairo_surface_t* surface = mGraphics->GetSurface();
    if (!surface)
        return false;
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // A new surface may lie where the old one did: the image is kept only for the same
    // pixels of the same size.
    if (mImage && mImagePixels == pixels && mImage->width == w && mImage->height == h &&
        mImageStride == stride)
        return true;
    DropImage();
    XWindowAttributes wa{};
    if (!pixels || !XGetWindowAttributes(mDisplay, mWindow, &wa))
        return false;
    Visual* visual = wa.visual;
    // cairo's pixels are 32-bit native-endian xRGB: usable as they are for the usual
    // TrueColor visuals; otherwise the window gets a converted copy.
    const bool direct = (wa.depth == 24 || wa.depth == 32) && visual->red_mask == 0xFF0000 &&
                        visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
    if (direct) {
        mImage = XCreateImage(mDisplay, visual, static_cast<unsigned>(wa.depth), ZPixmap, 0,
                              reinterpret_cast<char*>(const_cast<unsigned char*>(pixels)),
                              static_cast<unsigned>(w), static_cast<unsigned>(h), 32, stride);
        if (mImage)
            mImage->byte_order = LSBFirst;
        mImageOwnsData = false;
    } else {
        mImage = XCreateImage(mDisplay, visual, static_cast<unsigned>(wa.depth), ZPixmap, 0,
                              nullptr, static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
        if (mImage) {
            mImage->data = static_cast<char*>(
                std::calloc(static_cast<size_t>(mImage->bytes_per_line), static_cast<size_t>(h)));
            if (!mImage->data) {
                XDestroyImage(mImage);
                mImage = nullptr;
            }
        }
        mImageOwnsData = true;
    }
    if (!mImage)
        return false;
    mImagePixels = pixels;
    mImageStride = stride;
    return true;
}

namespace {

// An 8-bit channel value placed into a visual's channel mask.
unsigned long PlaceChannel(unsigned long mask, unsigned value)
{
    if (!mask)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const unsigned long max = mask >> shift;
    return ((static_cast<unsigned long>(value) * max + 127) / 255) << shift;
}

} // namespace

void X11Window::ConvertPixels(int x, int y, int w, int h)
{
    cairo_surface_t* surface = mGraphics->GetSurface();
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int py = y; py < y + h; ++py) {
        for (int px = x; px < x + w; ++px) {
            uint32_t p;
            std::memcpy(&p, data + py * stride + px * 4, 4);
            XPutPixel(mImage, px, py,
                      PlaceChannel(mImage->red_mask, (p >> 16) & 0xFF) |
                          PlaceChannel(mImage->green_mask, (p >> 8) & 0xFF) |
                          PlaceChannel(mImage->blue_mask, p & 0xFF));
        }
    }
}

void X11Window::Paint(int x, int y, int w, int h)
{
    if (!Usable() || !PrepareImage())
        return;
    const int iw = mImage->width;
    const int ih = mImage->height;
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    w = std::min(w, iw - x);
    h = std::min(h, ih - y);
    if (w <= 0 || h <= 0)
        return;
    if (mImageOwnsData)
        ConvertPixels(x, y, w, h);
    XPutImage(mDisplay, mWindow, mGC, mImage, x, y, x, y, static_cast<unsigned>(w),
              static_cast<unsigned>(h));
}

void X11Window::LockPointer()
{
    if (mInput.IsPinned() || !Usable())
        return;
    XErrorScope scope;
    XFixesHideCursor(mDisplay, mWindow);
    mInput.PinPointer();
    XFlush(mDisplay);
}

void X11Window::UnlockPointer()
{
    if (!mInput.IsPinned())
        return;
    // Back to the exact pixel of the press (a window that is gone warps nothing).
    mInput.UnpinPointer();
    if (!Usable())
        return;
    XErrorScope scope;
    XFixesShowCursor(mDisplay, mWindow);
    XFlush(mDisplay);
}

unsigned long X11Window::ResizeCursor()
{
    if (mResizeCursor)
        return mResizeCursor;
    // The cursor theme's diagonal resize arrow, under its current and its older name; the
    // core font's corner where no theme has one.
    for (const char* name : {"nwse-resize", "size_fdiag"}) {
        mResizeCursor = XcursorLibraryLoadCursor(mDisplay, name);
        if (mResizeCursor)
            return mResizeCursor;
    }
    mResizeCursor = XCreateFontCursor(mDisplay, XC_bottom_right_corner);
    return mResizeCursor;
}

void X11Window::SetCursor(ECursor cursor)
{
    if (!Usable())
        return;
    XErrorScope scope;
    if (cursor == ECursor::SizeNWSE)
        XDefineCursor(mDisplay, mWindow, ResizeCursor());
    else
        XUndefineCursor(mDisplay, mWindow);
    XFlush(mDisplay);
}

void X11Window::SetXEmbedInfo(bool mapped)
{
    const long info[2] = {0, mapped ? 1 : 0}; // version 0; XEMBED_MAPPED
    XChangeProperty(mDisplay, mWindow, mXEmbedInfo, mXEmbedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
    mXEmbedMapped = mapped;
}

void X11Window::SetViewSize(int width, int height)
{
    if (!Usable())
        return;
    XErrorScope scope;
    XResizeWindow(mDisplay, mWindow, static_cast<unsigned>(std::max(width, 1)),
                  static_cast<unsigned>(std::max(height, 1)));
    XFlush(mDisplay);
}

void X11Window::SurfaceResized(int width, int height)
{
    // The image is made again for the new surface, wherever it lies.
    DropImage();
    if (!Usable())
        return;
    XErrorScope scope;
    XResizeWindow(mDisplay, mWindow, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(mDisplay);
}

unsigned long X11Window::WarpPointer(int x, int y)
{
    if (!Usable())
        return 0;
    XErrorScope scope;
    const unsigned long serial = NextRequest(mDisplay);
    XWarpPointer(mDisplay, None, mWindow, 0, 0, 0, 0, x, y);
    XFlush(mDisplay);
    return serial;
}

} // namespace iplug::igraphics
