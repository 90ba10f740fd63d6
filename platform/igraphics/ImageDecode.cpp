/*
 * Turns an image file into rows of premultiplied 32-bit pixels. The entry point opens the file,
 * tells its format from the first bytes, rewinds and lends the open stream to one of two decoders.
 * Both libraries report a fatal error through a callback that must not return, so each decoder
 * sets a jump point before it reads, and the callback jumps back there to free the library's
 * structures and answer an empty image. The sizes are checked before pixels are allocated, and
 * width and height are filled in last.
 */
#include "ImageDecode.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace iplug::igraphics {

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool SizeAllowed(uint64_t width, uint64_t height)
{
    // The sides are bounded before the product is taken, so it stays below 2^36 and cannot
    // overflow. A picture 32767 wide may have 2048 rows (67106816 pixels) but not 2049.
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide * 64ull &&
           width * height <= static_cast<uint64_t>(kMaxImagePixels);
}

std::unique_ptr<uint32_t[]> AllocatePixels(uint64_t width, uint64_t height)
{
    // Answers null instead of throwing when memory runs out, so the callers must test it. The
    // pixels are not initialised.
    return std::unique_ptr<uint32_t[]>(new (std::nothrow) uint32_t[width * height]);
}

uint32_t Premultiplied(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    auto mul = [a](uint32_t c) {
        // Rounds c * a / 255 to the nearest whole number without dividing: c = 200, a = 128 gives
        // t = 25728, then (25728 + 100) >> 8 = 100. Full alpha leaves c unchanged.
        const uint32_t t = c * a + 128;
        return (t + (t >> 8)) >> 8;
    };
    return (a << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

// --- PNG ---------------------------------------------------------------------------------

void PngError(png_structp png, png_const_charp)
{
    // Lands at the setjmp in DecodePng; libpng does not expect this callback to return.
    longjmp(png_jmpbuf(png), 1);
}

void PngWarning(png_structp, png_const_charp) {}

DecodedImage DecodePng(FILE* file)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png)
        return {};
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return {};
    }

    // What is written after setjmp lives on the heap, so a longjmp leaves nothing undefined.
    struct State {
        DecodedImage image;
        std::unique_ptr<png_bytep[]> rows;
    };
    const auto state = std::make_unique<State>();
    // Zero on the first pass, 1 when PngError jumps here. The return destroys state, and any
    // pixels with it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }

    png_set_user_limits(png, kMaxImageSide, kMaxImageSide * 64);
    png_init_io(png, file);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!SizeAllowed(width, height))
        png_error(png, "size");

    const int colorType = png_get_color_type(png, info);
    // These requests bring the differing PNG layouts to four bytes per pixel, in the order R, G,
    // B, A.
    if (png_get_bit_depth(png, info) == 16)
        png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (hasTrns)
        png_set_tRNS_to_alpha(png);
    // Only a picture with neither an alpha channel nor tRNS transparency gets the filler, an
    // opaque alpha byte.
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !hasTrns)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Applies the requests above, so the row size asked for next is that of the converted rows.
    png_read_update_info(png, info);
    // The row pointers lie width pixels apart: a picture 100 wide must give 400 bytes a row, or
    // rows would overrun each other.
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4)
        png_error(png, "layout");

    DecodedImage& image = state->image;
    image.pixels = AllocatePixels(width, height);
    state->rows.reset(new (std::nothrow) png_bytep[height]);
    if (!image.pixels || !state->rows)
        png_error(png, "memory");
    for (png_uint_32 y = 0; y < height; ++y)
        state->rows[y] = reinterpret_cast<png_bytep>(image.pixels.get() + size_t(y) * width);
    png_read_image(png, state->rows.get());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    // Rows hold R, G, B, A bytes; make them premultiplied native ARGB.
    const size_t n = size_t(width) * height;
    uint32_t* p = image.pixels.get();
    for (size_t i = 0; i < n; ++i) {
        uint8_t c[4];
        // Copying bytes keeps the R, G, B, A order on any machine; the result then replaces the
        // same four bytes.
        std::memcpy(c, p + i, 4);
        p[i] = Premultiplied(c[0], c[1], c[2], c[3]);
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    // The image is a member of state, not a local, so it has to be moved explicitly: its
    // unique_ptr cannot be copied.
    return std::move(image);
}

// --- JPEG --------------------------------------------------------------------------------

struct JpegError {
    // Must stay the first member: libjpeg holds a pointer to mgr, and JpegErrorExit casts it back
    // to the whole struct.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info)
{
    // Replaces libjpeg's default handler, which would end the process.
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void JpegOutputMessage(j_common_ptr) {}

DecodedImage DecodeJpeg(FILE* file)
{
    // What is written after setjmp lives on the heap, so a longjmp leaves nothing undefined.
    struct State {
        jpeg_decompress_struct info{};
        JpegError error{};
        DecodedImage image;
    };
    const auto state = std::make_unique<State>();
    jpeg_decompress_struct& info = state->info;
    // The error manager is in place before jpeg_create_decompress, since creating can fail too.
    // The defaults go in first, then two callbacks are replaced.
    info.err = jpeg_std_error(&state->error.mgr);
    state->error.mgr.error_exit = JpegErrorExit;
    state->error.mgr.output_message = JpegOutputMessage;

    if (setjmp(state->error.jump)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (!SizeAllowed(info.image_width, info.image_height) ||
        (info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr &&
         info.jpeg_color_space != JCS_RGB)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    // libjpeg-turbo writes B, G, R, A bytes: native ARGB on little-endian machines.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    const JDIMENSION width = info.output_width;
    const JDIMENSION height = info.output_height;
    DecodedImage& image = state->image;
    image.pixels = AllocatePixels(width, height);
    if (!image.pixels || info.output_components != 4) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    // The library advances output_scanline, which both picks the target row and ends the loop.
    // JPEG has no alpha and the library writes 0xFF there, so nothing needs premultiplying.
    while (info.output_scanline < height) {
        JSAMPROW row =
            reinterpret_cast<JSAMPROW>(image.pixels.get() + size_t(info.output_scanline) * width);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    return std::move(image);
}

} // namespace

DecodedImage DecodeImageFile(const std::string& path)
{
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return {};
    unsigned char magic[8] = {};
    const size_t got = std::fread(magic, 1, sizeof(magic), file.get());
    // The decoders read the signature themselves and need the stream at its start.
    std::rewind(file.get());
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got == 8 && std::memcmp(magic, kPng, 8) == 0)
        return DecodePng(file.get());
    if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
        return DecodeJpeg(file.get());
    return {};
}

} // namespace iplug::igraphics
