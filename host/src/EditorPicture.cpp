/*
 * Asks a plug-in's edit controller, through two extension interfaces it may or may not have, for
 * its editor drawn into an RGBA buffer and for a parameter's last editor value. Each call queries
 * the interface anew, and an absent interface or a failed call gives nullopt.
 */
#include "vst3host/EditorPicture.h"

#include "vst3host/Ptr.h"
#include "vst3/editorpicture.h"

namespace vst3host {

using namespace Steinberg;

std::optional<Picture> editorPicture(Vst::IEditController* controller, float drawScale,
                                     float screenScale, tresult* result)
{
    tresult ignored = kResultOk;
    tresult& r = result ? *result : ignored;
    auto extension = queryAs<Quillhaven::IEditorPicture>(controller);
    if (!extension) {
        r = kNoInterface;
        return std::nullopt;
    }
    int32 width = 0;
    int32 height = 0;
    r = extension->getEditorPictureSize(drawScale, screenScale, &width, &height);
    if (r != kResultOk)
        return std::nullopt;
    // A success with an empty size becomes kResultFalse, so the caller does not find kResultOk
    // beside a missing picture.
    if (width <= 0 || height <= 0) {
        r = kResultFalse;
        return std::nullopt;
    }
    Picture picture;
    picture.width = width;
    picture.height = height;
    // Four bytes a pixel and no padding between rows, which matches the stride of width * 4 passed
    // below.
    picture.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    r = extension->drawEditorPicture(drawScale, screenScale, picture.rgba.data(), width, height,
                                     width * 4);
    if (r != kResultOk)
        return std::nullopt;
    return picture;
}

std::optional<double> lastEditorValue(Vst::IEditController* controller, Vst::ParamID id)
{
    auto extension = queryAs<Quillhaven::IEditorValues>(controller);
    double value = 0.0;
    if (!extension || extension->getLastEditorValue(id, &value) != kResultOk)
        return std::nullopt;
    return value;
}

} // namespace vst3host
