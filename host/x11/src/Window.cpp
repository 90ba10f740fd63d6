/*
 * Drives an X server from the host's side: it opens connections, creates the window a view is
 * embedded in, reads pixels back and injects pointer and modifier input. Most operations that
 * change something end in a sync, so their effect has reached the server when they return. X
 * errors arrive through one process-wide handler that stores a count and the last message. Pixels
 * pass through Channel in both directions, for the window's background and for captures. The pump
 * functions join a connection to the run loop, emptying its event queue between passes.
 */
#include "vst3host/x11/Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#ifdef VST3HOST_HAVE_XRES
#include <X11/extensions/XRes.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <mutex>
#include <stdexcept>

namespace vst3host::x11 {

namespace {

// The count can be read without the lock; the mutex guards the message text, which connections on
// several threads may write.
std::atomic<int> gErrors{0};
std::mutex gLastErrorMutex;
std::string gLastError;

// Xlib calls this while it reads from the connection, so it must not send requests itself. Errors
// arrive later than the request that caused them: sync the connection that sent it before reading
// the count.
int recordError(Display* display, XErrorEvent* event)
{
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::lock_guard lock(gLastErrorMutex);
    gLastError = std::string(text) + " (request " + std::to_string(event->request_code) + "." +
                 std::to_string(event->minor_code) + ", resource " +
                 std::to_string(event->resourceid) + ")";
    ++gErrors;
    return 0;
}

void installErrorHandler()
{
    // XSetErrorHandler replaces the handler for the whole process, so it is set once and not again
    // for each connection.
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(recordError); });
}

// One colour channel of a TrueColor pixel, widened or narrowed to 8 bits.
struct Channel {
    unsigned long mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Channel(unsigned long m) : mask(m)
    {
        if (m) {
            // For the mask 0xF800, shift is 11 and bits is 5.
            shift = std::countr_zero(m);
            bits = std::popcount(m);
        }
    }
    // Scales the channel's full range to 0..255, rounding to nearest. With 5 bits max is 31, so 31
    // reads as 255 and 16 as (4080 + 15) / 31 = 132; with 8 bits values pass unchanged.
    std::uint8_t read(unsigned long pixel) const
    {
        // An empty mask would make max 0 and the division below fail.
        if (!bits)
            return 0;
        const unsigned long v = (pixel & mask) >> shift;
        const unsigned long max = (1ul << bits) - 1;
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
    // The reverse of read(): with 5 bits, 132 gives (4092 + 127) / 255 = 16, which is then shifted
    // into place.
    unsigned long write(std::uint8_t value) const
    {
        if (!bits)
            return 0;
        const unsigned long max = (1ul << bits) - 1;
        return ((value * max + 127) / 255) << shift;
    }
};

// Channel relies on each colour having its own mask in the pixel, which a TrueColor visual
// provides; palette visuals are rejected.
Visual* trueColorVisual(Display* d)
{
    Visual* visual = DefaultVisual(d, DefaultScreen(d));
    if (visual->c_class != TrueColor)
        throw std::runtime_error("the X screen's default visual is not TrueColor");
    return visual;
}

} // namespace

int Image::count(Rgba colour, Rect area) const
{
    // Clipping keeps at() within the pixels: an area with x = -3 and width 5 covers columns 0 and
    // 1. An area wholly outside leaves the loops empty and gives 0.
    const int x0 = std::max(area.x, 0);
    const int y0 = std::max(area.y, 0);
    const int x1 = std::min(area.x + area.width, width);
    const int y1 = std::min(area.y + area.height, height);
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += at(x, y) == colour ? 1 : 0;
    return n;
}

int errorCount()
{
    return gErrors.load();
}

std::string lastError()
{
    std::lock_guard lock(gLastErrorMutex);
    return gLastError;
}

void resetErrors()
{
    std::lock_guard lock(gLastErrorMutex);
    gErrors = 0;
    gLastError.clear();
}

// ---------------------------------------------------------------------------------------

Connection::Connection(const std::string& displayName)
{
    // Installed before the display opens, so that this connection's errors are already covered.
    installErrorHandler();
    display_ = XOpenDisplay(displayName.c_str());
    if (!display_)
        throw std::runtime_error("cannot open the X display " + displayName);
}

Connection::~Connection()
{
    if (display_)
        XCloseDisplay(display_);
}

int Connection::fd() const
{
    return ConnectionNumber(display_);
}

WindowId Connection::root() const
{
    return DefaultRootWindow(display_);
}

int Connection::screenWidth() const
{
    return DisplayWidth(display_, DefaultScreen(display_));
}

int Connection::screenHeight() const
{
    return DisplayHeight(display_, DefaultScreen(display_));
}

void Connection::sync()
{
    XSync(display_, False);
}

void Connection::drain()
{
    // XPending() also flushes our output and reads what has arrived. Asking it first matters
    // because XNextEvent() blocks on an empty queue.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
    }
}

void Connection::setResources(const std::string& text)
{
    if (text.empty())
        XDeleteProperty(display_, root(), XA_RESOURCE_MANAGER);
    else
        XChangeProperty(display_, root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
    // A client that connects right after this call finds the new text, since Xlib reads the
    // property when a display is opened.
    sync();
}

std::vector<WindowId> Connection::children(WindowId window) const
{
    Window root = 0;
    Window parent = 0;
    Window* list = nullptr;
    unsigned count = 0;
    std::vector<WindowId> r;
    // The list belongs to Xlib and must be freed with XFree(). It comes in stacking order, bottom
    // window first; a failed query or a childless window gives an empty result.
    if (XQueryTree(display_, window, &root, &parent, &list, &count) && list) {
        r.assign(list, list + count);
        XFree(list);
    }
    return r;
}

int Connection::windowCount() const
{
    int n = 0;
    // Walks the tree with an explicit stack, starting from the root's children, so the root itself
    // is not counted. A window that vanishes during the walk simply yields no children.
    std::vector<WindowId> pending = children(root());
    while (!pending.empty()) {
        const WindowId w = pending.back();
        pending.pop_back();
        ++n;
        const auto more = children(w);
        pending.insert(pending.end(), more.begin(), more.end());
    }
    return n;
}

int Connection::clientCount() const
{
#ifdef VST3HOST_HAVE_XRES
    int events = 0;
    int errors = 0;
    if (!XResQueryExtension(display_, &events, &errors))
        return -1;
    int count = 0;
    XResClient* clients = nullptr;
    if (!XResQueryClients(display_, &count, &clients))
        return -1;
    // Only the count is wanted, but the client list is allocated all the same.
    if (clients)
        XFree(clients);
    return count;
#else
    return -1;
#endif
}

// ---------------------------------------------------------------------------------------

ParentWindow::ParentWindow(Connection& connection, int width, int height, Rgba background)
    : connection_(connection), background_(background)
{
    Display* d = connection_.get();
    Visual* visual = trueColorVisual(d);
    const unsigned long pixel = Channel(visual->red_mask).write(background.r) |
                                Channel(visual->green_mask).write(background.g) |
                                Channel(visual->blue_mask).write(background.b);
    // A simple window inherits depth and visual from its parent, here the root, which is why the
    // pixel value is built from the default visual's masks.
    window_ = XCreateSimpleWindow(d, connection_.root(), 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), 0, 0, pixel);
    XStoreName(d, window_, "vst3host editor");
    XMapRaised(d, window_);
    // No window manager runs on a test server: mapping is done once the server says so.
    connection_.sync();
    if (!isViewable(window_)) {
        // The destructor does not run when a constructor throws, so the window is destroyed here.
        XDestroyWindow(d, window_);
        connection_.sync();
        throw std::runtime_error("the editor's parent window did not become viewable");
    }
}

ParentWindow::~ParentWindow()
{
    // The frame may outlive this window, and its resizer refers to this object; it has to be taken
    // back first.
    detach();
    XDestroyWindow(connection_.get(), window_);
    connection_.sync();
}

void ParentWindow::resize(int width, int height)
{
    // X rejects a width or height of 0, so at least 1 is requested.
    XResizeWindow(connection_.get(), window_, static_cast<unsigned>(std::max(width, 1)),
                  static_cast<unsigned>(std::max(height, 1)));
    connection_.sync();
}

void ParentWindow::move(int x, int y)
{
    XMoveWindow(connection_.get(), window_, x, y);
    connection_.sync();
}

Rect ParentWindow::geometry() const
{
    // The window's parent is the root, so x and y here are screen coordinates.
    return geometryOf(window_);
}

void ParentWindow::attach(PlugFrame& frame)
{
    // An earlier frame must lose its resizer first, or it would go on resizing this window. The
    // reference taken next keeps the new frame alive until detach() can do the same for it.
    detach();
    frame_ = Ptr<PlugFrame>(&frame);
    frame.setParentResizer([this](Steinberg::int32 w, Steinberg::int32 h) { resize(w, h); });
}

void ParentWindow::detach()
{
    if (frame_)
        frame_->setParentResizer({});
    frame_.reset();
}

std::vector<WindowId> ParentWindow::children() const
{
    return connection_.children(window_);
}

WindowId ParentWindow::child() const
{
    const auto list = children();
    return list.empty() ? 0 : list.front();
}

// Position is relative to the window's parent, and the size leaves out the border. A window that
// no longer exists gives an all-zero rectangle and adds to the error count.
Rect ParentWindow::geometryOf(WindowId window) const
{
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned w = 0;
    unsigned h = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (!XGetGeometry(connection_.get(), window, &root, &x, &y, &w, &h, &border, &depth))
        return {};
    return {x, y, static_cast<int>(w), static_cast<int>(h)};
}

bool ParentWindow::isViewable(WindowId window) const
{
    // Viewable means mapped with all its ancestors mapped too; a failed query counts as not
    // viewable.
    XWindowAttributes attributes{};
    return XGetWindowAttributes(connection_.get(), window, &attributes) &&
           attributes.map_state == IsViewable;
}

Image ParentWindow::capture() const
{
    const Rect g = geometry();
    return capture({0, 0, g.width, g.height});
}

Image ParentWindow::capture(Rect area) const
{
    Display* d = connection_.get();
    // This covers only our own connection's requests. What a plug-in has yet to draw through its
    // own connection needs the run loop to be pumped beforehand.
    connection_.sync();
    Image image;
    XImage* x = XGetImage(d, window_, area.x, area.y, static_cast<unsigned>(area.width),
                          static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    // The server refuses an area that reaches outside the window or the screen. The caller then
    // gets an image of size 0 by 0, and the refusal is counted as an X error.
    if (!x)
        return image;
    // The masks come from the image itself, so the pixels are decoded by the layout they were
    // delivered in.
    const Channel red(x->red_mask), green(x->green_mask), blue(x->blue_mask);
    image.width = area.width;
    image.height = area.height;
    image.pixels.resize(static_cast<std::size_t>(area.width) * area.height);
    for (int y = 0; y < area.height; ++y) {
        for (int col = 0; col < area.width; ++col) {
            const unsigned long p = XGetPixel(x, col, y);
            // Row by row, the same index that Image::at() uses; alpha is set to opaque and not
            // taken from the server.
            image.pixels[static_cast<std::size_t>(y * area.width + col)] = {
                red.read(p), green.read(p), blue.read(p), 255};
        }
    }
    XDestroyImage(x);
    return image;
}

// ---------------------------------------------------------------------------------------

Pointer::Pointer(Connection& connection) : connection_(connection)
{
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(connection_.get(), &event, &error, &major, &minor))
        throw std::runtime_error("the X server has no XTest extension");
}

Pointer::~Pointer()
{
    // held_ is passed by value, so clearing its bits on the way does not change which modifiers
    // are asked for.
    releaseModifiers(held_);
}

void Pointer::moveTo(WindowId window, int x, int y)
{
    Display* d = connection_.get();
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    // XTest moves the pointer in screen coordinates: for a window at (100, 50), the point (5, 7)
    // becomes (105, 57).
    XTranslateCoordinates(d, window, connection_.root(), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rootX, rootY, CurrentTime);
    connection_.sync();
}

std::pair<int, int> Pointer::position(WindowId window) const
{
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned mask = 0;
    XQueryPointer(connection_.get(), window, &root, &child, &rootX, &rootY, &x, &y, &mask);
    return {x, y};
}

void Pointer::button(int button, bool down)
{
    if (button < 1 || button > 7)
        throw std::invalid_argument("pointer buttons are 1 to 7");
    XTestFakeButtonEvent(connection_.get(), static_cast<unsigned>(button), down ? True : False,
                         CurrentTime);
    connection_.sync();
}

void Pointer::press(int b)
{
    button(b, true);
}

void Pointer::release(int b)
{
    button(b, false);
}

void Pointer::click(int b)
{
    press(b);
    release(b);
}

void Pointer::wheel(int steps)
{
    // X has no wheel event in the core protocol; a step is a press and release of button 4 or 5.
    // Thus -3 clicks button 5 three times, and 0 does nothing.
    for (int i = 0; i < std::abs(steps); ++i)
        click(steps > 0 ? 4 : 5);
}

// Expects a single modifier bit; anything but Shift is sent as Control. The keycode is looked up
// because it depends on the server's keymap.
void Pointer::key(unsigned modifier, bool down)
{
    Display* d = connection_.get();
    const KeySym sym = modifier == Shift ? XK_Shift_L : XK_Control_L;
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (code == 0)
        throw std::runtime_error("the X server's keymap has no key for a modifier");
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    connection_.sync();
}

void Pointer::holdModifiers(unsigned modifiers)
{
    for (unsigned m : {unsigned{Shift}, unsigned{Control}}) {
        // Each modifier is one bit, not a count: holding it twice presses the key once, and the
        // first release lets it go.
        if ((modifiers & m) && !(held_ & m)) {
            key(m, true);
            // Recorded only after key() has returned, so if it throws, held_ does not claim a key
            // that was never pressed.
            held_ |= m;
        }
    }
}

void Pointer::releaseModifiers(unsigned modifiers)
{
    for (unsigned m : {unsigned{Shift}, unsigned{Control}}) {
        if ((modifiers & m) && (held_ & m)) {
            key(m, false);
            held_ &= ~m;
        }
    }
}

// ---------------------------------------------------------------------------------------

bool pumpUntil(RunLoop& loop, Connection& connection, const std::function<bool()>& done,
               std::chrono::milliseconds timeout)
{
    connection.sync();
    return loop.runUntil(
        [&] {
            // Runs before every test of the condition, so events do not pile up in the queue
            // during a long wait.
            connection.drain();
            return done();
        },
        timeout);
}

void pumpFor(RunLoop& loop, Connection& connection, std::chrono::milliseconds duration)
{
    // A condition that never holds makes the loop use up the whole duration; the false result is
    // expected and dropped.
    pumpUntil(
        loop, connection, [] { return false; }, duration);
}

} // namespace vst3host::x11
