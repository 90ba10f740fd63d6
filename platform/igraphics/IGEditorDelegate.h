#pragma once

// The editor framework's delegate: the plug-in's graphics-creation and layout functions, and
// the hook that opens them in a host's X11 window or draws them without one. What the editor
// asks of the plug-in (iplug::IEditorDelegate, the shared virtual base) the plug-in answers.
// Every call comes on the main thread.

#include "IPlugEditorDelegate.h"

#include <functional>
#include <memory>

namespace iplug::igraphics {

using iplug::EditorConfig;

class IGraphics;

class IGEditorDelegate : public virtual iplug::IEditorDelegate {
public:
    // Installed by the plug-in's constructor. The creation function returns a new editor
    // (the caller owns it); the layout function attaches everything to a new editor, once
    // per opening.
    std::function<IGraphics*()> mMakeGraphicsFunc;
    std::function<void(IGraphics*)> mLayoutFunc;

    // The creation function's editor, or null when none is installed.
    IGraphics* CreateGraphics();
    // Runs the layout function, if one is installed.
    void LayoutUI(IGraphics* graphics);

    // iplug::IEditorDelegate: the hook for the plug-in's view.
    bool HasEditor() const override;
    // Creates the editor, applies the remembered size, opens its X11 window on the run loop,
    // sets the screen scale (the host's, else Xft.dpi / 96 of the window's display), runs the
    // layout and shows every slot's value.
    std::unique_ptr<iplug::IEditorWindow> OpenEditorWindow(unsigned long parent,
                                                           Steinberg::Linux::IRunLoop* runLoop,
                                                           float screenScale,
                                                           const EditorSize& remembered) override;
    // An editor of its own, laid out, showing the slots' current values; it asks the host
    // for nothing and takes no published values.
    bool DrawEditorPicture(const EditorSize& size, float screenScale, int& width, int& height,
                           unsigned char* rgba, int rowBytes) override;

protected:
    IGEditorDelegate() = default;
    IGEditorDelegate(const IGEditorDelegate&) = default;
    IGEditorDelegate& operator=(const IGEditorDelegate&) = default;
};

} // namespace iplug::igraphics
