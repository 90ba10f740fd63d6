/*
 * Turns image files into shared decoded strips and supplies single frames of them as cairo
 * surfaces. LoadBitmap looks in the process-wide cache, decodes on a miss and wraps the result in
 * an IBitmap handle; FrameForValue picks a frame number and APIBitmap::GetFrame answers its
 * surface. Cache access runs under one mutex, but decoding happens outside it. Cache and handles
 * share ownership of an image.
 */
#include "IBitmap.h"

#include "FrameCache.h"
#include "IParam.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

namespace iplug::igraphics {

namespace {

// Runs f on a store under its lock and answers what f answers.
template <class Store, class F>
auto Locked(Store& store, F&& f)
{
    std::lock_guard lock(store.mutex);
    return f(store);
}

} // namespace

// A resolution below 1 is raised to 1, because IBitmap divides the pixel size by it.
APIBitmap::APIBitmap(DecodedImage image, int resolution)
    : mImage(std::move(image)), mResolution(std::max(resolution, 1))
{}

APIBitmap::~APIBitmap()
{
    // Frames are filed under this address and may point into mImage, so they are dropped while the
    // pixels still exist and before the address can be reused.
    FrameCache::Forget(this);
}

cairo_surface_t* APIBitmap::SourceFrame(int nFrames, bool horizontal, int frame) const
{
    const int fw = horizontal ? mImage.width / nFrames : mImage.width;
    const int fh = horizontal ? mImage.height : mImage.height / nFrames;
    if (fw <= 0 || fh <= 0)
        return nullptr;
    // A frame's rows are as far apart as the strip's, even when frames lie side by side. The
    // offset below counts pixels: in a 300x100 horizontal strip of 3, frame 2 starts at 200; in a
    // 100x300 vertical one, at 2 * 100 * 100 = 20000.
    const int stride = mImage.width * 4;
    const size_t offset =
        horizontal ? size_t(frame) * fw : size_t(frame) * size_t(fh) * size_t(mImage.width);
    auto* data = reinterpret_cast<unsigned char*>(mImage.pixels.get() + offset);
    return cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, fw, fh, stride);
}

cairo_surface_t* APIBitmap::GetFrame(int nFrames, bool horizontal, int frame, int width, int height)
{
    if (mImage.Empty() || nFrames <= 0 || frame < 0 || frame >= nFrames || width <= 0 ||
        height <= 0)
        return nullptr;
    return FrameCache::Frame(this, nFrames, horizontal, frame, width, height,
                             [&] { return SourceFrame(nFrames, horizontal, frame); });
}

IBitmap::IBitmap(std::shared_ptr<APIBitmap> bitmap, int nFrames, bool framesAreHorizontal,
                 std::string name)
    : mRequestedFrames(nFrames), mHorizontal(framesAreHorizontal), mName(std::move(name))
{
    // A rejected bitmap leaves size and frame count at zero, but the name and requested count
    // stay, so the load can be repeated later.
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
    // With 5 frames, 0.375 gives 4 * 0.375 + 0.5 = 2, so frame 2; 1.0 gives 4.5, cut to frame 4.
    const int frame = static_cast<int>((nFrames - 1) * Clamp01(value) + 0.5);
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
    return Locked(Store(), [&](CacheStore& s) {
        const auto it = s.entries.find({name, resolution});
        return it == s.entries.end() ? nullptr : it->second;
    });
}

void BitmapCache::Add(const std::string& name, int resolution, std::shared_ptr<APIBitmap> bitmap)
{
    Locked(Store(), [&](CacheStore& s) { s.entries[{name, resolution}] = std::move(bitmap); });
}

int BitmapCache::DecodeCount()
{
    return Locked(Store(), [](CacheStore& s) { return s.decodes; });
}

void BitmapCache::NoteDecode()
{
    Locked(Store(), [](CacheStore& s) { ++s.decodes; });
}

void BitmapCache::Clear()
{
    // An image that no handle holds is destroyed here with the lock held. The mutex is not
    // recursive, so ~APIBitmap must not call back into this cache.
    Locked(Store(), [](CacheStore& s) { s.entries.clear(); });
}

IBitmap LoadBitmap(const ResourceLocator& locator, const std::string& name, int nStates,
                   bool framesAreHorizontal, int target)
{
    if (auto hit = BitmapCache::Find(name, target))
        return IBitmap(hit, nStates, framesAreHorizontal, name);
    for (const BitmapFile& file : locator.LocateBitmap(name, target)) {
        // The file found may have another resolution than the target. If target 2 finds just a 1x
        // file, the entry is kept under 1, so later loads miss above and hit here.
        if (auto hit = BitmapCache::Find(name, file.resolution))
            return IBitmap(hit, nStates, framesAreHorizontal, name);
        DecodedImage image = DecodeImageFile(file.path);
        // Counted before the check, so a failed decode counts too. It is not cached and is tried
        // again on the next load.
        BitmapCache::NoteDecode();
        if (image.Empty())
            continue; // an undecodable file: try the next resolution
        auto bitmap = std::make_shared<APIBitmap>(std::move(image), file.resolution);
        BitmapCache::Add(name, file.resolution, bitmap);
        return IBitmap(bitmap, nStates, framesAreHorizontal, name);
    }
    return IBitmap(nullptr, nStates, framesAreHorizontal, name);
}

} // namespace iplug::igraphics
