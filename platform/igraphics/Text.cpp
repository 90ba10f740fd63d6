/*
 * Loads font files through FreeType into one process-wide store and draws text with them through
 * cairo. A FontSet maps its own IDs to fonts shared from that store, so editors using the same
 * path share one face. Measure and Draw both look the style's font up by ID and set it through
 * SetFont, which keeps measured and drawn widths in step. The store is guarded by a mutex; a
 * FontSet has no lock of its own.
 */
#include "Text.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <mutex>

namespace iplug::igraphics {

namespace {

// The mutex guards all the other members. The map holds a reference to each font, so a font stays
// loaded after the last FontSet using it is gone.
struct FontStore {
    std::mutex mutex;
    // Lives as long as the process: cairo may release faces late, from its own caches.
    FT_Library library = nullptr;
    bool libraryFailed = false;
    std::map<std::string, std::shared_ptr<Font>> fonts;
};

FontStore& Store()
{
    // Allocated and not deleted, so no destructor tears the library down at exit while faces are
    // still in use.
    static FontStore* store = new FontStore;
    return *store;
}

// Only the address matters: cairo tells user data apart by the key's pointer.
const cairo_user_data_key_t kFaceKey{};

void DoneFace(void* face)
{
    FT_Done_Face(static_cast<FT_Face>(face));
}

} // namespace

Font::~Font()
{
    cairo_font_face_destroy(mFace);
}

std::shared_ptr<Font> LoadFontFile(const std::string& path)
{
    FontStore& store = Store();
    // Held across the whole load, so two threads asking for one path cannot both open it.
    std::lock_guard lock(store.mutex);
    if (const auto it = store.fonts.find(path); it != store.fonts.end())
        return it->second;

    // Initialisation is tried once; after a failure each new path gives null. A file that fails to
    // load is not remembered and is tried again on the next call.
    if (!store.library && !store.libraryFailed)
        store.libraryFailed = FT_Init_FreeType(&store.library) != 0;
    if (!store.library)
        return nullptr;

    FT_Face ftFace = nullptr;
    if (FT_New_Face(store.library, path.c_str(), 0, &ftFace) != 0)
        return nullptr;
    if (!FT_IS_SCALABLE(ftFace)) {
        FT_Done_Face(ftFace);
        return nullptr;
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
    // The user data ties the FreeType face to the cairo face: DoneFace runs when cairo drops its
    // last reference, which may be later than ~Font. On failure nothing is attached, so the face
    // is released by hand, after the cairo face that uses it.
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(face, &kFaceKey, ftFace, DoneFace) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        FT_Done_Face(ftFace);
        return nullptr;
    }
    auto font = std::make_shared<Font>(face);
    store.fonts[path] = font;
    return font;
}

void SetSourceColor(cairo_t* cr, const IColor& c)
{
    cairo_set_source_rgba(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0);
}

namespace {

void SetFont(cairo_t* cr, cairo_font_face_t* face, double size)
{
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, size);
    cairo_font_options_t* options = cairo_font_options_create();
    // With metrics and outlines unhinted, advances grow evenly with scale, so a width measured at
    // scale 1 also holds for text drawn larger.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

} // namespace

bool FontSet::Load(const std::string& id, const std::string& path)
{
    // A failed load leaves a font registered earlier under this id in place.
    std::shared_ptr<Font> font = path.empty() ? nullptr : LoadFontFile(path);
    if (!font)
        return false;
    mFonts[id] = std::move(font);
    return true;
}

cairo_font_face_t* FontSet::Find(const std::string& id) const
{
    const auto it = mFonts.find(id);
    return it == mFonts.end() ? nullptr : it->second->Face();
}

IRECT FontSet::Measure(cairo_t* cr, const IText& style, const std::string& text) const
{
    cairo_font_face_t* face = Find(style.mFont);
    if (!face)
        return IRECT();
    cairo_save(cr);
    // Drops the caller's transform, so the result does not depend on the context's current scale.
    cairo_identity_matrix(cr);
    SetFont(cr, face, style.mSize);
    cairo_text_extents_t te;
    cairo_font_extents_t fe;
    cairo_text_extents(cr, text.c_str(), &te);
    cairo_font_extents(cr, &fe);
    cairo_restore(cr);
    return IRECT(0.f, 0.f, static_cast<float>(te.x_advance),
                 static_cast<float>(fe.ascent + fe.descent));
}

void FontSet::Draw(cairo_t* cr, const IText& style, const std::string& text, const IRECT& bounds,
                   double scale) const
{
    cairo_font_face_t* face = Find(style.mFont);
    if (!face || text.empty())
        return;
    cairo_save(cr);
    // From here bounds, font size and extents are all in editor units; the scale comes on top of
    // the caller's transform.
    cairo_scale(cr, scale, scale);
    SetFont(cr, face, style.mSize);
    cairo_text_extents_t te;
    cairo_font_extents_t fe;
    cairo_text_extents(cr, text.c_str(), &te);
    cairo_font_extents(cr, &fe);
    double x = bounds.L;
    if (style.mAlign == EAlign::Center)
        x = bounds.MW() - te.x_advance * 0.5;
    else if (style.mAlign == EAlign::Far)
        x = bounds.R - te.x_advance;
    // y is the baseline, not the top. With ascent 12, descent 4 and bounds from 0 to 20, Middle
    // gives 10 + 4 = 14, so the line spans 2 to 18. Nothing clips: text too large for its bounds
    // runs over them.
    double y = bounds.T + fe.ascent;
    if (style.mVAlign == EVAlign::Middle)
        y = bounds.MH() + (fe.ascent - fe.descent) * 0.5;
    else if (style.mVAlign == EVAlign::Bottom)
        y = bounds.B - fe.descent;
    SetSourceColor(cr, style.mFGColor);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
    cairo_restore(cr);
}

} // namespace iplug::igraphics
