// Plays an editor host profile against a plug-in's view under X11: opens the editor with the
// host's calls in its order, into a parent window as that host makes it, with its frame and
// run loop, and closes it as the host does. It notes what the plug-in did that the host
// would not have survived.
#pragma once

#include "vst3host/EditorHostProfile.h"
#include "vst3host/Plugin.h"
#include "vst3host/View.h"
#include "vst3host/x11/ParentWindow.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vst3host::x11 {

class EditorHostSession {
public:
    // The loop takes the profile's options for descriptor calls.
    EditorHostSession(Connection& connection, Ptr<RunLoop> loop, const EditorHostProfile& profile,
                      std::unique_ptr<Plugin> plugin);
    // Closes the editor as the profile does, if it is open.
    ~EditorHostSession();
    EditorHostSession(const EditorHostSession&) = delete;
    EditorHostSession& operator=(const EditorHostSession&) = delete;

    // Opens the editor: the profile's steps in order, with a new view and frame. The result of
    // attached (kResultFalse when no view could be made).
    Steinberg::tresult open();
    // Closes it the profile's way. A host that hides its window is closed for good here: the
    // plug-in instance goes too.
    void close();
    bool isOpen() const { return static_cast<bool>(view_); }

    // What a host that closes by hiding does on closing and opening again.
    void hide();
    void show();

    // A drag on the host's window frame to width x height pixels: checkSizeConstraint, then
    // onSize with the constrained size, which the host window keeps.
    void dragFrameTo(int width, int height);

    const EditorHostProfile& profile() const { return profile_; }
    Plugin* plugin() const { return plugin_.get(); }
    // Hands the plug-in back, for a session of its own; the editor must be closed.
    std::unique_ptr<Plugin> takePlugin() { return view_ ? nullptr : std::move(plugin_); }
    View* view() const { return view_.get(); }
    PlugFrame* frame() const { return frame_.get(); }
    ParentWindow* parent() const { return parent_.get(); }
    // The plug-in's window within the parent; empty when there is none.
    Rect window() const;
    // The parent's pixels over the plug-in's window.
    Image shown() const;
    // The size getSize reported last during the opening steps.
    Steinberg::ViewRect reportedSize() const { return reported_; }

    // What the host would not have survived, in words; empty when all went well.
    const std::vector<std::string>& violations() const { return violations_; }

private:
    void step(EditorStep s);
    void makeParent(bool offScreen);
    void onEvent(const _XEvent& event);
    void checkAfterOpening();

    Connection& connection_;
    Ptr<RunLoop> loop_;
    EditorHostProfile profile_;
    std::unique_ptr<Plugin> plugin_;
    std::unique_ptr<View> view_;
    Ptr<PlugFrame> frame_;
    std::unique_ptr<ParentWindow> parent_;
    std::unique_ptr<ParentWindow> screenWindow_; // where an off-screen parent is moved to
    Steinberg::ViewRect reported_{};
    Steinberg::tresult attachedResult_ = Steinberg::kResultFalse;
    std::vector<std::string> violations_;
};

} // namespace vst3host::x11
