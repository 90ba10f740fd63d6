// The host's top-level window a plug-in's view is embedded in, with pixel read-back.
#pragma once

#include "vst3host/PlugFrame.h"
#include "vst3host/x11/Connection.h"

namespace vst3host::x11 {

struct ParentWindowOptions {
    Rgba background = Rgba::fromRgb(0x202020);
    // Mapped (and viewable) once constructed; otherwise map() shows it.
    bool mapped = true;
    // Where it lies on the screen (or off it).
    int x = 0;
    int y = 0;
    // A 32-bit visual with alpha, as a compositing host's windows have, instead of the root
    // window's.
    bool argb = false;
    // Reports its children's creation through the connection's event hook.
    bool watchChildren = false;
};

// A top-level window of a given size and background, to embed a view in. Close the view
// before the window goes, as a host does: otherwise the plug-in's window dies under it.
class ParentWindow {
public:
    ParentWindow(Connection& connection, int width, int height,
                 Rgba background = Rgba::fromRgb(0x202020));
    // Throws std::runtime_error when the server offers no 32-bit visual for argb.
    ParentWindow(Connection& connection, int width, int height, const ParentWindowOptions& options);
    ~ParentWindow();
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;

    WindowId id() const { return window_; }
    // The parent for IPlugView::attached with "X11EmbedWindowID".
    void* handle() const { return reinterpret_cast<void*>(window_); }
    Rgba background() const { return background_; }

    void resize(int width, int height);
    // Places the window at (x, y) on the screen; it opens at (0, 0).
    void move(int x, int y);
    // Shows and hides it, as a host shows and hides its editor window; map waits until the
    // window is viewable.
    void map();
    void unmap();
    // Makes it a child of another window, at (x, y) there.
    void reparent(WindowId newParent, int x, int y);
    // Destroys the window now, as a host that pulls the window from under an open view.
    void destroy();
    bool destroyed() const { return window_ == 0; }
    int depth() const { return depth_; }
    Rect geometry() const;
    // Follows the frame's granted size requests, as a host's editor window does; the
    // frame is let go on detach or destruction.
    void attach(PlugFrame& frame);
    void detach();

    std::vector<WindowId> children() const;
    // The plug-in's window: the first child; 0 when there is none.
    WindowId child() const;
    // A child's position and size within this window.
    Rect geometryOf(WindowId child) const;
    bool isViewable(WindowId window) const;

    // The window's pixels with its children's drawn over them (same depth, on screen).
    Image capture() const;
    Image capture(Rect area) const;

private:
    Connection& connection_;
    WindowId window_ = 0;
    Rgba background_;
    int depth_ = 0;
    unsigned long colormap_ = 0; // made for an argb window
    Ptr<PlugFrame> frame_;
};

} // namespace vst3host::x11
