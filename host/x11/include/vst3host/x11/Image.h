// Pixels read back from an X11 window: colours, rectangles and images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

} // namespace vst3host::x11
