/*
 * Loads scalable font files as cairo faces and keeps each one by path, under a single lock. Failed
 * files are not stored, so a later call tries them again.
 */
#include "Fonts.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <mutex>

namespace iplug::igraphics {

namespace {

struct FontStore {
    std::mutex mutex;
    // Lives as long as the process: cairo may release faces late, from its own caches.
    FT_Library library = nullptr;
    // Remembers a failed FreeType start so that it is not attempted again.
    bool libraryFailed = false;
    std::map<std::string, std::shared_ptr<Font>> fonts;
};

FontStore& Store()
{
    static FontStore* store = new FontStore;
    return *store;
}

// Only the address matters: it identifies the user data slot.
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
    std::lock_guard lock(store.mutex);
    if (const auto it = store.fonts.find(path); it != store.fonts.end())
        return it->second;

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
    // Cairo does not take over the FreeType face. Attaching it as user data makes DoneFace run
    // once cairo drops its last reference.
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(face, &kFaceKey, ftFace, DoneFace) != CAIRO_STATUS_SUCCESS) {
        // Nothing is attached on this path, so the FreeType face is released by hand, after the
        // cairo face that refers to it.
        cairo_font_face_destroy(face);
        FT_Done_Face(ftFace);
        return nullptr;
    }
    auto font = std::make_shared<Font>(face);
    store.fonts[path] = font;
    return font;
}

} // namespace iplug::igraphics
