#pragma once

// What the editor needs from the plug-in. Every call comes on the main thread.

#include "IParam.h"

#include <string>

namespace iplug::igraphics {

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

class IGEditorDelegate {
public:
    virtual ~IGEditorDelegate() = default;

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
    virtual bool TakeDelegateValue(int paramIdx, double& normalized) = 0;

protected:
    IGEditorDelegate() = default;
    IGEditorDelegate(const IGEditorDelegate&) = default;
    IGEditorDelegate& operator=(const IGEditorDelegate&) = default;
};

} // namespace iplug::igraphics
