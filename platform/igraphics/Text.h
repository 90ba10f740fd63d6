#pragma once

// Text: TrueType fonts as cairo font faces (through FreeType), loaded once per file for the
// whole process, and an editor's fonts by ID with the measuring and drawing of text in a
// style.

#include "IGraphicsStructs.h"

#include <cairo.h>

#include <map>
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

// The fonts an editor registered, by ID.
class FontSet {
public:
    // Registers the font in the file under id; false when the file is no font.
    bool Load(const std::string& id, const std::string& path);

    // Width (the advance) and height (ascent plus descent) of text in a style, in editor
    // units; zero without the style's font. The context is left as found.
    IRECT Measure(cairo_t* cr, const IText& style, const std::string& text) const;
    // Text aligned in bounds (editor units), drawn at scale pixels per unit. The context is
    // left as found.
    void Draw(cairo_t* cr, const IText& style, const std::string& text, const IRECT& bounds,
              double scale) const;

private:
    cairo_font_face_t* Find(const std::string& id) const;

    std::map<std::string, std::shared_ptr<Font>> mFonts;
};

void SetSourceColor(cairo_t* cr, const IColor& color);

} // namespace iplug::igraphics
