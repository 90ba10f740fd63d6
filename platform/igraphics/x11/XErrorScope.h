#pragma once

// Keeps the X errors of the editor's own connections away from the host. Xlib's handlers are
// process-wide and its defaults end the process: a window destroyed under the editor, or a
// server that goes away, must not take the host with it. While a scope is open our handlers
// are installed; errors of our connections are recorded in their state, a lost connection of
// ours is marked dead, and errors of every other connection go on to the handlers that were
// installed before. Every Xlib call on one of our connections is made inside a scope, so its
// errors are always read there.

typedef struct _XDisplay Display;

namespace iplug::igraphics {

// What the handlers found on one of our connections.
struct XConnectionState {
    bool dead = false;              // the connection is lost; no request reaches the server
    int errors = 0;                 // protocol errors of our requests
    unsigned char lastError = 0;    // the last one's error code
    unsigned long lastResource = 0; // and the resource it named
};

// Makes a connection ours until Forget: its protocol errors and its loss land in state,
// which must outlive the registration.
void AdoptConnection(Display* display, XConnectionState* state);
void ForgetConnection(Display* display);

// Installs our handlers for its lifetime; scopes nest. At the end of the outermost scope the
// previous handlers come back, unless someone replaced ours meanwhile.
class XErrorScope {
public:
    XErrorScope();
    ~XErrorScope();
    XErrorScope(const XErrorScope&) = delete;
    XErrorScope& operator=(const XErrorScope&) = delete;
};

} // namespace iplug::igraphics
