// The editor in a real X11 window on an Xvfb server that the test starts itself.

#include "EditorHarness.h"
#include "X11Window.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace edtest {
namespace {

using namespace Steinberg;

// An Xvfb server on a display number it picks itself, so parallel tests never collide.
class Xvfb {
public:
    Xvfb()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        mPid = fork();
        if (mPid == 0) {
            // The server ends with the test, and keeps quiet.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            mName = ":" + number;
    }
    ~Xvfb()
    {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
        }
    }
    const std::string& Name() const { return mName; }

private:
    pid_t mPid = -1;
    std::string mName;
};

// The smallest run loop: descriptors polled, timers fired by their interval. Handlers may
// be removed from inside their own callbacks.
class TestRunLoop : public Linux::IRunLoop {
private:
    static double Now()
    {
        using namespace std::chrono;
        return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
    }
    template <class V, class H>
    static auto Find(V& v, H* h)
    {
        return std::find_if(v.begin(), v.end(), [h](const auto& e) { return e.handler == h; });
    }
    template <class V, class H>
    static bool Registered(V& v, H* h)
    {
        return Find(v, h) != v.end();
    }
    template <class V, class H>
    static tresult Remove(V& v, H* h)
    {
        auto it = Find(v, h);
        if (it == v.end())
            return kInvalidArgument;
        v.erase(it);
        h->release();
        return kResultOk;
    }

public:
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* h,
                                            Linux::FileDescriptor fd) override
    {
        h->addRef();
        handlers.push_back({h, fd});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* h) override
    {
        return Remove(handlers, h);
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* t, Linux::TimerInterval ms) override
    {
        t->addRef();
        timers.push_back({t, ms, Now() + double(ms)});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* t) override
    {
        return Remove(timers, t);
    }

    void RunFor(double ms)
    {
        const double end = Now() + ms;
        while (Now() < end) {
            std::vector<pollfd> fds;
            for (const auto& h : handlers)
                fds.push_back({h.fd, POLLIN, 0});
            poll(fds.data(), fds.size(), 4);
            for (const auto& h : std::vector<Handler>(handlers)) {
                if (Registered(handlers, h.handler))
                    h.handler->onFDIsSet(h.fd);
            }
            for (const auto& t : std::vector<Timer>(timers)) {
                auto it = Find(timers, t.handler);
                if (it == timers.end() || Now() < it->next)
                    continue;
                it->next = Now() + double(it->interval);
                t.handler->onTimer();
            }
        }
    }

    struct Handler {
        Linux::IEventHandler* handler;
        Linux::FileDescriptor fd;
    };
    struct Timer {
        Linux::ITimerHandler* handler;
        Linux::TimerInterval interval;
        double next;
    };
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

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

class X11WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.Name().empty())
            display = XOpenDisplay(server.Name().c_str());
        if (!display)
            GTEST_SKIP() << "no Xvfb";
        parent =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1280, 1024, 0, 0, 0);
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
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }

    void OpenWindow()
    {
        window = X11Window::Open(*graphics, parent, &runLoop, server.Name().c_str());
        ASSERT_NE(window, nullptr);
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

    Xvfb server;
    Display* display = nullptr;
    Window parent = 0;
    HookDelegate delegate;
    TestRunLoop runLoop;
    std::unique_ptr<IGraphics> graphics;
    std::unique_ptr<X11Window> window;
};

TEST_F(X11WindowTest, ShowsTheHeadlessPictureAndRegistersWithTheRunLoop)
{
    OpenWindow();
    EXPECT_EQ(runLoop.handlers.size(), 1u);
    EXPECT_EQ(runLoop.timers.size(), 1u);
    EXPECT_EQ(runLoop.timers[0].interval, 16u);
    runLoop.RunFor(150);
    ExpectWindowShowsTheSurface();

    // A change reaches the window through the timer alone.
    delegate.Publish(kMeter, 0.5);
    runLoop.RunFor(60);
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
    graphics->Resize(815, 331, 1.5f, false);
    runLoop.RunFor(100);
    XWindowAttributes wa{};
    XGetWindowAttributes(display, window->GetWindow(), &wa);
    EXPECT_EQ(wa.width, 1222);
    EXPECT_EQ(wa.height, 496);
    ExpectWindowShowsTheSurface();
}

TEST_F(X11WindowTest, ClosingReleasesEverythingManyTimesOver)
{
    for (int i = 0; i < 20; ++i) {
        OpenWindow();
        runLoop.RunFor(5);
        window.reset();
        EXPECT_TRUE(runLoop.handlers.empty());
        EXPECT_TRUE(runLoop.timers.empty());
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
    runLoop.RunFor(30);
    delegate.onTick = [this] { window.reset(); };
    runLoop.RunFor(60);
    EXPECT_EQ(window, nullptr);
    EXPECT_TRUE(runLoop.timers.empty());
}

TEST_F(X11WindowTest, NoRunLoopNoWindow)
{
    EXPECT_EQ(X11Window::Open(*graphics, parent, nullptr, server.Name().c_str()), nullptr);
    EXPECT_EQ(X11Window::Open(*graphics, parent, &runLoop, ":999999"), nullptr);
    EXPECT_EQ(graphics->GetPlatform(), nullptr);
}

TEST_F(X11WindowTest, PointerDragsAKnobWithTheCursorPinned)
{
    OpenWindow();
    runLoop.RunFor(50);
    const IRECT r = graphics->GetControl(2)->GetRECT(); // Output
    const int x = static_cast<int>(r.MW() * 1.2f);
    const int y = static_cast<int>(r.MH() * 1.2f);
    XTestFakeMotionEvent(display, 0, x, y, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XSync(display, False);
    runLoop.RunFor(40);
    XTestFakeMotionEvent(display, 0, x, y - 36, 0);
    XSync(display, False);
    runLoop.RunFor(40);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
    runLoop.RunFor(40);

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

} // namespace
} // namespace edtest
