#pragma once

// The editor's X11 child window inside a host's window. It opens its own X connection, and
// does all its work in the host's run-loop callbacks: an event handler on the connection's
// descriptor and a redraw timer. It starts no thread.

#include "IGraphicsPlatform.h"
#include "X11Input.h"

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
    // registers with the run loop. Null when there is no run loop, no display, or the run
    // loop refuses the registrations.
    static std::unique_ptr<X11Window> Open(IGraphics& graphics, unsigned long parent,
                                           Steinberg::Linux::IRunLoop* runLoop,
                                           const char* displayName = nullptr);
    // Unregisters from the run loop and frees every X resource.
    ~X11Window() override;
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    unsigned long GetWindow() const { return mWindow; }
    Display* GetDisplay() const { return mDisplay; }

    // The screen's own scale: the Xft.dpi resource / 96, or 1 when it is not set.
    float SystemScreenScale() const;

    // Run-loop callbacks.
    void OnEvents();
    void OnTimer();

    // IGraphicsPlatform
    void HideCursor() override;
    void ShowCursor(float x, float y) override;
    void SetCursor(ECursor cursor) override;
    void SurfaceResized(int width, int height) override;

private:
    class Handler;

    X11Window(IGraphics& graphics, Display* display, Steinberg::Linux::IRunLoop* runLoop);
    bool Create(unsigned long parent);
    void WarpPointer(int x, int y) override;
    void Paint(int x, int y, int w, int h);
    // Copies surface pixels into an image of a visual that cairo's layout does not match.
    void ConvertPixels(int x, int y, int w, int h);
    bool PrepareImage();
    void DropImage();
    void DispatchEvent(void* event);

    IGraphics& mGraphics;
    Display* mDisplay;
    Steinberg::Linux::IRunLoop* mRunLoop;
    X11Input mInput;
    Handler* mHandler = nullptr;
    bool mEventsRegistered = false;
    bool mTimerRegistered = false;
    unsigned long mWindow = 0;
    GC mGC = nullptr;
    XImage* mImage = nullptr;
    bool mImageOwnsData = false;
    const void* mImageSurface = nullptr;
    unsigned long mResizeCursor = 0;
    bool mCursorHidden = false;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

// Xft.dpi / 96 from the text of an X resource database (RESOURCE_MANAGER); 1 when unset or
// not a positive number.
float ScaleFromXResources(const char* resources);

// The screen scale of a display (null: $DISPLAY) as its resources give it, read through a
// connection of its own; 1 when the display cannot be opened.
float SystemScreenScale(const char* displayName);

} // namespace iplug::igraphics
