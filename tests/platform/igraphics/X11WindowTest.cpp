// The editor in a real X11 window on a private Xvfb server, on the host library's run loop.

#include "EditorHarness.h"
#include "X11Window.h"

#include "vst3host/x11/XvfbTest.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <functional>

namespace edtest {
namespace {

using namespace Steinberg;

// A delegate that can run something inside the editor's redraw tick.
class HookDelegate : public FakeDelegate {
public:
    bool TakeDelegateValue(int idx, double& normalized) override
    {
        if (onTick) {
            auto f = std::move(onTick);
            onTick = nullptr;
            f();
        }
        return FakeDelegate::TakeDelegateValue(idx, normalized);
    }
    std::function<void()> onTick;
};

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
        if (display)
            XDestroyWindow(display, parent);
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

    // Presses the "Output" knob, moves up 36 pixels and lets go; returns where it pressed.
    // The window reads the events after each step, or all at once.
    std::pair<int, int> DragOutputKnobUp(bool readEachStep)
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
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        int differences = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint32_t p;
                std::memcpy(&p, data + y * stride + x * 4, 4);
                differences += (XGetPixel(image, x, y) & 0xFFFFFF) != (p & 0xFFFFFF);
            }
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

} // namespace
} // namespace edtest
