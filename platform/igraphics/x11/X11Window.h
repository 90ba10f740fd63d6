#pragma once

// The editor's X11 child window inside a host's window. It opens its own X connection, and
// does all its work in the host's run-loop callbacks: an event handler on the connection's
// descriptor and a redraw timer. It starts no thread.
//
// Close the window before its IGraphics: closing ends a drag in progress (the host's gesture
// and the hidden cursor) while both still stand. An IGraphics closed first detaches itself;
// the window then stops and only frees its X resources when it is closed.
//
// The host may pull the window away (destroy its parent) or lose the X server while the
// editor is open: the window then stops drawing and taking events, and its X errors never
// reach the host's error handlers.

#include "IGraphicsPlatform.h"
#include "X11Input.h"
#include "XErrorScope.h"

#include "vst3/view.h"

#include <chrono>
#include <functional>
#include <memory>

typedef struct _XDisplay Display;
typedef struct _XImage XImage;
typedef struct _XGC* GC;

namespace iplug::igraphics {

class IGraphics;

class X11Window : public IGraphicsPlatform, private X11Input::Warper {
public:
    // Opens the window in parent (an X window ID) on displayName (null: $DISPLAY) and
    // registers with the run loop. Null when there is no run loop, no display, no such
    // parent, or the run loop refuses the registrations.
    static std::unique_ptr<X11Window> Open(IGraphics& graphics, unsigned long parent,
                                           Steinberg::Linux::IRunLoop* runLoop,
                                           const char* displayName = nullptr);
    // Ends a drag in progress, unregisters from the run loop and frees every X resource.
    ~X11Window() override;
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    unsigned long GetWindow() const { return mWindow; }
    Display* GetDisplay() const { return mDisplay; }
    // The window was destroyed under the editor, or the X connection was lost.
    bool IsGone() const { return mWindowGone || mConnection.dead; }

    // The screen's own scale: the Xft.dpi resource / 96 within the editor's screen-scale
    // limits, or 1 when it is not set.
    float SystemScreenScale() const;

    // Run-loop callbacks; none blocks. The event handler's looks at the connection only when
    // it may have something; OnEvents takes whatever it has; the timer takes the events too,
    // then draws.
    void OnDescriptor();
    void OnEvents();
    void OnTimer();

    // The host gave the view this size in pixels: the window takes it (at least 1 x 1); the
    // editor draws from its top left.
    void SetViewSize(int width, int height);
    // Runs at the start of every redraw tick, after the events, until it answers false; it
    // may close the window.
    void SetTickHook(std::function<bool()> hook) { mTickHook = std::move(hook); }

    // IGraphicsPlatform. The pointer is locked at the last left press, which X11Input keeps.
    void LockPointer() override;
    void UnlockPointer() override;
    bool IsPointerLocked() const override { return mInput.IsPinned(); }
    void SetCursor(ECursor cursor) override;
    void SurfaceResized(int width, int height) override;
    void DetachGraphics() override;

private:
    class Handler;

    X11Window(IGraphics& graphics, Display* display, Steinberg::Linux::IRunLoop* runLoop);
    bool Create(unsigned long parent);
    // Whether X requests about the window still make sense.
    bool Usable() const { return mGraphics && !IsGone(); }
    // Unregisters from the run loop once the window is gone or the editor detached.
    void StopIfGone();
    void Stop();
    unsigned long WarpPointer(int x, int y) override;
    void Paint(int x, int y, int w, int h);
    void PaintUpdated();
    // Copies surface pixels into an image of a visual that cairo's layout does not match.
    void ConvertPixels(int x, int y, int w, int h);
    bool PrepareImage();
    void DropImage();
    void DispatchEvent(void* event);
    unsigned long ResizeCursor();
    void SetXEmbedInfo(bool mapped);
    // Whether Xlib holds events it has read already.
    bool EventsQueued() const;
    // Whether there are events to take: queued, or on a socket not looked at in the last
    // millisecond.
    bool EventsWaiting();
    // Whether the connection's socket has something to read (or has closed); never blocks.
    bool ConnectionReadable() const;

    IGraphics* mGraphics;
    Display* mDisplay;
    XConnectionState mConnection;
    Steinberg::Linux::IRunLoop* mRunLoop;
    X11Input mInput;
    Handler* mHandler = nullptr;
    bool mEventsRegistered = false;
    bool mTimerRegistered = false;
    unsigned long mWindow = 0;
    bool mWindowGone = false;
    GC mGC = nullptr;
    // The image that shows the drawing surface, made for its pixels, size and row length.
    XImage* mImage = nullptr;
    bool mImageOwnsData = false;
    const void* mImagePixels = nullptr;
    int mImageStride = 0;
    unsigned long mResizeCursor = 0;
    unsigned long mXEmbedInfo = 0;    // the _XEMBED_INFO atom
    unsigned long mXEmbedMessage = 0; // the _XEMBED atom
    bool mXEmbedMapped = false;
    std::function<bool()> mTickHook;
    std::chrono::steady_clock::time_point mLastLook{};
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

// Xft.dpi / 96 from the text of an X resource database (RESOURCE_MANAGER), within the
// editor's screen-scale limits; 1 when unset or not a positive number.
float ScaleFromXResources(const char* resources);

} // namespace iplug::igraphics
