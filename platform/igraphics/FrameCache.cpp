#include "FrameCache.h"

#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <mutex>

namespace iplug::igraphics {

namespace {

// One frame of one bitmap at one drawn size.
struct FrameKey {
    std::uintptr_t bitmap;
    int nFrames;
    bool horizontal;
    int frame;
    int width;
    int height;
    auto operator<=>(const FrameKey&) const = default;
};

struct CachedFrame {
    FrameKey key;
    cairo_surface_t* surface;
    size_t bytes; // 0 for a view of the decoded pixels
};

struct FrameStore {
    std::mutex mutex;
    std::list<CachedFrame> frames; // most recently drawn first
    std::map<FrameKey, std::list<CachedFrame>::iterator> index;
    size_t bytes = 0;
    size_t limit = FrameCache::kDefaultLimitBytes;
    long scaled = 0;

    // Answers the frame after the dropped one.
    std::list<CachedFrame>::iterator Drop(std::list<CachedFrame>::iterator it)
    {
        bytes -= it->bytes;
        cairo_surface_destroy(it->surface);
        index.erase(it->key);
        return frames.erase(it);
    }
    // Drops the least recently drawn frames until `incoming` more bytes fit (or none is left
    // to drop: a frame larger than the limit is still kept until the next one comes). A
    // dropped frame of the wanted size is handed back to be drawn over, which spares
    // allocating and clearing new memory; the caller owns that reference.
    cairo_surface_t* MakeRoom(size_t incoming, int width, int height)
    {
        cairo_surface_t* reusable = nullptr;
        auto it = frames.end();
        while (bytes + incoming > limit && it != frames.begin()) {
            --it;
            if (it->bytes == 0)
                continue; // a view of decoded pixels frees nothing
            if (!reusable && cairo_image_surface_get_width(it->surface) == width &&
                cairo_image_surface_get_height(it->surface) == height)
                reusable = cairo_surface_reference(it->surface);
            it = Drop(it);
        }
        return reusable;
    }
};

// Never destroyed: decoded images held by the process-wide image cache leave at exit, after
// function-local statics made later than that cache, and take their frames with them.
FrameStore& Frames()
{
    static FrameStore* const store = new FrameStore;
    return *store;
}

size_t SurfaceBytes(cairo_surface_t* s)
{
    return size_t(cairo_image_surface_get_stride(s)) * size_t(cairo_image_surface_get_height(s));
}

template <class F>
auto Locked(F&& f)
{
    FrameStore& store = Frames();
    std::lock_guard lock(store.mutex);
    return f(store);
}

} // namespace

size_t FrameCache::LimitBytes()
{
    return Locked([](FrameStore& s) { return s.limit; });
}

void FrameCache::SetLimitBytes(size_t bytes)
{
    Locked([bytes](FrameStore& s) {
        s.limit = bytes;
        if (cairo_surface_t* spare = s.MakeRoom(0, 0, 0))
            cairo_surface_destroy(spare);
    });
}

size_t FrameCache::Bytes()
{
    return Locked([](FrameStore& s) { return s.bytes; });
}

long FrameCache::ScaleCount()
{
    return Locked([](FrameStore& s) { return s.scaled; });
}

cairo_surface_t* FrameCache::Frame(const void* image, int nFrames, bool horizontal, int frame,
                                   int width, int height,
                                   const std::function<cairo_surface_t*()>& source)
{
    FrameStore& store = Frames();
    std::lock_guard lock(store.mutex);
    const FrameKey key{
        reinterpret_cast<std::uintptr_t>(image), nFrames, horizontal, frame, width, height};
    if (const auto hit = store.index.find(key); hit != store.index.end()) {
        store.frames.splice(store.frames.begin(), store.frames, hit->second);
        return hit->second->surface;
    }

    cairo_surface_t* original = source();
    if (!original)
        return nullptr;
    const int sw = cairo_image_surface_get_width(original);
    const int sh = cairo_image_surface_get_height(original);
    cairo_surface_t* result = original;
    size_t bytes = 0;
    if (sw != width || sh != height) {
        // Each frame is scaled on its own, so its neighbours never bleed into it.
        bytes = size_t(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width)) * size_t(height);
        cairo_surface_t* scaled = store.MakeRoom(bytes, width, height);
        if (!scaled)
            scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        bytes = SurfaceBytes(scaled);
        cairo_t* cr = cairo_create(scaled);
        cairo_scale(cr, double(width) / sw, double(height) / sh);
        cairo_set_source_surface(cr, original, 0, 0);
        cairo_pattern_t* pattern = cairo_get_source(cr);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(original);
        cairo_surface_flush(scaled);
        result = scaled;
        ++store.scaled;
    }
    store.frames.push_front({key, result, bytes});
    store.index.emplace(key, store.frames.begin());
    store.bytes += bytes;
    return result;
}

void FrameCache::Forget(const void* image)
{
    // Every frame of the image, views of its pixels included.
    FrameStore& store = Frames();
    std::lock_guard lock(store.mutex);
    const auto self = reinterpret_cast<std::uintptr_t>(image);
    const FrameKey first{self, std::numeric_limits<int>::min(), false, 0, 0, 0};
    for (auto it = store.index.lower_bound(first);
         it != store.index.end() && it->first.bitmap == self;)
        store.Drop((it++)->second);
}

} // namespace iplug::igraphics
