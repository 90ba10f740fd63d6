#pragma once

// The scaled frames of every decoded image, for the whole process, within a byte limit: the
// frames drawn least recently are dropped first, one frame at a time, so a frame that comes
// back costs one frame's scaling. Frames drawn at their own size cost nothing here.

#include <cairo.h>

#include <cstddef>
#include <functional>

namespace iplug::igraphics {

class FrameCache {
public:
    static constexpr size_t kDefaultLimitBytes = size_t(64) << 20;

    static size_t LimitBytes();
    // Drops frames at once down to the new limit.
    static void SetLimitBytes(size_t bytes);
    // Pixel bytes of the scaled frames kept now.
    static size_t Bytes();
    // Frames scaled since the start.
    static long ScaleCount();

    // Frame `frame` of a strip of nFrames of `image`, drawn width x height pixels: from the
    // cache, else the source frame itself when it has that size, else a copy scaled on
    // first use. source makes the source frame (a surface the cache then owns), or null
    // when the frame is empty. The surface stays valid until the next call for any image.
    static cairo_surface_t* Frame(const void* image, int nFrames, bool horizontal, int frame,
                                  int width, int height,
                                  const std::function<cairo_surface_t*()>& source);
    // Drops every frame of an image that goes away.
    static void Forget(const void* image);
};

} // namespace iplug::igraphics
