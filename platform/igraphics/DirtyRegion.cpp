/*
 * Gathers rectangles that need drawing and keeps them few and separate. Add() joins a new
 * rectangle with those it touches, using OverlapOrAbut() and Union(), and MoveTo() hands the
 * result to the caller.
 */
#include "DirtyRegion.h"

#include <algorithm>

namespace iplug::igraphics {

bool Overlap(const PixelRect& a, const PixelRect& b)
{
    // Strict comparisons leave out shared edges: {0, 0, 10, 10} and {10, 0, 5, 5} do not overlap,
    // though they do abut, where <= is used.
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool OverlapOrAbut(const PixelRect& a, const PixelRect& b)
{
    return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

// The result is the bounding box, so it can take in pixels of neither. An empty rectangle would
// still stretch it, which is why Add() drops those first.
PixelRect Union(const PixelRect& a, const PixelRect& b)
{
    const int l = std::min(a.x, b.x);
    const int t = std::min(a.y, b.y);
    const int r = std::max(a.x + a.w, b.x + b.w);
    const int bt = std::max(a.y + a.h, b.y + b.h);
    return {l, t, r - l, bt - t};
}

void DirtyRegion::Add(PixelRect r)
{
    if (r.Empty())
        return;
    // The search restarts after each merge, because the grown rectangle may reach ones already
    // passed and erase() ends the iterator's use. With {0, 0, 10, 10} and {20, 0, 10, 10} stored,
    // adding {10, 0, 10, 10} joins both into {0, 0, 30, 10}. Afterwards no stored rectangles
    // touch.
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = mRects.begin(); it != mRects.end(); ++it) {
            if (OverlapOrAbut(*it, r)) {
                r = Union(*it, r);
                mRects.erase(it);
                merged = true;
                break;
            }
        }
    }
    mRects.push_back(r);
    // The 17th separate rectangle turns the whole list into one bounding box.
    if (mRects.size() > kMaxRects) {
        PixelRect all = mRects.front();
        for (const PixelRect& d : mRects)
            all = Union(all, d);
        mRects.assign(1, all);
    }
}

void DirtyRegion::MoveTo(std::vector<PixelRect>& out)
{
    // Swapping avoids a copy and leaves the caller's old buffer here for reuse; its former
    // contents are discarded.
    out.swap(mRects);
    mRects.clear();
}

} // namespace iplug::igraphics
