// A plug-in's editor view, driven the way a host drives it. The wrapper owns the view's
// reference: on destruction it calls removed (when attached), clears the frame and releases
// the view. Destroy it before the Plugin whose controller created it.
#pragma once

#include "vst3host/Module.h"
#include "vst3host/Ptr.h"
#include "vst3/vst3.h"

#include <memory>

namespace vst3host {

class Plugin;

class View {
public:
    // createView(name) on the controller; null when the controller offers no such view.
    // The module, when given, is kept loaded while the view lives.
    static std::unique_ptr<View>
    create(Steinberg::Vst::IEditController* controller,
           Steinberg::FIDString name = Steinberg::Vst::ViewType::kEditor,
           std::shared_ptr<Module> module = nullptr);
    static std::unique_ptr<View>
    create(Plugin& plugin, Steinberg::FIDString name = Steinberg::Vst::ViewType::kEditor);
    ~View();

    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Steinberg::IPlugView* get() const { return view_.get(); }

    Steinberg::tresult
    isPlatformTypeSupported(Steinberg::FIDString type = Steinberg::kPlatformTypeX11EmbedWindowID);
    // parent is the X11 window ID (XID) for "X11EmbedWindowID".
    Steinberg::tresult
    attached(unsigned long parent,
             Steinberg::FIDString type = Steinberg::kPlatformTypeX11EmbedWindowID);
    Steinberg::tresult attached(void* parent, Steinberg::FIDString type);
    Steinberg::tresult removed();
    bool isAttached() const { return attached_; }

    Steinberg::tresult getSize(Steinberg::ViewRect& rect);
    // The size getSize reports; an empty rectangle when it fails.
    Steinberg::ViewRect size();
    Steinberg::tresult onSize(Steinberg::ViewRect rect);
    Steinberg::tresult canResize();
    // The view may change rect to the nearest size it accepts.
    Steinberg::tresult checkSizeConstraint(Steinberg::ViewRect& rect);
    // The view keeps the frame; the wrapper holds a reference on it until it is replaced.
    Steinberg::tresult setFrame(Steinberg::IPlugFrame* frame);
    Steinberg::tresult onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                 Steinberg::int16 modifiers);
    Steinberg::tresult onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                               Steinberg::int16 modifiers);
    Steinberg::tresult onWheel(float distance);
    Steinberg::tresult onFocus(bool state);

    // Through IPlugViewContentScaleSupport; kNoInterface when the view does not offer it.
    bool hasContentScaleSupport() const { return static_cast<bool>(scale_); }
    Steinberg::tresult setContentScaleFactor(float factor);

private:
    View() = default;

    std::shared_ptr<Module> module_;
    Ptr<Steinberg::IPlugView> view_;
    Ptr<Steinberg::IPlugViewContentScaleSupport> scale_;
    Ptr<Steinberg::IPlugFrame> frame_;
    bool attached_ = false;
};

} // namespace vst3host
