#pragma once

// PNG and JPEG files decoded into premultiplied 32-bit ARGB pixels in native byte order
// (cairo's ARGB32), one row after another without padding.

#include <cstdint>
#include <memory>
#include <string>

namespace iplug::igraphics {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::unique_ptr<uint32_t[]> pixels;

    bool Empty() const { return width <= 0 || height <= 0 || !pixels; }
};

// Images larger than this are refused rather than allocated.
inline constexpr int kMaxImageSide = 32767;
inline constexpr int64_t kMaxImagePixels = int64_t(1) << 26;

// Decodes a PNG or JPEG file, told apart by its first bytes. Answers an empty image for a
// missing, corrupt, unsupported or oversized file; never exits or throws.
DecodedImage DecodeImageFile(const std::string& path);

} // namespace iplug::igraphics
