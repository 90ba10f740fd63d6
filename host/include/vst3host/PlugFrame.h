// The host's IPlugFrame: it records every size request of the plug-in's view, resizes the
// window the view lives in, and hands out the run loop the Linux way (queryInterface for
// IRunLoop). Options make it behave like the different hosts a plug-in meets.
#pragma once

#include "vst3host/Ptr.h"
#include "vst3host/RunLoop.h"
#include "vst3/view.h"

#include <functional>
#include <vector>

namespace vst3host {

struct PlugFrameOptions {
    // Answer queryInterface for IRunLoop with the frame's run loop. When false the frame is
    // a host without a Linux run loop.
    bool offerRunLoop = true;
    // Call the view's onSize from inside resizeView (after resizing the parent), as several
    // hosts do; otherwise the request is only recorded and the parent resized.
    bool onSizeInsideResize = false;
    // Grant size requests. A refusing frame answers kResultFalse and resizes nothing.
    bool grantResize = true;
    // Ask the view's getSize first and do nothing (but answer kResultTrue) when it already
    // reports the requested size.
    bool askSizeFirst = false;
    // Answer kResultFalse to a request made while another one is still running.
    bool refuseNestedResize = false;
    // Keep every request for resizeRequests(); a long-running host turns it off.
    bool recordRequests = true;
};

class PlugFrame : public Object<Steinberg::IPlugFrame> {
public:
    struct ResizeRequest {
        Steinberg::IPlugView* view = nullptr;
        Steinberg::ViewRect rect{};
        bool insideResize = false; // made while another resizeView was still running
        bool skipped = false;      // askSizeFirst found the view at that size already
    };
    // Resizes the parent window to width × height (pixels).
    using ParentResizer = std::function<void(Steinberg::int32 width, Steinberg::int32 height)>;

    PlugFrame(Ptr<RunLoop> runLoop, PlugFrameOptions options);

    static Ptr<PlugFrame> create(Ptr<RunLoop> runLoop, PlugFrameOptions options = {})
    {
        return make<PlugFrame>(std::move(runLoop), options);
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view,
                                             Steinberg::ViewRect* newSize) override;

    RunLoop* runLoop() const { return runLoop_.get(); }
    const PlugFrameOptions& options() const { return options_; }
    void setOptions(const PlugFrameOptions& options) { options_ = options; }

    // Installed by whoever owns the parent window; empty detaches it.
    void setParentResizer(ParentResizer resizer) { resizer_ = std::move(resizer); }

    std::vector<ResizeRequest> resizeRequests() const { return requests_; }
    // How often the plug-in asked the frame for IRunLoop (answered or not).
    int runLoopQueries() const { return runLoopQueries_; }
    void clear();

private:
    Ptr<RunLoop> runLoop_;
    PlugFrameOptions options_;
    ParentResizer resizer_;
    std::vector<ResizeRequest> requests_;
    int runLoopQueries_ = 0;
    int resizeDepth_ = 0;
};

} // namespace vst3host
