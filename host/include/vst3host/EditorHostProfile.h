// How the Linux hosts users run open, drive and close a plug-in's editor view, as data: the
// order of their calls, how their frame answers size requests, how their run loop calls the
// plug-in's handlers, and their habits with the parent window. A driver (vst3host::x11::
// EditorHostSession in the X11 test support) plays a profile against a real view.
#pragma once

#include "vst3host/PlugFrame.h"
#include "vst3host/RunLoop.h"

#include <string>
#include <vector>

namespace vst3host {

// One call or action of a host while it opens the editor.
enum class EditorStep {
    SetFrame,
    SetContentScale, // setContentScaleFactor(profile.contentScale)
    GetSize,
    CanResize,
    CheckSizeConstraintZero, // checkSizeConstraint with an empty rectangle
    OnSizeFromGetSize,       // onSize with what getSize reported
    CreateParent,            // the parent window, sized from the last getSize, not mapped
    CreateParentOffScreen,   // the same, placed far outside the screen
    MapParent,               // maps the parent and waits until the server has done so
    SizeParentFromGetSize,   // resizes the parent to what getSize reports now
    Attached,
    ReparentOnScreen, // moves the parent into a window of its own on the screen
};

// How a host closes the editor.
enum class EditorClosing {
    Removed, // removed, then the view is released and the parent destroyed
    SetFrameNullThenRemoved,
    DestroyParentFirst,   // the parent window is destroyed, then removed
    HideThenInstanceGoes, // the parent is unmapped; later the plug-in is terminated and
                          // released, and only then is the view removed and released
};

struct EditorHostProfile {
    std::string name;
    std::string hosts; // the hosts that behave so, for readers
    std::vector<EditorStep> opening;
    EditorClosing closing = EditorClosing::Removed;
    PlugFrameOptions frame;
    RunLoopOptions loop;
    // Sent by SetContentScale; the host's scale is final.
    float contentScale = 0.f;
    // The parent has a visual of its own (32-bit, with alpha), not the root window's.
    bool argbParent = false;
    // The host looks at the view's _XEMBED_INFO when it sees the child created and gives up
    // when it is missing or already says mapped.
    bool checksXEmbedAtCreation = false;
    // The host maps the child only once its _XEMBED_INFO says mapped.
    bool needsXEmbedMapped = false;
    // Closing only hides the window; opening again maps it without a new attached.
    bool hidesOnClose = false;
    // Each step of a drag on its window frame: checkSizeConstraint, then onSize with the
    // user's size, which the host keeps.
    bool userResizesFrame = false;
};

// The profiles of REAPER, Bitwig Studio (and Bitwig 3), Carla (LMMS, Zrythm 1), Qtractor, the
// JUCE hosts (Tracktion Waveform, Zrythm 2, pluginval), Steinberg's editorhost, Renoise and
// Ardour.
const std::vector<EditorHostProfile>& editorHostProfiles();

} // namespace vst3host
