/*
 * Wraps an Xlib display for tests and records X errors for the whole process in a shared counter
 * and a last message. The first Connection installs the error handler before it opens its display.
 * Requests are buffered by Xlib, so sync() has to run before the error count can be relied on for
 * them.
 */
#include "vst3host/x11/Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#ifdef VST3HOST_HAVE_XRES
#include <X11/extensions/XRes.h>
#endif

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace vst3host::x11 {

namespace {

// Atomic so that errorCount() needs no lock; the mutex guards the text.
std::atomic<int> gErrors{0};
std::mutex gLastErrorMutex;
std::string gLastError;

// Xlib calls this when it reads an error reply, often well after the faulty request, and ignores
// the result. The text holds decimal numbers, such as "(request 15.0, resource 4194305)".
int recordError(Display* display, XErrorEvent* event)
{
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::lock_guard lock(gLastErrorMutex);
    gLastError = std::string(text) + " (request " + std::to_string(event->request_code) + "." +
                 std::to_string(event->minor_code) + ", resource " +
                 std::to_string(event->resourceid) + ")";
    // Raised under the lock, so resetErrors() clears count and text together.
    ++gErrors;
    return 0;
}

void installErrorHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(recordError); });
}

} // namespace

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

Connection::Connection(const std::string& displayName)
{
    installErrorHandler();
    display_ = XOpenDisplay(displayName.c_str());
    // The destructor doesn't run after this throw, and there is no display to close.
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
    // False keeps the events that arrive meanwhile in the queue, for drain() to hand out.
    XSync(display_, False);
}

void Connection::drain()
{
    // XPending also sends buffered requests and doesn't block. The hook sees each event by
    // reference, for the length of its call.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (hook_)
            hook_(event);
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
    // Makes sure the server has the new property before a client connects and reads it.
    sync();
}

std::vector<WindowId> Connection::children(WindowId window) const
{
    Window root = 0;
    Window parent = 0;
    Window* list = nullptr;
    unsigned count = 0;
    std::vector<WindowId> r;
    // A window that is gone gives an empty result and adds to the error count. The list is null
    // when there are no children.
    if (XQueryTree(display_, window, &root, &parent, &list, &count) && list) {
        r.assign(list, list + count);
        XFree(list);
    }
    return r;
}

int Connection::windowCount() const
{
    int n = 0;
    // Walks the tree with its own stack, one query per window. The root isn't counted: two
    // children, one with three of its own, give 5. Windows made or destroyed during the walk can
    // shift the figure.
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
    // Just the count is wanted, but Xlib allocates the array and the caller must free it.
    if (clients)
        XFree(clients);
    return count;
#else
    return -1;
#endif
}

} // namespace vst3host::x11
