#include "IBitmap.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace iplug::igraphics {

APIBitmap::APIBitmap(DecodedImage image, int resolution)
    : mImage(std::move(image)), mResolution(std::max(resolution, 1))
{}

APIBitmap::~APIBitmap()
{
    for (ScaledStrip& strip : mStrips)
        DestroyFrames(strip);
}

void APIBitmap::DestroyFrames(ScaledStrip& strip)
{
    for (cairo_surface_t*& s : strip.frames) {
        if (s)
            cairo_surface_destroy(s);
        s = nullptr;
    }
}

cairo_surface_t* APIBitmap::SourceFrame(int nFrames, bool horizontal, int frame) const
{
    const int fw = horizontal ? mImage.width / nFrames : mImage.width;
    const int fh = horizontal ? mImage.height : mImage.height / nFrames;
    if (fw <= 0 || fh <= 0)
        return nullptr;
    const int stride = mImage.width * 4;
    const size_t offset =
        horizontal ? size_t(frame) * fw : size_t(frame) * size_t(fh) * size_t(mImage.width);
    auto* data = reinterpret_cast<unsigned char*>(mImage.pixels.get() + offset);
    return cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, fw, fh, stride);
}

cairo_surface_t* APIBitmap::GetFrame(int nFrames, bool horizontal, int frame, double totalScale,
                                     int width, int height)
{
    if (mImage.Empty() || nFrames <= 0 || frame < 0 || frame >= nFrames || width <= 0 ||
        height <= 0)
        return nullptr;

    std::lock_guard lock(mMutex);
    ScaledStrip* strip = nullptr;
    for (ScaledStrip& s : mStrips) {
        if (s.totalScale == totalScale && s.nFrames == nFrames && s.horizontal == horizontal &&
            s.width == width && s.height == height)
            strip = &s;
    }
    if (!strip) {
        if (mStrips.size() >= kMaxScalesKept) {
            auto oldest = std::min_element(mStrips.begin(), mStrips.end(),
                                           [](auto& a, auto& b) { return a.lastUse < b.lastUse; });
            DestroyFrames(*oldest);
            mStrips.erase(oldest);
        }
        ScaledStrip s;
        s.totalScale = totalScale;
        s.nFrames = nFrames;
        s.horizontal = horizontal;
        s.width = width;
        s.height = height;
        s.frames.assign(static_cast<size_t>(nFrames), nullptr);
        mStrips.push_back(std::move(s));
        strip = &mStrips.back();
    }
    strip->lastUse = ++mUseCounter;

    cairo_surface_t*& cached = strip->frames[static_cast<size_t>(frame)];
    if (cached)
        return cached;

    cairo_surface_t* source = SourceFrame(nFrames, horizontal, frame);
    if (!source)
        return nullptr;
    const int sw = cairo_image_surface_get_width(source);
    const int sh = cairo_image_surface_get_height(source);
    if (sw == width && sh == height) {
        cached = source;
        return cached;
    }

    // Each frame is scaled on its own, so its neighbours never bleed into it.
    cairo_surface_t* scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(scaled);
    cairo_scale(cr, double(width) / sw, double(height) / sh);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    cairo_surface_flush(scaled);
    cached = scaled;
    return cached;
}

IBitmap::IBitmap(std::shared_ptr<APIBitmap> bitmap, int nFrames, bool framesAreHorizontal,
                 std::string name)
    : mRequestedFrames(nFrames), mHorizontal(framesAreHorizontal), mName(std::move(name))
{
    if (bitmap && bitmap->PixelWidth() > 0 && bitmap->PixelHeight() > 0 && nFrames > 0) {
        mBitmap = std::move(bitmap);
        mW = mBitmap->PixelWidth() / mBitmap->Resolution();
        mH = mBitmap->PixelHeight() / mBitmap->Resolution();
        mN = nFrames;
    }
}

int FrameForValue(double value, int nFrames)
{
    if (nFrames <= 1)
        return 0;
    const double v = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    const int frame = static_cast<int>((nFrames - 1) * v + 0.5);
    return std::clamp(frame, 0, nFrames - 1);
}

namespace {

struct CacheStore {
    std::mutex mutex;
    std::map<std::pair<std::string, int>, std::shared_ptr<APIBitmap>> entries;
    int decodes = 0;
};

CacheStore& Store()
{
    static CacheStore store;
    return store;
}

} // namespace

std::shared_ptr<APIBitmap> BitmapCache::Find(const std::string& name, int resolution)
{
    CacheStore& store = Store();
    std::lock_guard lock(store.mutex);
    const auto it = store.entries.find({name, resolution});
    return it == store.entries.end() ? nullptr : it->second;
}

void BitmapCache::Add(const std::string& name, int resolution, std::shared_ptr<APIBitmap> bitmap)
{
    CacheStore& store = Store();
    std::lock_guard lock(store.mutex);
    store.entries[{name, resolution}] = std::move(bitmap);
}

int BitmapCache::DecodeCount()
{
    CacheStore& store = Store();
    std::lock_guard lock(store.mutex);
    return store.decodes;
}

void BitmapCache::NoteDecode()
{
    CacheStore& store = Store();
    std::lock_guard lock(store.mutex);
    ++store.decodes;
}

void BitmapCache::Clear()
{
    CacheStore& store = Store();
    std::lock_guard lock(store.mutex);
    store.entries.clear();
}

} // namespace iplug::igraphics
