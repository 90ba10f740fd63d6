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
#include "XErrorTrap.h"

#include "vst3/view.h"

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

    // Run-loop callbacks.
    void OnEvents();
    void OnTimer();

    // IGraphicsPlatform
    void HideCursor() override;
    void ShowCursor(float x, float y) override;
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
    bool mCursorHidden = false;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

// Xft.dpi / 96 from the text of an X resource database (RESOURCE_MANAGER), within the
// editor's screen-scale limits; 1 when unset or not a positive number.
float ScaleFromXResources(const char* resources);

// The screen scale of a display (null: $DISPLAY) as its resources give it, read through a
// connection of its own; 1 when the display cannot be opened.
float SystemScreenScale(const char* displayName);

} // namespace iplug::igraphics
