// The player's editor under a private Xvfb server: a top-level window titled "Tovrane" at
// the editor's size, a drag on a knob changes what comes out, the corner resizer resizes
// the window, and closing the window ends the player with the state saved.
#ifdef TOVRANE_X11_TESTS

#include "PlayHarness.h"

#include "vst3host/x11/Window.h"
#include "vst3host/x11/Xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>

using namespace play_test;
using vst3host::x11::Connection;
using vst3host::x11::Pointer;
using vst3host::x11::WindowId;

namespace {

// Editor units to window pixels at the default draw scale 1.2.
constexpr int px(double units)
{
    return static_cast<int>(units * 1.2);
}

// The top-level window with this title, or 0.
WindowId windowTitled(Connection& x, const std::string& title)
{
    for (WindowId w : x.children(x.root())) {
        char* name = nullptr;
        if (XFetchName(x.get(), w, &name) && name) {
            const bool match = title == name;
            XFree(name);
            if (match)
                return w;
        }
    }
    return 0;
}

std::pair<int, int> sizeOf(Connection& x, WindowId w)
{
    XWindowAttributes a{};
    XGetWindowAttributes(x.get(), w, &a);
    return {a.width, a.height};
}

template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// RMS of the last `frames` frames recorded.
double recentRms(const Sink& sink, std::size_t frames)
{
    const std::size_t end = sink.frames();
    double sum = 0.0;
    for (std::size_t i = end - frames; i < end; ++i)
        sum += sink.all()[0][i] * sink.all()[0][i];
    return std::sqrt(sum / static_cast<double>(frames));
}

class PlayEditor : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        if (!vst3host::x11::XvfbServer::executable())
            GTEST_SKIP() << vst3host::x11::XvfbServer::missingMessage();
        vst3host::x11::XvfbOptions options;
        options.width = 2048;
        options.height = 1024;
        xvfb = std::make_unique<vst3host::x11::XvfbServer>(options);
        x = std::make_unique<Connection>(xvfb->displayName());
    }
    std::unique_ptr<vst3host::x11::XvfbServer> xvfb;
    std::unique_ptr<Connection> x;
};

TEST_F(PlayEditor, AKnobDraggedInTheWindowChangesTheSoundAndClosingTheWindowEnds)
{
    JackServer server(48000, 256);
    ASSERT_TRUE(server.up());
    writeAudio(work / "song.wav", material(2, 48000, 6, 0.3));
    Player player({(work / "song.wav").string(), "--no-connect", "--name", playerName(),
                   "--state-out", (work / "state.bin").string()},
                  logs);
    Sink sink(server, 30.0);
    ASSERT_TRUE(portsAppear(sink, playerName())) << player.err();
    ASSERT_TRUE(sink.connect(playerName() + ":out_L", sink.name() + ":in_L"));
    ASSERT_TRUE(sink.connect(playerName() + ":out_R", sink.name() + ":in_R"));
    sink.record();

    WindowId window = 0;
    ASSERT_TRUE(waitFor([&] { return (window = windowTitled(*x, "Tovrane")) != 0; }))
        << player.err();
    // It opens at the size the view reports before its first opening, then follows the
    // editor's first size request.
    EXPECT_TRUE(waitFor([&] {
        return sizeOf(*x, window) == std::pair{978, 397};
    })) << sizeOf(*x, window).first
        << " x " << sizeOf(*x, window).second;
    ASSERT_TRUE(waitFor([&] { return x->children(window).size() == 1; })) << "the editor inside";
    const WindowId editor = x->children(window)[0];

    // The Output knob, dragged up by 3 × 12 pixels: the level rises.
    ASSERT_TRUE(waitFor([&] { return sink.frames() > 48000; }));
    const double before = recentRms(sink, 24000);
    Pointer pointer(*x);
    const std::pair<int, int> press{px(389 + 45), px(200 + 45)};
    pointer.moveTo(editor, press.first, press.second);
    pointer.press(1);
    for (int step = 0; step < 3; ++step) {
        std::this_thread::sleep_for(60ms);
        pointer.moveTo(editor, press.first, press.second - 12);
        ASSERT_TRUE(waitFor([&] { return pointer.position(editor) == press; }))
            << "the editor puts the pointer back";
    }
    pointer.release(1);
    const std::size_t released = sink.frames();
    ASSERT_TRUE(waitFor([&] { return sink.frames() > released + 48000; }));
    const double after = recentRms(sink, 24000);
    EXPECT_GT(after, before * 1.2) << "before " << before << ", after " << after;

    // The corner resizer: the window follows the editor's size requests.
    pointer.moveTo(editor, 973, 392);
    pointer.press(1);
    std::this_thread::sleep_for(60ms);
    pointer.moveTo(editor, 1150, 470);
    std::this_thread::sleep_for(60ms);
    pointer.release(1);
    ASSERT_TRUE(waitFor([&] { return sizeOf(*x, window).first > 1100; }))
        << sizeOf(*x, window).first;
    EXPECT_EQ(sizeOf(*x, window), sizeOf(*x, editor));

    // Closing the window, as a window manager asks: the player ends, the state is saved.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(x->get(), "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(x->get(), "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(x->get(), window, False, NoEventMask, &close);
    x->sync();
    const Outcome ended = player.finish();
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(windowTitled(*x, "Tovrane"), 0u);
    const auto state = bytesOf(work / "state.bin");
    const auto defaults = [&] {
        EXPECT_EQ(runRender({"--state-out", (work / "defaults.bin").string()}, logs).status, 0);
        return bytesOf(work / "defaults.bin");
    }();
    ASSERT_EQ(state.size(), defaults.size());
    EXPECT_NE(storedSlot(state, tovrane_test::Id::Output),
              storedSlot(defaults, tovrane_test::Id::Output));
}

} // namespace

#endif // TOVRANE_X11_TESTS
