// The editor drawn without a window, through Quillhaven::IEditorPicture, and the values
// handed to it, through Quillhaven::IEditorValues: the private extensions that Tovrane's
// edit controller offers beside the VST 3 interfaces.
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

// The normalized value the plug-in last handed to its editor for a parameter (for a meter's
// slot, its latest reading), through Quillhaven::IEditorValues. Empty when the controller
// does not offer the extension, or nothing was handed over yet.
std::optional<double> lastEditorValue(Steinberg::Vst::IEditController* controller,
                                      Steinberg::Vst::ParamID id);

} // namespace vst3host
