// The host's side of an X11 session for editor tests: a connection, the top-level window a
// plug-in's view is embedded in, pixel read-back, and pumping the run loop while waiting.
// Xlib's own header stays out of this one (its macros clash with other code).
#pragma once

#include "vst3host/PlugFrame.h"
#include "vst3host/RunLoop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;

namespace vst3host::x11 {

using WindowId = unsigned long; // an X11 XID

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    bool operator==(const Rgba&) const = default;
    // From 0xRRGGBB, opaque.
    static constexpr Rgba fromRgb(std::uint32_t rgb)
    {
        return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                static_cast<std::uint8_t>(rgb), 255};
    }
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

// 32-bit RGBA pixels, rows top to bottom, four bytes per pixel in the order r, g, b, a.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;

    Rgba at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    const std::uint8_t* bytes() const
    {
        return reinterpret_cast<const std::uint8_t*>(pixels.data());
    }
    // Pixels of the colour inside the rectangle (clipped to the image).
    int count(Rgba colour, Rect area) const;
    int count(Rgba colour) const { return count(colour, {0, 0, width, height}); }
};
static_assert(sizeof(Rgba) == 4);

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
    // Takes the events that have arrived and throws them away.
    void drain();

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
};

// A mapped top-level window of a given size and background, to embed a view in. Close the
// view before the window goes, as a host does: otherwise the plug-in's window dies under it.
class ParentWindow {
public:
    ParentWindow(Connection& connection, int width, int height,
                 Rgba background = Rgba::fromRgb(0x202020));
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
    Ptr<PlugFrame> frame_;
};

// Synthetic pointer and modifier input through XTest, as a user's hand gives it.
class Pointer {
public:
    enum Modifier : unsigned { Shift = 1u << 0, Control = 1u << 1 };

    // Throws std::runtime_error when the server lacks XTest.
    explicit Pointer(Connection& connection);
    // Lets go of any modifier still held.
    ~Pointer();
    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;

    // Moves to (x, y) in the window's coordinates.
    void moveTo(WindowId window, int x, int y);
    // Where the pointer is now, in the window's coordinates.
    std::pair<int, int> position(WindowId window) const;
    // Buttons 1 to 7: 1 left, 2 middle, 3 right, 4/5 wheel up/down, 6/7 wheel left/right.
    void press(int button);
    void release(int button);
    void click(int button);
    // One wheel step per unit: up for positive steps (button 4), down for negative (5).
    void wheel(int steps);
    void holdModifiers(unsigned modifiers);
    void releaseModifiers(unsigned modifiers);
    unsigned heldModifiers() const { return held_; }

    // Holds modifiers for a scope.
    class Held {
    public:
        Held(Pointer& pointer, unsigned modifiers) : pointer_(pointer), modifiers_(modifiers)
        {
            pointer_.holdModifiers(modifiers_);
        }
        ~Held() { pointer_.releaseModifiers(modifiers_); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        Pointer& pointer_;
        unsigned modifiers_;
    };

private:
    void button(int button, bool down);
    void key(unsigned modifier, bool down);

    Connection& connection_;
    unsigned held_ = 0;
};

// Runs the loop's callbacks until done() holds or the timeout ends, taking the host
// connection's events between passes. The host's requests are synced first, so the server
// has seen them before the plug-in is given time.
bool pumpUntil(RunLoop& loop, Connection& connection, const std::function<bool()>& done,
               std::chrono::milliseconds timeout);
void pumpFor(RunLoop& loop, Connection& connection, std::chrono::milliseconds duration);

} // namespace vst3host::x11
