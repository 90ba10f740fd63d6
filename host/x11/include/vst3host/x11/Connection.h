// A connection to an X server for editor tests, with the errors of the whole process
// counted instead of ending it. Xlib's own header stays out of this one (its macros clash
// with other code).
#pragma once

#include "vst3host/x11/Image.h"

#include <functional>
#include <string>
#include <vector>

struct _XDisplay;
union _XEvent;

namespace vst3host::x11 {

// X errors are counted instead of ending the process (Xlib's default); the handler is
// installed by the first Connection and serves every connection of the process, the
// plug-in's included.
int errorCount();
std::string lastError();
void resetErrors();

class Connection {
public:
    // Opens the display; throws std::runtime_error when it cannot.
    explicit Connection(const std::string& displayName);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    _XDisplay* get() const { return display_; }
    int fd() const;
    WindowId root() const;
    int screenWidth() const;
    int screenHeight() const;
    // Sends every request and waits until the server has handled them.
    void sync();
    // Takes the events that have arrived, hands each to the event hook, if one is set, and
    // throws them away.
    void drain();
    using EventHook = std::function<void(const _XEvent&)>;
    void setEventHook(EventHook hook) { hook_ = std::move(hook); }

    // The X resources the screen offers to clients that connect from now on (the root
    // window's RESOURCE_MANAGER, where desktops put "Xft.dpi"); empty text removes them.
    void setResources(const std::string& text);

    std::vector<WindowId> children(WindowId window) const;
    // Every window on the server, the root's descendants at every depth.
    int windowCount() const;
    // Clients of the server as X-Resource counts them (this one and the server itself
    // included); -1 when unknown. Compare counts, not figures.
    int clientCount() const;

private:
    _XDisplay* display_ = nullptr;
    EventHook hook_;
};

} // namespace vst3host::x11
