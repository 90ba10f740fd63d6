// Synthetic pointer and modifier input through XTest, as a user's hand gives it.
#pragma once

#include "vst3host/x11/Connection.h"

#include <utility>

namespace vst3host::x11 {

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

} // namespace vst3host::x11
