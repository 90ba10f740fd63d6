/*
 * Plays a plug-in host for one editor: it takes a view through the opening steps a profile lists,
 * closes it in the way the profile names, and collects breaches of the expected behaviour as text
 * in violations_. open() creates the frame and the view, runs step() for each listed step and ends
 * with checkAfterOpening(). The steps share reported_, frame_, parent_ and screenWindow_, so a
 * profile must create the parent before any step that uses it. Window events reach onEvent()
 * through the connection's hook while the session lives.
 */
#include "vst3host/x11/EditorHostSession.h"

#include "vst3host/x11/Pump.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>

namespace vst3host::x11 {

using namespace Steinberg;

namespace {

// The flags of a window's _XEMBED_INFO; none when it has none.
std::optional<long> xembedFlags(Display* d, Window w)
{
    // The property holds two 32-bit items, a version and then the flags, so exactly two are asked
    // for and anything else counts as no flags. Xlib hands format 32 data over as an array of
    // long, even where long has 64 bits, hence the cast to long* and index 1.
    const Atom info = XInternAtom(d, "_XEMBED_INFO", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<long> flags;
    if (XGetWindowProperty(d, w, info, 0, 2, False, AnyPropertyType, &type, &format, &n, &after,
                           &data) == Success &&
        data && format == 32 && n == 2)
        flags = reinterpret_cast<long*>(data)[1];
    // Xlib may have allocated data even when the type or count was not the wanted one, so it is
    // freed outside the test above.
    if (data)
        XFree(data);
    return flags;
}

std::string sizeText(const ViewRect& r)
{
    return std::to_string(r.getWidth()) + " x " + std::to_string(r.getHeight());
}

} // namespace

EditorHostSession::EditorHostSession(Connection& connection, Ptr<RunLoop> loop,
                                     const EditorHostProfile& profile,
                                     std::unique_ptr<Plugin> plugin)
    : connection_(connection), loop_(std::move(loop)), profile_(profile), plugin_(std::move(plugin))
{
    loop_->setOptions(profile_.loop);
    // The hook captures this, so the session must stay at one address until the destructor clears
    // the hook.
    connection_.setEventHook([this](const XEvent& e) { onEvent(e); });
}

EditorHostSession::~EditorHostSession()
{
    // Closing comes first because it can pump events, which still go through the hook. The
    // connection is only referenced here, so the hook is then emptied to keep it from calling into
    // a dead session.
    close();
    connection_.setEventHook({});
}

// The child's place is relative to the parent window, which is what shown() needs to cut the same
// area out of the parent's picture. Without a parent or a child the result is an empty rectangle.
Rect EditorHostSession::window() const
{
    const WindowId child = parent_ ? parent_->child() : 0;
    return child ? parent_->geometryOf(child) : Rect{};
}

Image EditorHostSession::shown() const
{
    return parent_ ? parent_->capture(window()) : Image{};
}

void EditorHostSession::onEvent(const XEvent& e)
{
    // Only direct children of the parent count. The test for parent_ matters because the hook is
    // in place before any parent exists and after it is gone.
    if (!profile_.checksXEmbedAtCreation || e.type != CreateNotify || !parent_ ||
        e.xcreatewindow.parent != parent_->id())
        return;
    const auto flags = xembedFlags(connection_.get(), e.xcreatewindow.window);
    // At creation the flags must exist with bit 0, the mapped bit, still clear;
    // checkAfterOpening() later wants that same bit set if the profile needs it.
    if (!flags)
        violations_.push_back(profile_.name + ": the child was created without _XEMBED_INFO");
    else if (*flags & 1)
        violations_.push_back(profile_.name + ": the child was created saying it is mapped");
}

// Needs frame_, which open() creates before the first step. The window starts unmapped, so that
// MapParent decides when it appears, and takes its size from reported_, raised to at least 1 x 1
// because X refuses empty windows.
void EditorHostSession::makeParent(bool offScreen)
{
    ParentWindowOptions options;
    options.mapped = false;
    options.argb = profile_.argbParent;
    options.watchChildren = profile_.checksXEmbedAtCreation;
    if (offScreen) {
        options.x = -10000;
        options.y = -10000;
    }
    parent_ = std::make_unique<ParentWindow>(connection_, std::max(reported_.getWidth(), 1),
                                             std::max(reported_.getHeight(), 1), options);
    // From here on a size the frame accepts is passed to the parent window, until ReparentOnScreen
    // puts its own resizer in place.
    parent_->attach(*frame_);
}

void EditorHostSession::step(EditorStep s)
{
    switch (s) {
    case EditorStep::SetFrame:
        view_->setFrame(frame_.get());
        break;
    case EditorStep::SetContentScale:
        view_->setContentScaleFactor(profile_.contentScale);
        break;
    case EditorStep::GetSize:
        reported_ = view_->size();
        break;
    case EditorStep::CanResize:
        if (view_->canResize() != kResultFalse)
            violations_.push_back(profile_.name + ": canResize said the host may resize");
        break;
    case EditorStep::CheckSizeConstraintZero: {
        // The returned code is not looked at, only the rectangle: one left at 0 x 0, or at 300 x
        // 0, is a violation.
        ViewRect zero{};
        view_->checkSizeConstraint(zero);
        if (zero.getWidth() <= 0 || zero.getHeight() <= 0)
            violations_.push_back(profile_.name + ": an empty rectangle was left " +
                                  sizeText(zero));
        break;
    }
    case EditorStep::OnSizeFromGetSize:
        view_->onSize(reported_);
        break;
    case EditorStep::CreateParent:
    case EditorStep::CreateParentOffScreen:
        makeParent(s == EditorStep::CreateParentOffScreen);
        break;
    case EditorStep::MapParent:
        parent_->map();
        break;
    case EditorStep::SizeParentFromGetSize:
        // The size is asked for again, as it may have changed since GetSize, for example after a
        // new content scale. A later OnSizeFromGetSize then uses this newer value.
        reported_ = view_->size();
        parent_->resize(reported_.getWidth(), reported_.getHeight());
        break;
    case EditorStep::Attached: {
        // Comparing the count before and after the call picks out requests made during attached
        // itself: 2 before and 3 after is a violation, while requests from earlier steps are not
        // held against it.
        const std::size_t before = frame_->resizeRequests().size();
        attachedResult_ = view_->attached(parent_->id());
        if (frame_->resizeRequests().size() != before)
            violations_.push_back(profile_.name + ": a size request came inside attached");
        break;
    }
    case EditorStep::ReparentOnScreen: {
        // The outer window takes the parent's present size, so the parent fills it from its corner
        // at 0, 0.
        const Rect g = parent_->geometry();
        screenWindow_ = std::make_unique<ParentWindow>(connection_, g.width, g.height);
        parent_->reparent(screenWindow_->id(), 0, 0);
        // The host's window around it follows every size it takes from now on.
        frame_->setParentResizer([this](int32 w, int32 h) {
            screenWindow_->resize(w, h);
            parent_->resize(w, h);
        });
        break;
    }
    }
}

// Returns kResultFalse when a view is already open or the plug-in is gone, as it is after a
// HideThenInstanceGoes closing. When attached fails, the remaining steps and the final checks are
// skipped, but the view and windows stay until close().
tresult EditorHostSession::open()
{
    if (view_ || !plugin_)
        return kResultFalse;
    frame_ = PlugFrame::create(loop_, profile_.frame);
    view_ = View::create(*plugin_);
    if (!view_)
        return kResultFalse;
    // Reset for each opening, so a profile without an Attached step gives kResultFalse rather than
    // the result of an earlier opening.
    attachedResult_ = kResultFalse;
    for (EditorStep s : profile_.opening) {
        step(s);
        // Hosts stop when attached fails.
        if (s == EditorStep::Attached && attachedResult_ != kResultOk)
            return attachedResult_;
    }
    checkAfterOpening();
    return attachedResult_;
}

void EditorHostSession::checkAfterOpening()
{
    // The host's event loop runs on: what the view does next, it sees.
    pumpFor(*loop_, connection_, std::chrono::milliseconds(60));
    const WindowId child = parent_ ? parent_->child() : 0;
    if (!child) {
        violations_.push_back(profile_.name + ": no child window in the parent");
        return;
    }
    // The flags are read only now, after the pumping, so a view that sets its mapped bit from a
    // timer or event handler within that time still passes.
    const auto flags = xembedFlags(connection_.get(), child);
    if (!flags)
        violations_.push_back(profile_.name + ": the child has no _XEMBED_INFO");
    else if (profile_.needsXEmbedMapped && !(*flags & 1))
        violations_.push_back(profile_.name + ": the child's _XEMBED_INFO never said mapped");
    for (const auto& r : frame_->resizeRequests())
        if (r.insideResize)
            violations_.push_back(profile_.name + ": a size request came inside another");
}

void EditorHostSession::hide()
{
    if (parent_)
        parent_->unmap();
}

void EditorHostSession::show()
{
    if (parent_)
        parent_->map();
}

// Needs an open view and a parent. The view may change the wanted size first, and the adjusted
// rectangle is then used throughout: outer window, parent, and last the view, which hears of the
// size once its parent already has it.
void EditorHostSession::dragFrameTo(int width, int height)
{
    ViewRect r{0, 0, width, height};
    view_->checkSizeConstraint(r);
    if (screenWindow_)
        screenWindow_->resize(r.getWidth(), r.getHeight());
    parent_->resize(r.getWidth(), r.getHeight());
    view_->onSize(r);
}

void EditorHostSession::close()
{
    // Reached when nothing was opened or close() already ran, which makes a second call, such as
    // the destructor's, harmless.
    if (!view_) {
        parent_.reset();
        screenWindow_.reset();
        return;
    }
    switch (profile_.closing) {
    case EditorClosing::Removed:
        view_->removed();
        break;
    case EditorClosing::SetFrameNullThenRemoved:
        view_->setFrame(nullptr);
        view_->removed();
        break;
    case EditorClosing::DestroyParentFirst:
        // The view gets 40 ms of event loop to notice that its window went with the parent before
        // removed is called.
        parent_->destroy();
        pumpFor(*loop_, connection_, std::chrono::milliseconds(40));
        view_->removed();
        break;
    case EditorClosing::HideThenInstanceGoes:
        parent_->unmap();
        pumpFor(*loop_, connection_, std::chrono::milliseconds(40));
        // The instance goes first; the view, still attached, is removed as it is released.
        plugin_.reset();
        break;
    }
    // The view goes before the frame and the windows, so these still exist if it uses them while
    // being released. The resizer is emptied next because it refers to this session and its
    // windows.
    view_.reset();
    if (frame_)
        frame_->setParentResizer({});
    frame_.reset();
    // The inner window goes before the outer one: destroying the outer one first would destroy the
    // parent on the server too, and its id would then be destroyed a second time.
    parent_.reset();
    screenWindow_.reset();
}

} // namespace vst3host::x11
