// VST 3 binary interface: the editor view, its host frame and the Linux run loop.
#pragma once

#include "base.h"

#include <cstddef>

namespace Steinberg {

// On Linux the values are physical pixels.
struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;

    // right and bottom lie just outside the rectangle, so no 1 is added: left 10 and right 810
    // give a width of 800.
    int32 getWidth() const { return right - left; }
    int32 getHeight() const { return bottom - top; }
};

static_assert(sizeof(ViewRect) == 16 && alignof(ViewRect) == 4);
static_assert(offsetof(ViewRect, top) == 4 && offsetof(ViewRect, right) == 8 &&
              offsetof(ViewRect, bottom) == 12);

// These are compared by content, not by address, since host and plug-in each hold their own copy
// of the text.
inline constexpr char8 kPlatformTypeHWND[] = "HWND";
inline constexpr char8 kPlatformTypeHIView[] = "HIView";
inline constexpr char8 kPlatformTypeNSView[] = "NSView";
inline constexpr char8 kPlatformTypeUIView[] = "UIView";
// The parent is an X11 Window ID cast to void*; the view embeds itself with XEmbed.
inline constexpr char8 kPlatformTypeX11EmbedWindowID[] = "X11EmbedWindowID";

// Declared ahead because the view and its frame name each other in their method signatures.
class IPlugFrame;

// The host gives the view its frame with setFrame, opens it with attached, and must call removed
// before the parent window goes away.
class IPlugView : public FUnknown {
public:
    virtual tresult PLUGIN_API isPlatformTypeSupported(FIDString type) = 0;
    // type tells how to interpret parent, so it has to be checked before the pointer is cast to a
    // window handle.
    virtual tresult PLUGIN_API attached(void* parent, FIDString type) = 0;
    virtual tresult PLUGIN_API removed() = 0;
    virtual tresult PLUGIN_API onWheel(float distance) = 0;
    virtual tresult PLUGIN_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult PLUGIN_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult PLUGIN_API getSize(ViewRect* size) = 0;
    virtual tresult PLUGIN_API onSize(ViewRect* newSize) = 0;
    virtual tresult PLUGIN_API onFocus(TBool state) = 0;
    virtual tresult PLUGIN_API setFrame(IPlugFrame* frame) = 0;
    virtual tresult PLUGIN_API canResize() = 0;
    // rect is both input and output: the host proposes a size and the view may change it to the
    // nearest one it accepts.
    virtual tresult PLUGIN_API checkSizeConstraint(ViewRect* rect) = 0;

    static constexpr InterfaceId iid = makeTuid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
};

class IPlugFrame : public FUnknown {
public:
    // This is the plug-in's way to ask for a new size. The host resizes its window and answers
    // with onSize on the view, so the view should expect that call while this one is still
    // running.
    virtual tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) = 0;

    static constexpr InterfaceId iid = makeTuid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    using ScaleFactor = float;

    // A factor of 1 means no scaling. The call can come before the view is attached, so the value
    // has to be kept until there is a window.
    virtual tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) = 0;

    static constexpr InterfaceId iid = makeTuid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
};

namespace Linux {

using TimerInterval = uint64; // milliseconds
using FileDescriptor = int;

class IEventHandler : public FUnknown {
public:
    // Gets the descriptor as an argument, so one handler can serve several descriptors and tell
    // them apart.
    virtual void PLUGIN_API onFDIsSet(FileDescriptor fd) = 0;

    static constexpr InterfaceId iid = makeTuid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
};

class ITimerHandler : public FUnknown {
public:
    virtual void PLUGIN_API onTimer() = 0;

    static constexpr InterfaceId iid = makeTuid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
};

// Offered by the host through the IPlugFrame (and by some hosts through the factory context).
class IRunLoop : public FUnknown {
public:
    virtual tresult PLUGIN_API registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    // Takes no descriptor: the handler pointer alone identifies what to remove. Unregister a
    // handler before destroying it, or the run loop would call into a dead object.
    virtual tresult PLUGIN_API unregisterEventHandler(IEventHandler* handler) = 0;
    // The timer repeats until unregisterTimer is called with the same handler.
    virtual tresult PLUGIN_API registerTimer(ITimerHandler* handler,
                                             TimerInterval milliseconds) = 0;
    virtual tresult PLUGIN_API unregisterTimer(ITimerHandler* handler) = 0;

    static constexpr InterfaceId iid = makeTuid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
};

} // namespace Linux
} // namespace Steinberg
