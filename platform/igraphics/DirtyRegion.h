#pragma once

// The areas of the drawing surface to draw again at the next redraw, in whole pixels.
// Areas that overlap or abut are merged into their union; past a limit everything becomes
// one rectangle.

#include <cstddef>
#include <vector>

namespace iplug::igraphics {

// A rectangle of whole pixels of the drawing surface.
struct PixelRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool Empty() const { return w <= 0 || h <= 0; }
    bool operator==(const PixelRect&) const = default;
};

// Whether two rectangles share at least one pixel.
bool Overlap(const PixelRect& a, const PixelRect& b);
// Whether two rectangles share a pixel or an edge: their union covers nothing else.
bool OverlapOrAbut(const PixelRect& a, const PixelRect& b);
PixelRect Union(const PixelRect& a, const PixelRect& b);

class DirtyRegion {
public:
    static constexpr std::size_t kMaxRects = 16;

    void Add(PixelRect r);
    void Clear() { mRects.clear(); }
    bool Empty() const { return mRects.empty(); }
    const std::vector<PixelRect>& Rects() const { return mRects; }
    // Hands the rectangles over and leaves the region empty.
    void MoveTo(std::vector<PixelRect>& out);

private:
    std::vector<PixelRect> mRects;
};

} // namespace iplug::igraphics
