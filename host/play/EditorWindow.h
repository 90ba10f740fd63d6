// The plug-in's editor in a top-level X11 window of its own, titled "Tovrane", as a
// well-behaved XEmbed host shows it: the window is created, the view gets its frame (which
// offers the host's run loop), its size and then the window to embed in, and the window is
// mapped. Each size request of the view (the corner resizer) resizes the window and is
// answered with onSize. Closing the window (WM_DELETE_WINDOW) is reported by closed().
// Everything runs on the main thread, in the run loop's callbacks.
#pragma once

#include "vst3host/PlugFrame.h"
#include "vst3host/Plugin.h"
#include "vst3host/RunLoop.h"
#include "vst3host/View.h"

#include <memory>

struct _XDisplay;

namespace tovrane_play {

class FdHandler;

class EditorWindow {
public:
    // Opens the display named by DISPLAY and the editor in it. Throws RenderError when there
    // is no display or the plug-in has no X11 editor.
    EditorWindow(vst3host::Plugin& plugin, vst3host::Ptr<vst3host::RunLoop> loop);
    // Removes the view, then the window.
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    // The user closed the window, or it went away.
    bool closed() const { return closed_; }
    unsigned long window() const { return window_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    void close();
    void resize(int width, int height);
    static void onConnectionLost(_XDisplay* display, void* self);
    void setSizeHints();
    void handleEvents();

    vst3host::Ptr<vst3host::RunLoop> loop_;
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long deleteAtom_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool closed_ = false;
    bool lost_ = false; // the X server went away
    vst3host::Ptr<vst3host::PlugFrame> frame_;
    std::unique_ptr<vst3host::View> view_;
    vst3host::Ptr<FdHandler> events_;
};

} // namespace tovrane_play
