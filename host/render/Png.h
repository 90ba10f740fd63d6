// PNG pictures written through a pending file: the plot's, and the plug-in's editor picture.
#pragma once

#include "PendingFile.h"

#include "vst3host/EditorPicture.h"

#include <cairo.h>

namespace tovrane_render {

// Writes the image surface as PNG into the pending file. Throws RenderError.
void writePng(PendingFile& file, cairo_surface_t* surface);

// Writes the plug-in's RGBA picture as PNG, with its alpha. Throws RenderError.
void writePicturePng(PendingFile& file, const vst3host::Picture& picture);

} // namespace tovrane_render
