#pragma once

// Decoded images and the handles controls hold. A decoded image (APIBitmap) is shared by
// every handle that loads the same file at the same resolution, for the whole process. Its
// frames, scaled to the sizes they are drawn at, are kept in the process's frame cache.

#include "FrameCache.h"
#include "ImageDecode.h"
#include "Resources.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace iplug::igraphics {

class APIBitmap {
public:
    // resolution: 1, 2 or 3 for a file found as NAME, NAME@2x or NAME@3x.
    APIBitmap(DecodedImage image, int resolution);
    ~APIBitmap();
    APIBitmap(const APIBitmap&) = delete;
    APIBitmap& operator=(const APIBitmap&) = delete;

    int PixelWidth() const { return mImage.width; }
    int PixelHeight() const { return mImage.height; }
    int Resolution() const { return mResolution; }
    const uint32_t* Pixels() const { return mImage.pixels.get(); }

    // Frame k of a strip of nFrames, drawn width x height pixels: the source frame itself
    // when it has that size, else a copy scaled on first use and kept in the frame cache.
    // Null for an empty frame. The surface stays valid until the next call for any bitmap.
    cairo_surface_t* GetFrame(int nFrames, bool horizontal, int frame, int width, int height);

private:
    // The source frame as a surface over the decoded pixels (the caller destroys it).
    cairo_surface_t* SourceFrame(int nFrames, bool horizontal, int frame) const;

    DecodedImage mImage;
    int mResolution;
};

// A loaded image as a control holds it: the decoded strip, its 1x size, the frame count,
// whether frames lie side by side, and the file name. The default handle is empty: zero
// size, zero frames.
class IBitmap {
public:
    IBitmap() = default;
    IBitmap(std::shared_ptr<APIBitmap> bitmap, int nFrames, bool framesAreHorizontal,
            std::string name);

    // 1x size: the pixel size divided by the resolution the file was found at.
    int W() const { return mW; }
    int H() const { return mH; }
    int N() const { return mN; }
    // 1x size of one frame (whole part).
    int FW() const { return (mHorizontal && mN > 0) ? mW / mN : mW; }
    int FH() const { return (!mHorizontal && mN > 0) ? mH / mN : mH; }
    bool GetFramesAreHorizontal() const { return mHorizontal; }
    const std::string& GetResourceName() const { return mName; }
    bool IsValid() const { return mBitmap != nullptr && mN > 0; }
    // The frame count asked for, kept when the file could not be loaded.
    int GetRequestedFrames() const { return mRequestedFrames; }
    int GetResolution() const { return mBitmap ? mBitmap->Resolution() : 0; }
    APIBitmap* GetAPIBitmap() const { return mBitmap.get(); }

private:
    std::shared_ptr<APIBitmap> mBitmap;
    int mW = 0;
    int mH = 0;
    int mN = 0;
    int mRequestedFrames = 0;
    bool mHorizontal = false;
    std::string mName;
};

// The frame shown for a value 0..1 on a strip of n frames: the nearest, halves up.
int FrameForValue(double value, int nFrames);

// The process-wide cache of decoded images, keyed by file name and resolution.
class BitmapCache {
public:
    static std::shared_ptr<APIBitmap> Find(const std::string& name, int resolution);
    static void Add(const std::string& name, int resolution, std::shared_ptr<APIBitmap> bitmap);
    // Number of files decoded since the start (cache misses that found a file).
    static int DecodeCount();
    static void NoteDecode();
    // Forgets every entry (handles keep their images).
    static void Clear();
};

// The image for fileName at a target resolution: from the cache, or the first file the
// locator finds for it (LocateBitmap's order) that decodes. An empty bitmap when there is
// none.
IBitmap LoadBitmap(const ResourceLocator& locator, const std::string& fileName, int nStates,
                   bool framesAreHorizontal, int targetResolution);

} // namespace iplug::igraphics
