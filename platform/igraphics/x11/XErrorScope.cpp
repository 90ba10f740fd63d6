/*
 * Routes X protocol errors and lost connections into the state of the connection they hit, for the
 * connections in one process-wide list. AdoptConnection adds a connection and ForgetConnection
 * removes it; the handlers look it up by its Display pointer and pass unlisted ones on to the
 * handlers that XErrorScope saved. The list, the nesting depth and the saved handlers share one
 * mutex.
 */
#include "XErrorScope.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace iplug::igraphics {

namespace {

struct Trap {
    std::mutex mutex;
    std::vector<std::pair<Display*, XConnectionState*>> connections;
    int depth = 0;
    XErrorHandler previous = nullptr;
    XIOErrorHandler previousIO = nullptr;

    XConnectionState* Find(Display* display)
    {
        for (auto& [d, state] : connections) {
            if (d == display)
                return state;
        }
        return nullptr;
    }
};

Trap& TheTrap()
{
    static Trap trap;
    return trap;
}

int OnError(Display* display, XErrorEvent* event)
{
    Trap& trap = TheTrap();
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(trap.mutex);
        if (XConnectionState* state = trap.Find(display)) {
            ++state->errors;
            state->lastError = event->error_code;
            state->lastResource = event->resourceid;
            return 0;
        }
        previous = trap.previous;
    }
    // Called after the lock is released: std::mutex is not recursive, so a previous handler that
    // opened an XErrorScope would deadlock.
    return previous ? previous(display, event) : 0;
}

// For our connections Xlib goes on to the connection's exit handler, which marks it dead.
int OnIOError(Display* display)
{
    Trap& trap = TheTrap();
    XIOErrorHandler previous = nullptr;
    {
        std::lock_guard lock(trap.mutex);
        if (trap.Find(display))
            return 0;
        previous = trap.previousIO;
    }
    return previous ? previous(display) : 0;
}

// Returning, instead of ending the process as Xlib's default exit handler does, lets the host live
// on after the connection is lost.
void OnIOErrorExit(Display*, void* state)
{
    static_cast<XConnectionState*>(state)->dead = true;
}

} // namespace

void AdoptConnection(Display* display, XConnectionState* state)
{
    Trap& trap = TheTrap();
    {
        std::lock_guard lock(trap.mutex);
        trap.connections.emplace_back(display, state);
    }
    XSetIOErrorExitHandler(display, OnIOErrorExit, state);
}

void ForgetConnection(Display* display)
{
    Trap& trap = TheTrap();
    std::lock_guard lock(trap.mutex);
    std::erase_if(trap.connections, [display](const auto& c) { return c.first == display; });
}

XErrorScope::XErrorScope()
{
    Trap& trap = TheTrap();
    std::lock_guard lock(trap.mutex);
    // Only the step from 0 to 1 saves handlers. A nested scope would save OnError as the previous
    // handler, and OnError would then call itself without end for a foreign connection.
    if (trap.depth++ == 0) {
        trap.previous = XSetErrorHandler(OnError);
        trap.previousIO = XSetIOErrorHandler(OnIOError);
    }
}

XErrorScope::~XErrorScope()
{
    Trap& trap = TheTrap();
    std::lock_guard lock(trap.mutex);
    if (--trap.depth > 0)
        return;
    // Put back what was there, unless a handler set inside the scope has replaced ours.
    if (XErrorHandler current = XSetErrorHandler(trap.previous); current != OnError)
        XSetErrorHandler(current);
    if (XIOErrorHandler current = XSetIOErrorHandler(trap.previousIO); current != OnIOError)
        XSetIOErrorHandler(current);
}

} // namespace iplug::igraphics
