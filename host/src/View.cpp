/*
 * Wraps a plug-in's editor view for the host and forwards calls to it, passing back the plug-in's
 * own result codes. Beyond forwarding, it remembers whether the view is attached, holds a
 * reference to the current frame and keeps the module alongside the view. The destructor uses this
 * state to take the view down in order, even when the caller has not called removed() or cleared
 * the frame.
 */
#include "vst3host/View.h"

#include "vst3host/Plugin.h"

namespace vst3host {

using namespace Steinberg;

std::unique_ptr<View> View::create(Vst::IEditController* controller, FIDString name,
                                   std::shared_ptr<Module> module)
{
    if (!controller)
        return nullptr;
    // createView hands over a reference of its own.
    auto view = Ptr<IPlugView>::adopt(controller->createView(name));
    if (!view)
        return nullptr;
    std::unique_ptr<View> v(new View);
    v->module_ = std::move(module);
    v->view_ = std::move(view);
    // Optional interface: scale_ stays null when the view does not offer it, and
    // setContentScaleFactor() then answers kNoInterface.
    v->scale_ = queryAs<IPlugViewContentScaleSupport>(v->view_.get());
    return v;
}

std::unique_ptr<View> View::create(Plugin& plugin, FIDString name)
{
    return create(plugin.controller(), name, plugin.module());
}

// Order matters: the view leaves its parent window, then lets go of the frame, then is released.
// The releases are done here by hand so that they precede the destruction of module_, wherever the
// members are declared.
View::~View()
{
    if (attached_)
        removed();
    if (frame_)
        setFrame(nullptr);
    scale_.reset();
    view_.reset();
}

tresult View::isPlatformTypeSupported(FIDString type)
{
    return view_->isPlatformTypeSupported(type);
}

tresult View::attached(unsigned long parent, FIDString type)
{
    // The X11 window id itself travels in the pointer; it is not an address to be read.
    return attached(reinterpret_cast<void*>(parent), type);
}

tresult View::attached(void* parent, FIDString type)
{
    const tresult r = view_->attached(parent, type);
    // Only a successful attach makes the destructor call removed().
    attached_ = r == kResultOk;
    return r;
}

tresult View::removed()
{
    // Cleared whatever the view answers, so the destructor does not repeat the call.
    attached_ = false;
    return view_->removed();
}

tresult View::getSize(ViewRect& rect)
{
    return view_->getSize(&rect);
}

ViewRect View::size()
{
    // A failing getSize() may have written part of the rectangle, so an empty one is returned
    // instead.
    ViewRect rect{};
    if (getSize(rect) != kResultOk)
        return {};
    return rect;
}

tresult View::onSize(ViewRect rect)
{
    // The interface takes a non-const pointer; passing our copy keeps the caller's rectangle
    // unchanged.
    return view_->onSize(&rect);
}

tresult View::canResize()
{
    return view_->canResize();
}

tresult View::checkSizeConstraint(ViewRect& rect)
{
    return view_->checkSizeConstraint(&rect);
}

tresult View::setFrame(IPlugFrame* frame)
{
    const tresult r = view_->setFrame(frame);
    // Kept until the view has been told of its successor, so it never sees a dead frame.
    frame_ = Ptr<IPlugFrame>(frame);
    return r;
}

tresult View::onKeyDown(char16 key, int16 keyCode, int16 modifiers)
{
    return view_->onKeyDown(key, keyCode, modifiers);
}

tresult View::onKeyUp(char16 key, int16 keyCode, int16 modifiers)
{
    return view_->onKeyUp(key, keyCode, modifiers);
}

tresult View::onWheel(float distance)
{
    return view_->onWheel(distance);
}

tresult View::onFocus(bool state)
{
    return view_->onFocus(state ? 1 : 0);
}

tresult View::setContentScaleFactor(float factor)
{
    return scale_ ? scale_->setContentScaleFactor(factor) : kNoInterface;
}

} // namespace vst3host
