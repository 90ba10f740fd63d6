/*
 * Ties a plug-in view to an X11 connection of the player's own and to the host's run loop. The
 * constructor builds view, display, frame, window and event handler in that order, and maps the
 * window only once the view has attached. Afterwards the run loop calls handleEvents when the
 * connection is readable, and the frame calls resize when the view asks for a size. Both paths,
 * and close(), consult lost_ before sending requests on a connection that may be gone.
 */
#include "EditorWindow.h"

#include "LoopHandlers.h"
#include "RenderError.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>

namespace tovrane_play {

using namespace Steinberg;
using tovrane_render::RenderError;

namespace {

constexpr const char* kTitle = "Tovrane";

// An X error on the player's own connection (a window the server already took back) is
// not worth ending the program over; Xlib's default handler would.
int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

EditorWindow::EditorWindow(vst3host::Plugin& plugin, vst3host::Ptr<vst3host::RunLoop> loop)
    : loop_(std::move(loop))
{
    view_ = vst3host::View::create(plugin);
    if (!view_ || view_->isPlatformTypeSupported() != kResultTrue)
        throw RenderError("the plug-in has no X11 editor; use --no-editor");
    display_ = XOpenDisplay(nullptr);
    if (!display_)
        throw RenderError("no X display: set DISPLAY or use --no-editor");
    XSetErrorHandler(ignoreError);
    // Once this handler has returned, Xlib gives control back to the caller rather than exiting,
    // so later code has to test lost_ itself.
    XSetIOErrorExitHandler(display_, onConnectionLost, this);

    vst3host::PlugFrameOptions options;
    options.onSizeInsideResize = true; // the view learns the granted size at once
    options.recordRequests = false;
    frame_ = vst3host::PlugFrame::create(loop_, options);
    frame_->setParentResizer([this](int32 width, int32 height) { resize(width, height); });
    view_->setFrame(frame_.get());
    const ViewRect size = view_->size();
    // X refuses windows of zero width or height, and size() gives an empty rectangle when it
    // fails; 0 x 0 becomes 1 x 1.
    width_ = std::max(1, size.getWidth());
    height_ = std::max(1, size.getHeight());

    const int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0,
                                  static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                                  BlackPixel(display_, screen), BlackPixel(display_, screen));
    XStoreName(display_, window_, kTitle);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False), utf8, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(kTitle),
                    static_cast<int>(std::strlen(kTitle)));
    XClassHint hint{const_cast<char*>("tovrane-play"), const_cast<char*>("Tovrane")};
    XSetClassHint(display_, window_, &hint);
    Atom deleteWindow = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    deleteAtom_ = deleteWindow;
    XSetWMProtocols(display_, window_, &deleteWindow, 1);
    setSizeHints();
    // This mask brings DestroyNotify. The window manager's ClientMessage arrives without being
    // selected.
    XSelectInput(display_, window_, StructureNotifyMask);
    // The plug-in creates its window inside ours from a connection of its own.
    XSync(display_, False);

    events_ = vst3host::make<FdHandler>([this] { handleEvents(); });
    loop_->registerEventHandler(events_.get(), ConnectionNumber(display_));
    // A constructor that throws does not run the destructor, so the window, the display and the
    // registered handler are given back here by hand.
    if (view_->attached(window_) != kResultOk) {
        close();
        throw RenderError("the plug-in's editor does not open in the window");
    }
    XMapWindow(display_, window_);
    XFlush(display_);
}

EditorWindow::~EditorWindow()
{
    close();
}

// Also reached from the failing constructor. The view goes first, while the parent window of its
// embedded window still exists, then the frame, whose resizer captures this. The event handler is
// unregistered before the display is closed, so the loop no longer watches that descriptor. The
// null tests let a second call pass without effect.
void EditorWindow::close()
{
    view_.reset();
    frame_.reset();
    if (events_)
        loop_->unregisterEventHandler(events_.get());
    events_.reset();
    if (!display_)
        return;
    if (!lost_)
        XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
    display_ = nullptr;
}

void EditorWindow::onConnectionLost(Display*, void* self)
{
    // Instead of Xlib's exit: the player ends as when the window is closed.
    auto* w = static_cast<EditorWindow*>(self);
    // lost_ holds back further X requests; closed_ is what the owner sees.
    w->lost_ = true;
    w->closed_ = true;
}

void EditorWindow::setSizeHints()
{
    // The editor decides its size (its corner resizer); the window manager keeps to it.
    XSizeHints* hints = XAllocSizeHints();
    // Equal minimum and maximum fix the size for the user, while resize() can still change it by
    // moving both limits.
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width_;
    hints->min_height = hints->max_height = height_;
    XSetWMNormalHints(display_, window_, hints);
    XFree(hints);
}

void EditorWindow::resize(int width, int height)
{
    width_ = width;
    height_ = height;
    if (lost_)
        return;
    // The limits move before the window does. Going from 800 x 500 to 1000 x 600, a window manager
    // still holding the old hints could keep the window at 800 x 500.
    setSizeHints();
    XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display_);
}

void EditorWindow::handleEvents()
{
    // The queue is emptied completely, because Xlib may read several events from the socket at
    // once and those left in its queue would not make the descriptor readable again. lost_ is
    // tested on every turn since these calls can themselves discover the broken connection.
    while (!lost_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        // The first data word of the message names the protocol. Closing only sets a flag here;
        // the window stays until close() runs.
        if (event.type == ClientMessage && event.xclient.window == window_ &&
            static_cast<unsigned long>(event.xclient.data.l[0]) == deleteAtom_)
            closed_ = true;
        else if (event.type == DestroyNotify && event.xdestroywindow.window == window_)
            closed_ = true;
    }
}

} // namespace tovrane_play
