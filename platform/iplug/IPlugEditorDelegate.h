#pragma once

// The plug-in's side of its editor, without any graphics: what an editor asks of the plug-in,
// and the hook through which the plug-in's VST 3 view opens, sizes and draws an editor. The
// plug-in (IPlugVST3) answers the first part; an editor framework implements the hook. A
// plug-in whose framework installs no editor has none.
//
// A plug-in class derives from both IPlugVST3 and the framework's delegate, which share this
// class as a virtual base: each side supplies its half.

#include "IParam.h"
#include "IPluginBase.h"

#include "vst3/view.h"

#include <functional>
#include <memory>
#include <string>

namespace iplug {

// Size limits in editor units and where the editor's resources lie.
struct EditorConfig {
    int minWidth = 0;
    int maxWidth = 0;
    int minHeight = 0;
    int maxHeight = 0;
    std::string bundleID;
    // Name of the folder in the user's music folder that holds shared resources.
    std::string sharedResourcesName;
};

// Pixels per window point that an editor takes; others are clamped to these.
inline constexpr float kMinScreenScale = 0.5f;
inline constexpr float kMaxScreenScale = 4.f;

// Whole pixels for a length in window points: rounded down, in single precision, as the
// editor sizes its drawing surface.
inline int PointsToPixels(float points, float screenScale)
{
    return static_cast<int>(points * screenScale);
}

// An editor open in a host's window. Destroying it closes the editor: the window goes first,
// then the editor with its controls.
class IEditorWindow {
public:
    virtual ~IEditorWindow() = default;

    virtual IOpenEditor& GetEditor() = 0;
    // Pixels per window point (clamped to kMinScreenScale..kMaxScreenScale).
    virtual void SetScreenScale(float scale) = 0;
    virtual float GetScreenScale() const = 0;
    // The host gave the view this size in pixels: the window takes it, whatever the editor's
    // own size (which it keeps, drawing from the top left).
    virtual void SetViewSize(int width, int height) = 0;
    // Runs on every redraw tick, before the drawing, until it answers false.
    virtual void SetTickHook(std::function<bool()> hook) = 0;

protected:
    IEditorWindow() = default;
    IEditorWindow(const IEditorWindow&) = default;
    IEditorWindow& operator=(const IEditorWindow&) = default;
};

class IEditorDelegate {
public:
    virtual ~IEditorDelegate() = default;

    // --- What the editor asks of the plug-in; every call comes on the main thread ---

    virtual EditorConfig GetEditorConfig() const = 0;

    // Parameter slots.
    virtual int NParams() const = 0;
    virtual const IParam* GetParam(int paramIdx) const = 0;

    // A user change: sets the slot from the normalized value, tells the host (performEdit)
    // and calls OnParamChange.
    virtual void SendParameterValueFromUI(int paramIdx, double normalized) = 0;
    // The host's edit gesture around a press (beginEdit / endEdit).
    virtual void BeginInformHostOfParamChangeFromUI(int paramIdx) = 0;
    virtual void EndInformHostOfParamChangeFromUI(int paramIdx) = 0;

    // Asks the host to pop up its context menu for a slot at (x, y) in window points.
    // Answers whether the host offered one.
    virtual bool PopupHostContextMenuForParam(int paramIdx, float x, float y) = 0;

    // Asks the host to resize the view to width x height window points. Called on every
    // resize and every screen-scale setting; the delegate sends only sizes that differ
    // from its last request, and remembers the size as the view size.
    virtual void EditorResizeRequest(int width, int height) = 0;

    // The latest value published for a slot from outside the main thread (normalized), if
    // one arrived since the last take.
    virtual bool TakePublishedValue(int paramIdx, double& normalized) = 0;
    // Whether any slot may have had a value published since the last call: when not, the
    // editor's tick takes no slot. A delegate that does not keep track answers true.
    virtual bool TakeAnyPublished() { return true; }

    // --- The editor framework's hook, for the plug-in's VST 3 view; main thread ---

    // Whether there is an editor to open.
    virtual bool HasEditor() const { return false; }

    // Opens the editor in the X11 window `parent`, working on the host's run loop, at the
    // screen scale (0: the screen's own, read from the display the window opens on), and
    // resized to `remembered` when its three values are all non-zero. Null when it cannot
    // open; nothing of it is left then. The editor's window is the first X connection the
    // plug-in opens.
    virtual std::unique_ptr<IEditorWindow> OpenEditorWindow(unsigned long parent,
                                                            Steinberg::Linux::IRunLoop* runLoop,
                                                            float screenScale,
                                                            const EditorSize& remembered)
    {
        (void)parent;
        (void)runLoop;
        (void)screenScale;
        (void)remembered;
        return nullptr;
    }

    // The editor drawn without a window, as it opens with the slots' current values: at the
    // size's width and height (0: the editor's own) and draw scale (0: the editor's own), at
    // the screen scale. With rgba null, only sets width and height to the picture's pixel
    // size. Otherwise width and height must be that size: draws it into rgba, four bytes per
    // pixel (r, g, b, a, not premultiplied), rows of rowBytes bytes from the top. False
    // without an editor or when the size does not match.
    virtual bool DrawEditorPicture(const EditorSize& size, float screenScale, int& width,
                                   int& height, unsigned char* rgba, int rowBytes)
    {
        (void)size;
        (void)screenScale;
        (void)width;
        (void)height;
        (void)rgba;
        (void)rowBytes;
        return false;
    }

protected:
    IEditorDelegate() = default;
    IEditorDelegate(const IEditorDelegate&) = default;
    IEditorDelegate& operator=(const IEditorDelegate&) = default;
};

} // namespace iplug
