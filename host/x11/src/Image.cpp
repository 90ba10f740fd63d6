/*
 * Counts the pixels of one exact colour in an area of an image, after clipping that area to the
 * image.
 */
#include "vst3host/x11/Image.h"

#include <algorithm>

namespace vst3host::x11 {

int Image::count(Rgba colour, Rect area) const
{
    // The bounds are half-open. An area with x = -2 and width 5 covers columns 0 to 2, and one
    // wholly outside the image leaves a range with no pixels, so the count is 0.
    const int x0 = std::max(area.x, 0);
    const int y0 = std::max(area.y, 0);
    const int x1 = std::min(area.x + area.width, width);
    const int y1 = std::min(area.y + area.height, height);
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += at(x, y) == colour ? 1 : 0;
    return n;
}

} // namespace vst3host::x11
