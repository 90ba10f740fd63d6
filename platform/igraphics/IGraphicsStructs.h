#pragma once

// Small value types of the editor: rectangles in editor units, colours, text styles, mouse
// modifiers and the enumerations the controls take.

#include <algorithm>
#include <cmath>
#include <string>

namespace iplug::igraphics {

inline constexpr int kNoParameter = -1;

enum class EDirection { Vertical, Horizontal };
enum class EBlend { Default, Clobber, SrcOver, Add };
enum class EAlign { Near, Center, Far };
enum class EVAlign { Top, Middle, Bottom };
enum class ECursor { Arrow, SizeNWSE };

// A rectangle: left and top inside, right and bottom outside.
struct IRECT {
    float L = 0.f;
    float T = 0.f;
    float R = 0.f;
    float B = 0.f;

    constexpr IRECT() = default;
    constexpr IRECT(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}

    static constexpr IRECT MakeXYWH(float x, float y, float w, float h)
    {
        return IRECT(x, y, x + w, y + h);
    }

    constexpr float W() const { return R - L; }
    constexpr float H() const { return B - T; }
    constexpr float MW() const { return 0.5f * (L + R); }
    constexpr float MH() const { return 0.5f * (T + B); }
    constexpr bool Empty() const { return !(R > L) || !(B > T); }

    constexpr bool Contains(float x, float y) const { return x >= L && x < R && y >= T && y < B; }
    constexpr IRECT Union(const IRECT& o) const
    {
        if (Empty())
            return o;
        if (o.Empty())
            return *this;
        return IRECT(std::min(L, o.L), std::min(T, o.T), std::max(R, o.R), std::max(B, o.B));
    }
    constexpr IRECT GetPadded(float p) const { return IRECT(L - p, T - p, R + p, B + p); }
    constexpr IRECT GetScaled(float s) const { return IRECT(L * s, T * s, R * s, B * s); }

    constexpr bool operator==(const IRECT&) const = default;
};

// Alpha, red, green, blue, each 0 to 255.
struct IColor {
    int A = 255;
    int R = 0;
    int G = 0;
    int B = 0;

    constexpr IColor() = default;
    constexpr IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}
    constexpr bool operator==(const IColor&) const = default;
};

inline constexpr IColor COLOR_TRANSPARENT(0, 0, 0, 0);
inline constexpr IColor COLOR_TRANSLUCENT(10, 0, 0, 0);
inline constexpr IColor COLOR_BLACK(255, 0, 0, 0);
inline constexpr IColor COLOR_WHITE(255, 255, 255, 255);

// A text style: font ID, size in editor units, colour and alignment.
struct IText {
    float mSize = 14.f;
    IColor mFGColor = COLOR_BLACK;
    std::string mFont = "Roboto-Regular";
    EAlign mAlign = EAlign::Center;
    EVAlign mVAlign = EVAlign::Middle;
};

inline const IText DEFAULT_TEXT{};

// Buttons and modifier keys as the controls see them.
struct IMouseMod {
    bool L = false; // left button
    bool R = false; // right button
    bool S = false; // shift
    bool C = false; // control
    bool A = false; // alt

    // Fine adjustment is asked for with shift or control.
    constexpr bool Fine() const { return S || C; }
};

} // namespace iplug::igraphics
