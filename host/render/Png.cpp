/*
 * Encodes pictures as PNG through cairo, streaming the bytes into a pending file without
 * committing it. Editor pictures are first converted pixel by pixel into a cairo image surface and
 * then take the same path as a ready-made surface. Failures on either side of cairo's callback end
 * up as a RenderError thrown from ordinary C++ code.
 */
#include "Png.h"

#include "RenderError.h"

#include <cstring>
#include <memory>
#include <span>
#include <string>

namespace tovrane_render {

namespace {

// The PNG stream's output: the pending file, and the first failure, which cairo itself
// only reports as a write error.
struct PngSink {
    PendingFile& file;
    std::string failure;
};

cairo_status_t writeToFile(void* closure, const unsigned char* data, unsigned int length)
{
    auto* sink = static_cast<PngSink*>(closure);
    // cairo is a C library, so an exception must not unwind through its frames. It is caught here,
    // its text is kept in the sink, and cairo gets a status that stops the encoding.
    try {
        sink->file.write(std::span<const std::uint8_t>(data, length));
        return CAIRO_STATUS_SUCCESS;
    } catch (const std::exception& e) {
        if (sink->failure.empty())
            sink->failure = e.what();
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

} // namespace

void writePng(PendingFile& file, cairo_surface_t* surface)
{
    cairo_surface_flush(surface);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        throw RenderError("cannot draw the picture for " + shownOutput(file.target()));
    PngSink sink{file, {}};
    const cairo_status_t written = cairo_surface_write_to_png_stream(surface, writeToFile, &sink);
    // Checked before cairo's own status, because the stored text names the cause while cairo would
    // report a mere write error.
    if (!sink.failure.empty())
        throw RenderError(sink.failure);
    if (written != CAIRO_STATUS_SUCCESS)
        throw RenderError("cannot write " + shownOutput(file.target()) + ": " +
                          cairo_status_to_string(written));
}

void writePicturePng(PendingFile& file, const vst3host::Picture& picture)
{
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height),
        cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw RenderError("the editor picture of " + std::to_string(picture.width) + " x " +
                          std::to_string(picture.height) + " pixels is too large to write");
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    // cairo keeps premultiplied, native-endian ARGB.
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.pixel(x, y);
            const std::uint32_t a = p[3];
            // Adding 127 rounds the division to nearest. With c = 200 and a = 128, (25600 + 127) /
            // 255 gives 100; a = 255 leaves c unchanged and a = 0 gives 0.
            const auto premultiplied = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            const std::uint32_t argb = (a << 24) | (premultiplied(p[0]) << 16) |
                                       (premultiplied(p[1]) << 8) | premultiplied(p[2]);
            std::memcpy(data + y * stride + x * 4, &argb, 4);
        }
    // The pixels were written behind cairo's back, so it must be told before the surface is used
    // again.
    cairo_surface_mark_dirty(surface.get());
    writePng(file, surface.get());
}

} // namespace tovrane_render
