/*
 * Blurs an alpha image in place by running a sliding-window average over every row, then every
 * column, three times.
 */
#include "Blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace iplug::igraphics {

namespace {

// One box pass over n samples spaced step apart, with zeros beyond the ends.
void BoxPass(unsigned char* line, int n, int step, int r, std::vector<unsigned>& tmp)
{
    // Results go to tmp first, because the running sum later subtracts the original samples.
    tmp.assign(static_cast<size_t>(n), 0);
    const unsigned window = static_cast<unsigned>(2 * r + 1);
    unsigned sum = 0;
    for (int i = 0; i < std::min(r, n); ++i)
        sum += line[i * step];
    for (int i = 0; i < n; ++i) {
        if (i + r < n)
            sum += line[(i + r) * step];
        // Adding half the window rounds to nearest: with r = 1, samples 0, 90, 0 give (90 + 1) / 3
        // = 30 at each place.
        tmp[static_cast<size_t>(i)] = (sum + window / 2) / window;
        if (i - r >= 0)
            sum -= line[(i - r) * step];
    }
    for (int i = 0; i < n; ++i)
        line[i * step] = static_cast<unsigned char>(tmp[static_cast<size_t>(i)]);
}

} // namespace

void BlurAlpha(unsigned char* data, int width, int height, int stride, double radius)
{
    // Radius 6 gives r = 2, so three passes reach 6 pixels.
    const int r = std::max(1, static_cast<int>(std::lround(radius / 3.0)));
    std::vector<unsigned> tmp;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y)
            BoxPass(data + y * stride, width, 1, r, tmp);
        for (int x = 0; x < width; ++x)
            BoxPass(data + x, height, stride, r, tmp);
    }
}

} // namespace iplug::igraphics
