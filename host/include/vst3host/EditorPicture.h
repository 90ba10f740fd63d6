// The editor drawn without a window, through Quillhaven::IEditorPicture: the private
// extension that Tovrane's edit controller offers beside the VST 3 interfaces.
#pragma once

#include "vst3/controller.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vst3host {

// Pixels of four bytes each (r, g, b, a, not premultiplied), rows from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    const std::uint8_t* pixel(int x, int y) const
    {
        return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
};

// The controller's editor picture at a draw scale (0: the editor's own) and a screen scale.
// Empty when the controller does not offer the extension or refuses; `result` then tells
// what it answered (kNoInterface without the extension).
std::optional<Picture> editorPicture(Steinberg::Vst::IEditController* controller, float drawScale,
                                     float screenScale, Steinberg::tresult* result = nullptr);

} // namespace vst3host
