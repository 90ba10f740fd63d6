/*
 * Creates and drives the X window that an editor is embedded in, and reads its pixels back. Calls
 * that change the window end with a sync, so the server has handled them before the caller goes
 * on. window_ becomes 0 once the window is destroyed, and most later operations then do nothing.
 * While a PlugFrame is attached, it resizes the window through a callback that detach() takes
 * away. Colours pass through Channel in both directions, for the background and for captured
 * pixels.
 */
#include "vst3host/x11/ParentWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace vst3host::x11 {

namespace {

// One colour channel of a TrueColor pixel, widened or narrowed to 8 bits.
struct Channel {
    // The mask is taken to be one unbroken run of bits: 0xF800 gives shift 11 and bits 5. An empty
    // mask leaves bits at 0, which read() and write() test to avoid dividing by zero.
    unsigned long mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Channel(unsigned long m) : mask(m)
    {
        if (m) {
            shift = std::countr_zero(m);
            bits = std::popcount(m);
        }
    }
    std::uint8_t read(unsigned long pixel) const
    {
        if (!bits)
            return 0;
        const unsigned long v = (pixel & mask) >> shift;
        const unsigned long max = (1ul << bits) - 1;
        // Adding half the divisor rounds to nearest. For 5 bits, v = 16 gives (4080 + 15) / 31 =
        // 132, and write() turns 132 back into (4092 + 127) / 255 = 16.
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
    unsigned long write(std::uint8_t value) const
    {
        if (!bits)
            return 0;
        const unsigned long max = (1ul << bits) - 1;
        return ((value * max + 127) / 255) << shift;
    }
};

// Channel needs colour masks that map straight to red, green and blue, so a screen with another
// kind of default visual is refused.
Visual* trueColorVisual(Display* d)
{
    Visual* visual = DefaultVisual(d, DefaultScreen(d));
    if (visual->c_class != TrueColor)
        throw std::runtime_error("the X screen's default visual is not TrueColor");
    return visual;
}

} // namespace

ParentWindow::ParentWindow(Connection& connection, int width, int height, Rgba background)
    : ParentWindow(connection, width, height, ParentWindowOptions{.background = background})
{}

ParentWindow::ParentWindow(Connection& connection, int width, int height,
                           const ParentWindowOptions& options)
    : connection_(connection), background_(options.background)
{
    Display* d = connection_.get();
    const int screen = DefaultScreen(d);
    Visual* visual = trueColorVisual(d);
    int depth = DefaultDepth(d, screen);
    XVisualInfo argb{};
    if (options.argb) {
        if (!XMatchVisualInfo(d, screen, 32, TrueColor, &argb))
            throw std::runtime_error("the X server offers no 32-bit TrueColor visual");
        visual = argb.visual;
        depth = 32;
        // A window whose visual differs from its parent's needs a colormap made for that visual,
        // or the server rejects its creation. It belongs to this object and is freed after the
        // window.
        colormap_ = XCreateColormap(d, connection_.root(), visual, AllocNone);
    }
    depth_ = depth;
    // Opaque: the bits no colour channel takes are alpha.
    const unsigned long alpha =
        depth >= 32 ? 0xFFFFFFFFul & ~(visual->red_mask | visual->green_mask | visual->blue_mask)
                    : 0;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = alpha | Channel(visual->red_mask).write(background_.r) |
                                  Channel(visual->green_mask).write(background_.g) |
                                  Channel(visual->blue_mask).write(background_.b);
    // Must be given even though the border is 0 wide: by default it is copied from the parent,
    // which fails when the depths differ.
    attributes.border_pixel = 0;
    attributes.colormap = colormap_ ? colormap_ : DefaultColormap(d, screen);
    // SubstructureNotifyMask brings the CreateNotify events of direct children.
    attributes.event_mask = options.watchChildren ? SubstructureNotifyMask : NoEventMask;
    window_ = XCreateWindow(
        d, connection_.root(), options.x, options.y, static_cast<unsigned>(std::max(width, 1)),
        static_cast<unsigned>(std::max(height, 1)), 0, depth, InputOutput, visual,
        CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    XStoreName(d, window_, "vst3host editor");
    if (options.mapped) {
        // The destructor does not run when a constructor throws, so the window and the colormap
        // are released by hand before the error goes on.
        try {
            map();
        } catch (...) {
            XDestroyWindow(d, window_);
            if (colormap_)
                XFreeColormap(d, colormap_);
            connection_.sync();
            throw;
        }
    }
    connection_.sync();
}

ParentWindow::~ParentWindow()
{
    // Detaching first keeps the frame from calling resize() on an object that is going away.
    // destroy() does nothing if the window was already destroyed.
    detach();
    destroy();
    if (colormap_)
        XFreeColormap(connection_.get(), colormap_);
    connection_.sync();
}

void ParentWindow::map()
{
    XMapRaised(connection_.get(), window_);
    // No window manager runs on a test server: mapping is done once the server says so.
    connection_.sync();
    // Viewable means that the window and all its ancestors are mapped, so after reparent() this
    // also depends on the new parent being mapped.
    if (!isViewable(window_))
        throw std::runtime_error("the editor's parent window did not become viewable");
}

void ParentWindow::unmap()
{
    if (!window_)
        return;
    XUnmapWindow(connection_.get(), window_);
    connection_.sync();
}

// The position is relative to the new parent. The window keeps its id, so its children and callers
// holding that id are unaffected.
void ParentWindow::reparent(WindowId newParent, int x, int y)
{
    if (!window_)
        return;
    XReparentWindow(connection_.get(), window_, newParent, x, y);
    connection_.sync();
}

// The server destroys all windows inside it as well, the embedded editor's included.
void ParentWindow::destroy()
{
    if (!window_)
        return;
    XDestroyWindow(connection_.get(), window_);
    window_ = 0;
    connection_.sync();
}

void ParentWindow::resize(int width, int height)
{
    if (!window_)
        return;
    // Sizes below 1 are raised to 1, since X treats a zero width or height as an error.
    XResizeWindow(connection_.get(), window_, static_cast<unsigned>(std::max(width, 1)),
                  static_cast<unsigned>(std::max(height, 1)));
    connection_.sync();
}

void ParentWindow::move(int x, int y)
{
    if (!window_)
        return;
    XMoveWindow(connection_.get(), window_, x, y);
    connection_.sync();
}

Rect ParentWindow::geometry() const
{
    return geometryOf(window_);
}

void ParentWindow::attach(PlugFrame& frame)
{
    // An earlier frame loses its callback first, so at most one frame drives this window. The new
    // one is held by a counted pointer, which keeps it alive until detach() has emptied its
    // callback.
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
    if (!window_)
        return {};
    return connection_.children(window_);
}

// Answers the first child listed, or 0, which is no valid window id, when there is none.
WindowId ParentWindow::child() const
{
    const auto list = children();
    return list.empty() ? 0 : list.front();
}

// The position is relative to the window's own parent, and the size leaves out the border. A
// failed query gives an empty rectangle.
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
    XWindowAttributes attributes{};
    return XGetWindowAttributes(connection_.get(), window, &attributes) &&
           attributes.map_state == IsViewable;
}

Image ParentWindow::capture() const
{
    const Rect g = geometry();
    return capture({0, 0, g.width, g.height});
}

// The area is in the window's own coordinates. The picture takes in what visible child windows
// show, which is how an embedded editor can be captured through its parent. An empty image comes
// back when the window is gone or the server gives no picture.
Image ParentWindow::capture(Rect area) const
{
    if (!window_)
        return {};
    Display* d = connection_.get();
    connection_.sync();
    Image image;
    XImage* x = XGetImage(d, window_, area.x, area.y, static_cast<unsigned>(area.width),
                          static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (!x)
        return image;
    const Channel red(x->red_mask), green(x->green_mask), blue(x->blue_mask);
    image.width = area.width;
    image.height = area.height;
    image.pixels.resize(static_cast<std::size_t>(area.width) * area.height);
    for (int y = 0; y < area.height; ++y) {
        for (int col = 0; col < area.width; ++col) {
            const unsigned long p = XGetPixel(x, col, y);
            // Pixels are stored row by row: column 3 of row 2 in an area 100 wide lands at index
            // 203. Alpha is set to 255 whatever the server's pixel holds.
            image.pixels[static_cast<std::size_t>(y * area.width + col)] = {
                red.read(p), green.read(p), blue.read(p), 255};
        }
    }
    XDestroyImage(x);
    return image;
}

} // namespace vst3host::x11
