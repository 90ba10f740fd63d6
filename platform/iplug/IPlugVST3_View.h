#pragma once

// The plug-in's VST 3 editor view on Linux: an X11 child window embedded in the host's
// parent window ("X11EmbedWindowID"), working on the IRunLoop that the host's IPlugFrame
// offers. The host measures the view in pixels; the editor in window points. Every size the
// view gives the host is points × screen scale, rounded down, where the screen scale is the
// host's content scale factor, or else the screen's own (known once a window has opened on
// the screen; 1 before: the view opens no X connection before attached).
//
// getSize reports the size the host has confirmed: a requested size counts once the host's
// onSize has come with it, or once resizeView has returned success without one. Size
// requests are never made before attached has returned, nor from inside onSize.
//
// A view holds a reference on its plug-in. Only one view of a plug-in has its editor open at
// a time; any number may exist (hosts create some only to ask for platform types). Every
// call comes on the host's main thread.

#include "IPlugEditorDelegate.h"
#include "IPlugRefCount.h"

#include "vst3/view.h"

#include <memory>

namespace iplug {

class IPlugVST3;

class IPlugVST3View final : public Steinberg::IPlugView,
                            public Steinberg::IPlugViewContentScaleSupport {
public:
    explicit IPlugVST3View(IPlugVST3& plug);

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IPlugView
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                            Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    // IPlugViewContentScaleSupport
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

    // For the plug-in, while this view's editor is open.
    // Pixels per window point: the host's factor, else the screen's own (1 while unknown).
    float GetScreenScale() const;
    // Asks the frame for the plug-in's view size, in pixels. Not while attached runs: the
    // request then follows once the window stands.
    void RequestViewSize();
    Steinberg::IPlugFrame* GetFrame() const { return mFrame; }

private:
    ~IPlugVST3View();
    void Close();
    // The plug-in's view size in pixels at the current screen scale.
    Steinberg::ViewRect RequestedRect() const;
    // What getSize reports.
    Steinberg::ViewRect ConfirmedRect() const;
    void Confirm(const Steinberg::ViewRect& rect);

    RefCount mRefCount;
    IPlugVST3& mPlug;
    // Not referenced: a host's frame is valid from setFrame until it is replaced.
    Steinberg::IPlugFrame* mFrame = nullptr;
    // Queried from the frame while the editor is open; referenced.
    Steinberg::Linux::IRunLoop* mRunLoop = nullptr;
    std::unique_ptr<IEditorWindow> mWindow;
    float mHostScale = 0.f;          // setContentScaleFactor's factor, 0 until one is given
    Steinberg::ViewRect mHostSize{}; // the last onSize
    bool mAttaching = false;         // attached is running
    bool mSizeRequestDue = false;    // at the next redraw tick, after attached
    bool mResizePending = false;     // a resizeView is running
    bool mOnSizeDuringResize = false;
};

} // namespace iplug
