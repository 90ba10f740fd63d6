#pragma once

// Decoded images and the handles controls hold. A decoded image (APIBitmap) is shared by
// every handle that loads the same file at the same resolution, for the whole process, and
// keeps its frames scaled for the few total scales it was last drawn at.

#include "ImageDecode.h"

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
    // when it has that size, else a copy scaled once and kept for this total scale. Null for
    // an empty frame. The surface belongs to the bitmap.
    cairo_surface_t* GetFrame(int nFrames, bool horizontal, int frame, double totalScale, int width,
                              int height);

    // Number of total scales kept per strip layout; older ones are dropped.
    static constexpr size_t kMaxScalesKept = 4;

private:
    struct ScaledStrip {
        double totalScale = 0.0;
        int nFrames = 0;
        bool horizontal = false;
        int width = 0;
        int height = 0;
        uint64_t lastUse = 0;
        std::vector<cairo_surface_t*> frames;
    };

    cairo_surface_t* SourceFrame(int nFrames, bool horizontal, int frame) const;
    static void DestroyFrames(ScaledStrip& strip);

    DecodedImage mImage;
    int mResolution;
    std::mutex mMutex;
    uint64_t mUseCounter = 0;
    std::vector<ScaledStrip> mStrips;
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

} // namespace iplug::igraphics
