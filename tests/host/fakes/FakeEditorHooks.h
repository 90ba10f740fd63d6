// What the fake editor view (FakeEditor module) saw and did, shared with the tests, which
// reach it through the exported function FakeEditorState (dlsym).
#pragma once

#include "vst3/vst3.h"

struct FakeEditorEvent {
    int type = 0;   // X11 event type: 4 ButtonPress, 5 ButtonRelease, 6 MotionNotify
    int button = 0; // for presses and releases
    int x = 0;      // in the view's window
    int y = 0;
    unsigned state = 0; // modifier and button mask at the event (ShiftMask 1, ControlMask 4)
};

struct FakeEditorState {
    // Settings, read when a view is created or attached.
    bool offerContentScale = true; // the view answers IPlugViewContentScaleSupport
    Steinberg::int32 initialWidth = 200;
    Steinberg::int32 initialHeight = 100;
    Steinberg::int32 requestWidth = 320; // the one size request made on opening
    Steinberg::int32 requestHeight = 160;
    unsigned long colour = 0x3366CC; // 0xRRGGBB drawn on every Expose
    Steinberg::Linux::TimerInterval timerMs = 16;

    // Objects alive.
    int viewsCreated = 0;
    int viewsAlive = 0;
    int handlersAlive = 0; // the event-handler and timer objects given to the run loop
    int openDisplays = 0;  // X connections
    int openWindows = 0;   // X windows created and not yet destroyed

    // Calls.
    int attachedCalls = 0;
    int attachedRefused = 0;
    int removedCalls = 0;
    unsigned long window = 0; // the view's X window while open
    int exposes = 0;
    int fdCalls = 0;
    int timerTicks = 0;
    Steinberg::tresult resizeResult = -100; // the frame's answer to the size request
    int onSizeCalls = 0;
    int onSizeInsideResize = 0; // onSize calls made while the view's resizeView ran
    Steinberg::ViewRect lastOnSize{};
    int scaleCalls = 0;
    float scaleFactor = 0.0f;
    int keyCalls = 0;
    int contextMenus = 0; // menus the host gave for right clicks
    int menuRequests = 0; // right clicks that asked the host for a menu

    // Pointer events, the first kMaxEvents kept.
    static constexpr int kMaxEvents = 256;
    int eventCount = 0;
    FakeEditorEvent events[kMaxEvents]{};
};

// The right click asks the host's context menu for this parameter.
inline constexpr Steinberg::Vst::ParamID kFakeEditorMenuParam = 0;

using FakeEditorStateFunction = FakeEditorState* (*)();
