// The editor in a real X11 window on a private Xvfb server, on the host library's run loop.

#include "EditorHarness.h"
#include "X11Window.h"

#include "vst3host/x11/XvfbTest.h"

#include <gtest/gtest.h>

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include <unistd.h>

namespace edtest {
namespace {

using namespace Steinberg;

// A delegate that can run something inside the editor's redraw tick.
class HookDelegate : public FakeDelegate {
public:
    bool TakePublishedValue(int idx, double& normalized) override
    {
        if (onTick) {
            auto f = std::move(onTick);
            onTick = nullptr;
            f();
        }
        return FakeDelegate::TakePublishedValue(idx, normalized);
    }
    std::function<void()> onTick;
};

// Descriptors this process has open.
int OpenDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Room for the editor at its largest, 1956 x 794.
class X11WindowTest : public vst3host::x11::LargeXvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        if (IsSkipped())
            return;
        display = connection->get();
        parent =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 2048, 1024, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
        graphics = OpenEditor(
            delegate, nullptr, [] { return 0.0; }, 1.f);
    }
    void TearDown() override
    {
        window.reset();
        graphics.reset();
        if (display) {
            XTestFakeButtonEvent(display, 1, False, 0);
            if (parent)
                XDestroyWindow(display, parent);
            XSync(display, False);
        }
    }

    void OpenWindow()
    {
        window = X11Window::Open(*graphics, parent, loop.get(), server->displayName().c_str());
        ASSERT_NE(window, nullptr);
    }

    void RunFor(int ms)
    {
        vst3host::x11::pumpFor(*loop, *connection, std::chrono::milliseconds(ms));
    }

    // The pointer's position in the editor's window.
    std::pair<int, int> PointerInWindow()
    {
        Window root, child;
        int rx, ry, wx, wy;
        unsigned mask;
        XQueryPointer(display, window->GetWindow(), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return {wx, wy};
    }

    // Presses the "Output" knob at its centre and returns where.
    std::pair<int, int> PressOutputKnob()
    {
        const IRECT r = graphics->GetControl(2)->GetRECT();
        const int x = static_cast<int>(r.MW() * 1.2f);
        const int y = static_cast<int>(r.MH() * 1.2f);
        XTestFakeMotionEvent(display, 0, x, y, 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        RunFor(40);
        return {x, y};
    }

    // Presses the "Output" knob, moves up 36 pixels and lets go; returns where it pressed.
    // The window reads the events after each step, or all at once; a movement after the
    // release may follow.
    std::pair<int, int> DragOutputKnobUp(bool readEachStep, bool moveAfterRelease = false)
    {
        OpenWindow();
        RunFor(50);
        const IRECT r = graphics->GetControl(2)->GetRECT();
        const int x = static_cast<int>(r.MW() * 1.2f);
        const int y = static_cast<int>(r.MH() * 1.2f);
        const auto step = [&] {
            XSync(display, False);
            if (readEachStep)
                RunFor(40);
        };
        XTestFakeMotionEvent(display, 0, x, y, 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        step();
        XTestFakeMotionEvent(display, 0, x, y - 36, 0);
        step();
        XTestFakeButtonEvent(display, 1, False, 0);
        step();
        if (moveAfterRelease) {
            XTestFakeMotionEvent(display, 0, x + 20, y + 20, 0);
            step();
        }
        RunFor(80);
        return {x, y};
    }

    // Every pixel of the window equals the editor's own picture.
    void ExpectWindowShowsTheSurface()
    {
        const int w = graphics->PixelWidth();
        const int h = graphics->PixelHeight();
        XImage* image = XGetImage(display, window->GetWindow(), 0, 0, w, h, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        cairo_surface_t* s = graphics->GetSurface();
        int differences = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                differences += (XGetPixel(image, x, y) & 0xFFFFFF) != (PixelAt(s, x, y) & 0xFFFFFF);
        }
        XDestroyImage(image);
        EXPECT_EQ(differences, 0);
    }

    Display* display = nullptr;
    Window parent = 0;
    HookDelegate delegate;
    std::unique_ptr<IGraphics> graphics;
    std::unique_ptr<X11Window> window;
};

TEST_F(X11WindowTest, ShowsTheHeadlessPictureAndRegistersWithTheRunLoop)
{
    OpenWindow();
    EXPECT_EQ(loop->descriptors(), std::vector<int>{ConnectionNumber(window->GetDisplay())});
    EXPECT_EQ(loop->timerIntervals(), std::vector<Steinberg::Linux::TimerInterval>{16});
    RunFor(150);
    ExpectWindowShowsTheSurface();

    // A change reaches the window through the timer alone.
    delegate.Publish(kMeter, 0.5);
    RunFor(60);
    ExpectWindowShowsTheSurface();

    // Embedded, mapped, and deaf to keys.
    XWindowAttributes wa{};
    XGetWindowAttributes(window->GetDisplay(), window->GetWindow(), &wa);
    EXPECT_EQ(wa.your_event_mask & (KeyPressMask | KeyReleaseMask), 0);
    EXPECT_EQ(wa.map_state, IsViewable);
    EXPECT_EQ(wa.width, 978);
    EXPECT_EQ(wa.height, 397);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* prop = nullptr;
    const Atom xembed = XInternAtom(display, "_XEMBED_INFO", False);
    ASSERT_EQ(XGetWindowProperty(display, window->GetWindow(), xembed, 0, 2, False, xembed, &type,
                                 &format, &n, &after, &prop),
              Success);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(reinterpret_cast<long*>(prop)[1], 1);
    XFree(prop);
}

TEST_F(X11WindowTest, ResizeResizesTheWindow)
{
    OpenWindow();
    // Down and up again: a new drawing surface may take the old one's memory.
    const struct {
        float scale;
        int width;
        int height;
    } steps[] = {{1.5f, 1222, 496}, {2.4f, 1956, 794}, {1.f, 815, 331},
                 {0.6f, 489, 198},  {2.f, 1630, 662},  {1.2f, 978, 397}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.scale);
        graphics->Resize(815, 331, step.scale, false);
        RunFor(60);
        XWindowAttributes wa{};
        XGetWindowAttributes(display, window->GetWindow(), &wa);
        EXPECT_EQ(wa.width, step.width);
        EXPECT_EQ(wa.height, step.height);
        ExpectWindowShowsTheSurface();
    }
}

TEST_F(X11WindowTest, ClosingReleasesEverythingManyTimesOver)
{
    const int clients = connection->clientCount();
    const int descriptors = OpenDescriptors();
    for (int i = 0; i < 20; ++i) {
        OpenWindow();
        RunFor(5);
        window.reset();
        EXPECT_EQ(loop->eventHandlerCount(), 0u);
        EXPECT_EQ(loop->timerCount(), 0u);
        EXPECT_EQ(graphics->GetPlatform(), nullptr);
    }
    Window root, parentOfParent;
    Window* children = nullptr;
    unsigned n = 0;
    XQueryTree(display, parent, &root, &parentOfParent, &children, &n);
    EXPECT_EQ(n, 0u);
    if (children)
        XFree(children);
    // Every connection is closed: none left at the server, no descriptor left here.
    EXPECT_EQ(connection->clientCount(), clients);
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(X11WindowTest, WindowMayCloseInsideItsOwnTimer)
{
    OpenWindow();
    RunFor(30);
    delegate.onTick = [this] { window.reset(); };
    RunFor(60);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(loop->timerCount(), 0u);
    EXPECT_EQ(loop->faults().refusedCalls, 0);
}

TEST_F(X11WindowTest, NoRunLoopNoWindow)
{
    EXPECT_EQ(X11Window::Open(*graphics, parent, nullptr, server->displayName().c_str()), nullptr);
    EXPECT_EQ(X11Window::Open(*graphics, parent, loop.get(), ":999999"), nullptr);
    EXPECT_EQ(graphics->GetPlatform(), nullptr);
}

TEST_F(X11WindowTest, NoSuchParentNoWindowAndNoErrorForTheHost)
{
    XDestroyWindow(display, parent);
    XSync(display, False);
    const unsigned long gone = parent;
    parent = 0;
    EXPECT_EQ(X11Window::Open(*graphics, gone, loop.get(), server->displayName().c_str()), nullptr);
    EXPECT_EQ(graphics->GetPlatform(), nullptr);
    EXPECT_EQ(loop->eventHandlerCount() + loop->timerCount(), 0u);
    EXPECT_EQ(vst3host::x11::errorCount(), 0) << vst3host::x11::lastError();
}

TEST_F(X11WindowTest, PointerDragsAKnobWithTheCursorPinned)
{
    const auto [x, y] = DragOutputKnobUp(true);
    ASSERT_FALSE(delegate.edits.empty());
    // 36 pixels are 30 editor units at 1.2: an eighth of the range at gearing 4.
    EXPECT_NEAR(delegate.edits.back().value, 0.5 + 30. / 240, 1e-6);
    EXPECT_EQ(delegate.log.front(), "begin 2");
    EXPECT_EQ(delegate.log.back(), "end 2");
    // The pointer is back where the press happened.
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask;
    XQueryPointer(display, window->GetWindow(), &root, &child, &rx, &ry, &wx, &wy, &mask);
    EXPECT_EQ(wx, x);
    EXPECT_EQ(wy, y);
    ExpectWindowShowsTheSurface();
}

TEST_F(X11WindowTest, AQuickDragKeepsItsMovementsBehindThePress)
{
    DragOutputKnobUp(false);
    ASSERT_EQ(delegate.edits.size(), 1u);
    EXPECT_NEAR(delegate.edits.back().value, 0.5 + 30. / 240, 1e-6);
}

TEST_F(X11WindowTest, AQuickDragKeepsItsMovementsBeforeTheRelease)
{
    // The movement after the release must not be taken for the last one of the drag.
    DragOutputKnobUp(false, true);
    ASSERT_EQ(delegate.edits.size(), 1u);
    EXPECT_NEAR(delegate.edits.back().value, 0.5 + 30. / 240, 1e-6);
    EXPECT_EQ(delegate.log.back(), "end 2");
}

TEST_F(X11WindowTest, MovementsQueuedTogetherAreTakenAsOne)
{
    OpenWindow();
    RunFor(50);
    const auto [x, y] = PressOutputKnob();
    delegate.edits.clear();
    // Four movements arrive before the editor looks: only where the pointer ended counts.
    for (int dy : {9, 18, 27, 36})
        XTestFakeMotionEvent(display, 0, x, y - dy, 0);
    XSync(display, False);
    RunFor(60);
    ASSERT_EQ(delegate.edits.size(), 1u);
    // 36 pixels are 30 editor units at 1.2: an eighth of the range at gearing 4.
    EXPECT_NEAR(delegate.edits.back().value, 0.5 + 30. / 240, 1e-6);
    XTestFakeButtonEvent(display, 1, False, 0);
    RunFor(40);
}

TEST_F(X11WindowTest, TheCursorComesBackToTheExactPressPixel)
{
    // At draw scale 1.2 these pixels do not survive the way to editor units and back.
    OpenWindow();
    RunFor(50);
    for (int y : {243, 249, 255}) {
        for (int x : {468, 483, 495, 510}) {
            XTestFakeMotionEvent(display, 0, x, y, 0);
            XTestFakeButtonEvent(display, 1, True, 0);
            RunFor(30);
            XTestFakeMotionEvent(display, 0, x, y - 12, 0);
            RunFor(30);
            XTestFakeButtonEvent(display, 1, False, 0);
            RunFor(30);
            EXPECT_EQ(PointerInWindow(), std::make_pair(x, y));
        }
    }
}

TEST_F(X11WindowTest, MovementsBeforeOurWarpTookEffectDoNotOvershoot)
{
    OpenWindow();
    RunFor(50);
    const auto [x, y] = PressOutputKnob();
    XTestFakeMotionEvent(display, 0, x, y - 12, 0);
    XSync(display, False);
    // Hold the server while the editor takes that movement and asks to warp back, and move
    // on meanwhile: the next movement is made before the warp.
    XGrabServer(display);
    XSync(display, False);
    window->OnEvents();
    XTestFakeMotionEvent(display, 0, x, y - 24, 0);
    XUngrabServer(display);
    XSync(display, False);
    // Once the warp is done, that movement and the warp's own wait together in the queue.
    for (int i = 0; i < 100 && PointerInWindow() != std::make_pair(x, y); ++i)
        usleep(2000);
    RunFor(60);
    XTestFakeButtonEvent(display, 1, False, 0);
    RunFor(40);
    // 24 pixels of movement in all: 20 editor units.
    ASSERT_FALSE(delegate.edits.empty());
    EXPECT_NEAR(delegate.edits.back().value, 0.5 + 20. / 240, 1e-6);
}

TEST_F(X11WindowTest, AReleaseLostWhileTheWindowWasHiddenEndsTheDrag)
{
    OpenWindow();
    RunFor(50);
    const auto [x, y] = PressOutputKnob();
    XTestFakeMotionEvent(display, 0, x, y - 12, 0);
    RunFor(40);
    // The host hides the editor mid-drag: the button goes up where the editor cannot see.
    XUnmapWindow(display, parent);
    XTestFakeButtonEvent(display, 1, False, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    RunFor(40);
    XTestFakeMotionEvent(display, 0, x + 30, y + 30, 0);
    RunFor(40);
    EXPECT_EQ(delegate.log.back(), "end 2");
    EXPECT_EQ(graphics->GetCapturedControl(), nullptr);
    EXPECT_FALSE(graphics->IsPointerLocked());
    // Moving on turns nothing.
    const size_t edits = delegate.edits.size();
    XTestFakeMotionEvent(display, 0, x + 30, y - 60, 0);
    RunFor(40);
    EXPECT_EQ(delegate.edits.size(), edits);
}

TEST_F(X11WindowTest, ClosingDuringADragEndsItEitherWayRound)
{
    for (bool windowFirst : {true, false}) {
        SCOPED_TRACE(windowFirst);
        delegate.log.clear();
        OpenWindow();
        RunFor(50);
        const auto [x, y] = PressOutputKnob();
        XTestFakeMotionEvent(display, 0, x, y - 12, 0);
        RunFor(40);
        if (windowFirst) {
            window.reset();
            // The window ended the drag while it stood: the host heard the gesture end
            // before the editor went, and the pointer is back where the press was.
            EXPECT_EQ(delegate.log.back(), "end 2");
            EXPECT_EQ(graphics->GetCapturedControl(), nullptr);
            Window root, child;
            int rx, ry, wx, wy;
            unsigned mask;
            XQueryPointer(display, parent, &root, &child, &rx, &ry, &wx, &wy, &mask);
            EXPECT_EQ(std::make_pair(wx, wy), std::make_pair(x, y));
            graphics.reset();
        } else {
            graphics.reset();
            EXPECT_EQ(loop->eventHandlerCount(), 0u);
            EXPECT_EQ(loop->timerCount(), 0u);
            RunFor(40);
            window.reset();
        }
        EXPECT_EQ(delegate.log.front(), "begin 2");
        EXPECT_EQ(delegate.log.back(), "end 2");
        XTestFakeButtonEvent(display, 1, False, 0);
        RunFor(20);
        graphics = OpenEditor(
            delegate, nullptr, [] { return 0.0; }, 1.f);
    }
}

TEST_F(X11WindowTest, AParentDestroyedUnderTheEditorStopsItQuietly)
{
    const int clients = connection->clientCount();
    const int descriptors = OpenDescriptors();
    OpenWindow();
    RunFor(50);
    PressOutputKnob();
    XDestroyWindow(display, parent);
    parent = 0;
    XSync(display, False);
    // A redraw before the editor has heard of it draws into a window that is gone.
    delegate.Publish(kMeter, 0.5);
    window->OnTimer();
    RunFor(100);
    EXPECT_TRUE(window->IsGone());
    EXPECT_EQ(loop->eventHandlerCount(), 0u);
    EXPECT_EQ(loop->timerCount(), 0u);
    // The host's error handler heard nothing of the editor's requests.
    EXPECT_EQ(vst3host::x11::errorCount(), 0) << vst3host::x11::lastError();
    // No release will come: the drag has ended.
    EXPECT_EQ(delegate.log.back(), "end 2");
    // Later calls of the editor reach no X server.
    graphics->Resize(815, 331, 1.5f, false);
    graphics->SetMouseCursor(ECursor::SizeNWSE);
    window.reset();
    graphics.reset();
    XSync(display, False);
    EXPECT_EQ(vst3host::x11::errorCount(), 0) << vst3host::x11::lastError();
    EXPECT_EQ(connection->clientCount(), clients);
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(X11WindowTest, ALostServerStopsTheEditorWithoutEndingTheProcess)
{
    vst3host::x11::XvfbOptions options;
    options.exportDisplay = false;
    vst3host::x11::XvfbServer doomed(options);
    const int descriptors = OpenDescriptors();
    // (Stopping the server may close descriptors of its own, hence at most as many after.)
    {
        Display* own = XOpenDisplay(doomed.displayName().c_str());
        ASSERT_NE(own, nullptr);
        const unsigned long root = DefaultRootWindow(own);
        XCloseDisplay(own);
        window = X11Window::Open(*graphics, root, loop.get(), doomed.displayName().c_str());
        ASSERT_NE(window, nullptr);
    }
    loop->runFor(std::chrono::milliseconds(50));
    doomed.stop();
    // A redraw may come before the editor has read that the connection is gone.
    delegate.Publish(kMeter, 0.5);
    window->OnTimer();
    loop->runFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(window->IsGone());
    EXPECT_EQ(loop->eventHandlerCount(), 0u);
    EXPECT_EQ(loop->timerCount(), 0u);
    graphics->Resize(815, 331, 1.5f, false);
    window.reset();
    EXPECT_LE(OpenDescriptors(), descriptors);
}

TEST_F(X11WindowTest, TheCornerShowsTheThemesDiagonalResizeCursor)
{
    OpenWindow();
    RunFor(50);
    XTestFakeMotionEvent(display, 0, 970, 390, 0);
    RunFor(60);
    XFixesCursorImage* shown = XFixesGetCursorImage(display);
    ASSERT_NE(shown, nullptr);
    XcursorImage* themed = XcursorLibraryLoadImage("nwse-resize", XcursorGetTheme(display),
                                                   XcursorGetDefaultSize(display));
    if (!themed) {
        XFree(shown);
        GTEST_SKIP() << "no cursor theme with nwse-resize";
    }
    EXPECT_EQ(shown->width, themed->width);
    EXPECT_EQ(shown->height, themed->height);
    EXPECT_EQ(shown->xhot, themed->xhot);
    EXPECT_EQ(shown->yhot, themed->yhot);
    XcursorImageDestroy(themed);
    XFree(shown);
    XTestFakeMotionEvent(display, 0, 10, 10, 0);
    RunFor(40);
}

} // namespace
} // namespace edtest
