#pragma once

// TrueType fonts as cairo font faces (through FreeType), loaded once per file for the whole
// process.

#include <cairo.h>

#include <memory>
#include <string>

namespace iplug::igraphics {

class Font {
public:
    explicit Font(cairo_font_face_t* face) : mFace(face) {}
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    cairo_font_face_t* Face() const { return mFace; }

private:
    cairo_font_face_t* mFace;
};

// The font in a file, or null when the file cannot be read as a font.
std::shared_ptr<Font> LoadFontFile(const std::string& path);

} // namespace iplug::igraphics
