/*
 * Answers a plug-in view's resize requests and its queries for the run loop, with options that
 * choose how the host behaves. Requests and run loop queries are noted until clear() resets them.
 */
#include "vst3host/PlugFrame.h"

namespace vst3host {

using namespace Steinberg;

PlugFrame::PlugFrame(Ptr<RunLoop> runLoop, PlugFrameOptions options)
    : runLoop_(std::move(runLoop)), options_(options)
{}

tresult PLUGIN_API PlugFrame::queryInterface(const TUID iid, void** obj)
{
    if (obj && iidEqual(iid, Linux::IRunLoop::iid)) {
        // Counted before the options are looked at, so refused queries count too.
        ++runLoopQueries_;
        *obj = nullptr;
        if (!options_.offerRunLoop || !runLoop_)
            return kNoInterface;
        // The loop is an object of its own, as in most hosts; the reference is the caller's.
        return runLoop_->queryInterface(iid, obj);
    }
    return Object::queryInterface(iid, obj);
}

tresult PLUGIN_API PlugFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (!view || !newSize)
        return kInvalidArgument;
    // Recorded ahead of the checks below, so refused and empty sizes are kept as well.
    if (options_.recordRequests)
        requests_.push_back({view, *newSize, resizeDepth_ > 0});
    if (newSize->getWidth() <= 0 || newSize->getHeight() <= 0)
        return kInvalidArgument;
    if (!options_.grantResize || (options_.refuseNestedResize && resizeDepth_ > 0))
        return kResultFalse;
    if (options_.askSizeFirst) {
        ViewRect current{};
        if (view->getSize(&current) == kResultOk && current.getWidth() == newSize->getWidth() &&
            current.getHeight() == newSize->getHeight()) {
            if (options_.recordRequests)
                requests_.back().skipped = true;
            return kResultTrue;
        }
    }

    // Counts the calls in progress, so a view that calls resizeView from its onSize is seen as
    // nested. The destructor lowers the count on every way out, exceptions included.
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } depth(resizeDepth_);
    if (resizer_)
        resizer_(newSize->getWidth(), newSize->getHeight());
    if (options_.onSizeInsideResize) {
        // Only the size is kept: a request for {10, 10, 110, 60} is granted as {0, 0, 100, 50}.
        ViewRect granted{0, 0, newSize->getWidth(), newSize->getHeight()};
        view->onSize(&granted);
    }
    return kResultTrue;
}

void PlugFrame::clear()
{
    requests_.clear();
    runLoopQueries_ = 0;
}

} // namespace vst3host
