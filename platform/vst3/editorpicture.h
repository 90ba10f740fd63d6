// Tovrane's own extensions of its edit controller, beside the VST 3 interfaces: the editor
// drawn without a window, and the values handed to the editor, for tools that reach the
// bundle only through its interfaces (the renderer's --editor-png, tests that compare a
// window's pixels). Hosts never ask for them.
#pragma once

#include "base.h"

namespace Quillhaven {

using Steinberg::int32;
using Steinberg::tresult;

// Queried from the edit controller. The picture is the editor as it opens with the current
// parameter values and the editor size the plug-in holds (its open editor's, else the one it
// remembers), drawn at a draw scale and a screen scale. A draw scale of 0 takes the editor's
// own; the editor clamps both scales to what it takes. Main thread only.
class IEditorPicture : public Steinberg::FUnknown {
public:
    // The picture's size in pixels. kInvalidArgument for null pointers or a scale that is
    // not a finite number (draw scale 0 or more, screen scale above 0); kResultFalse when
    // there is no editor.
    virtual tresult PLUGIN_API getEditorPictureSize(float drawScale, float screenScale,
                                                    int32* width, int32* height) = 0;
    // Draws the picture into rgba: width × height pixels of four bytes each (r, g, b, a, not
    // premultiplied), rows of rowBytes bytes from the top. width and height must be what
    // getEditorPictureSize answers for the same scales; kInvalidArgument otherwise.
    virtual tresult PLUGIN_API drawEditorPicture(float drawScale, float screenScale, void* rgba,
                                                 int32 width, int32 height, int32 rowBytes) = 0;

    static constexpr Steinberg::InterfaceId iid =
        Steinberg::makeTuid(0x58A49700, 0x9DCB4A08, 0x8E60A5D8, 0xCEC0C181);
};

// Queried from the edit controller, beside IEditorPicture: the value the plug-in last handed
// to its editor for a parameter, whether or not an editor is open. For a meter's slot it is
// the processor's latest reading, which no host parameter carries; a picture drawn after
// processing can show it by giving the slot that value. Any thread.
class IEditorValues : public Steinberg::FUnknown {
public:
    // kResultOk with the normalized value; kResultFalse when nothing has been handed over
    // for the parameter yet; kInvalidArgument for a null pointer or an ID that is not one of
    // the plug-in's own parameters.
    virtual tresult PLUGIN_API getLastEditorValue(Steinberg::uint32 paramId,
                                                  double* normalized) = 0;

    static constexpr Steinberg::InterfaceId iid =
        Steinberg::makeTuid(0x3C1E55A2, 0x7F0B4D61, 0x9A2C6E84, 0xB5D7F013);
};

} // namespace Quillhaven
