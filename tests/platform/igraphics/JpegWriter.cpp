// Writes test JPEG files with libjpeg.

#include "EditorFixture.h"

#include <jpeglib.h>

#include <cstdio>
#include <vector>

namespace edtest {

// False means the file could not be opened. An encoding error does not return, because libjpeg's
// standard handler ends the program.
bool WriteGreyJpeg(const char* path, int w, int h, int grey)
{
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    // The error handler has to be in place before jpeg_create_compress, which can already report
    // through it.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Equal red, green and blue give grey, and this one row is written h times.
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3, static_cast<unsigned char>(grey));
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(f);
    return true;
}

} // namespace edtest
