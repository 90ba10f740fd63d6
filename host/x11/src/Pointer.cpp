/*
 * Acts as a user's mouse and modifier keys through the XTest extension. The input is made at the
 * server, so it goes to the window under the pointer: call moveTo() before pressing a button.
 * Clicks and wheel steps are built from button(), and modifiers go through key(), with held_
 * recording which ones this object has down.
 */
#include "vst3host/x11/Pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <stdexcept>

namespace vst3host::x11 {

Pointer::Pointer(Connection& connection) : connection_(connection)
{
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(connection_.get(), &event, &error, &major, &minor))
        throw std::runtime_error("the X server has no XTest extension");
}

Pointer::~Pointer()
{
    // Key state lives in the server, so a modifier left down would affect later input there.
    releaseModifiers(held_);
}

void Pointer::moveTo(WindowId window, int x, int y)
{
    Display* d = connection_.get();
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    // XTest motion takes positions on the root window, so the window's own coordinates are
    // converted first.
    XTranslateCoordinates(d, window, connection_.root(), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rootX, rootY, CurrentTime);
    connection_.sync();
}

// The result is relative to the given window and may be negative or past its size when the pointer
// is outside it.
std::pair<int, int> Pointer::position(WindowId window) const
{
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned mask = 0;
    XQueryPointer(connection_.get(), window, &root, &child, &rootX, &rootY, &x, &y, &mask);
    return {x, y};
}

void Pointer::button(int button, bool down)
{
    if (button < 1 || button > 7)
        throw std::invalid_argument("pointer buttons are 1 to 7");
    XTestFakeButtonEvent(connection_.get(), static_cast<unsigned>(button), down ? True : False,
                         CurrentTime);
    connection_.sync();
}

void Pointer::press(int b)
{
    button(b, true);
}

void Pointer::release(int b)
{
    button(b, false);
}

void Pointer::click(int b)
{
    press(b);
    release(b);
}

void Pointer::wheel(int steps)
{
    // X reports the wheel as buttons: 3 steps click button 4 three times, -2 steps click button 5
    // twice, and 0 does nothing.
    for (int i = 0; i < std::abs(steps); ++i)
        click(steps > 0 ? 4 : 5);
}

void Pointer::key(unsigned modifier, bool down)
{
    Display* d = connection_.get();
    // Takes one modifier at a time: any value other than Shift presses the left Control key.
    const KeySym sym = modifier == Shift ? XK_Shift_L : XK_Control_L;
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (code == 0)
        throw std::runtime_error("the X server's keymap has no key for a modifier");
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    connection_.sync();
}

void Pointer::holdModifiers(unsigned modifiers)
{
    for (unsigned m : {unsigned{Shift}, unsigned{Control}}) {
        // Modifiers already down are skipped. With Shift held, asking for Shift and Control
        // presses just Control. held_ changes after key() returns, so a key that could not be
        // pressed is not recorded.
        if ((modifiers & m) && !(held_ & m)) {
            key(m, true);
            held_ |= m;
        }
    }
}

void Pointer::releaseModifiers(unsigned modifiers)
{
    for (unsigned m : {unsigned{Shift}, unsigned{Control}}) {
        // Lets go only of modifiers this object pressed; others in the request are ignored.
        if ((modifiers & m) && (held_ & m)) {
            key(m, false);
            held_ &= ~m;
        }
    }
}

} // namespace vst3host::x11
