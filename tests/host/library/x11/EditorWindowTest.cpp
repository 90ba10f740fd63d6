// A plug-in's editor in a real X11 window under a private Xvfb server, as a Linux DAW opens
// it: the fake editor embeds its window in the host's parent, runs on the host's run loop,
// draws, resizes, receives pointer input and asks for the host's context menu.
#include "FakeEditor.h"
#include "vst3host/x11/XvfbTest.h"

#include <gtest/gtest.h>

using namespace Steinberg;
using namespace vst3host;
using namespace vst3host::x11;
using namespace std::chrono_literals;

namespace {

constexpr int kParentWidth = 400;
constexpr int kParentHeight = 300;
// Has to differ from the view's colour, since the pixel test tells the two areas apart by counting
// colours.
constexpr Rgba kBackground = Rgba::fromRgb(0x202020);

// X11 event types and modifier bits as the fake view records them.
constexpr int kPress = 4;
constexpr int kRelease = 5;
constexpr int kMotion = 6;
// Bits of the state field that X11 puts in each pointer event, not key codes.
constexpr unsigned kShiftMask = 1u << 0;
constexpr unsigned kControlMask = 1u << 2;

// Each test opens an editor through open() or openAndWaitForPaint(), drives it, and reads the
// outcome from the state the fake shares with the test. Tests that check cleanup call close()
// before expectNothingLeft().
class EditorWindow : public XvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        // A skip in the base class only leaves the base's SetUp, so without this check the code
        // below would go on with a connection that may not exist.
        if (IsSkipped())
            return;
        fake = fake_editor::Instance::load();
        parent =
            std::make_unique<ParentWindow>(*connection, kParentWidth, kParentHeight, kBackground);
        // Counted once the parent window is there but before any view is, so that whatever is
        // above these numbers later belongs to the editor.
        windowsBefore = connection->windowCount();
        clientsBefore = connection->clientCount();
    }

    // Creates the view, gives it a frame with the options and opens it in the parent.
    tresult open(PlugFrameOptions options = {})
    {
        frame = PlugFrame::create(loop, options);
        // The frame must know the parent before the view opens, because the view asks for its new
        // size while opening and the frame resizes this window.
        parent->attach(*frame);
        view = View::create(*fake.plugin);
        // A different code from the kResultFalse of a view that refuses to open, so a failed test
        // shows which of the two happened.
        if (!view)
            return kInternalError;
        // Must come before attached(): the view looks for the run loop through its frame while it
        // opens, and refuses to open without one.
        view->setFrame(frame.get());
        return view->attached(parent->handle(), kPlatformTypeX11EmbedWindowID);
    }
    // Opens and waits until the view has painted itself.
    void openAndWaitForPaint(PlugFrameOptions options = {})
    {
        // A failed ASSERT returns only from this helper. A caller that must stop as well has to
        // wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(open(options), kResultOk);
        ASSERT_TRUE(pump([&] { return fake.state->exposes > 0; })) << "the view never painted";
    }
    // Releasing the wrapper also calls removed() if the view is attached and the test has not done
    // so. The frame is kept, so its records can still be read.
    void close() { view.reset(); }

    Rgba viewColour() const
    {
        return Rgba::fromRgb(static_cast<std::uint32_t>(fake.state->colour));
    }

    // Waits until the fake has recorded n pointer events.
    bool waitForEvents(int n)
    {
        // At least n, since one pass may deliver several events. A test that needs an exact number
        // compares eventCount afterwards.
        return pump([&] { return fake.state->eventCount >= n; });
    }
    // Valid only for events already recorded, so wait for i + 1 of them before reading number i.
    const FakeEditorEvent& event(int i) const { return fake.state->events[i]; }

    // Nothing of the editor is left: no registration, no X window, connection or object.
    void expectNothingLeft()
    {
        EXPECT_EQ(loop->eventHandlerCount(), 0u);
        EXPECT_EQ(loop->timerCount(), 0u);
        EXPECT_TRUE(parent->children().empty());
        EXPECT_EQ(fake.state->openWindows, 0);
        EXPECT_EQ(fake.state->openDisplays, 0);
        EXPECT_EQ(fake.state->handlersAlive, 0);
        EXPECT_EQ(fake.state->viewsAlive, 0);
        EXPECT_EQ(connection->windowCount(), windowsBefore);
        // The server sees a closed connection a moment later.
        EXPECT_TRUE(pump([&] { return connection->clientCount() == clientsBefore; }, 2s))
            << connection->clientCount() << " clients, " << clientsBefore << " before";
        // Checked last, so that it includes errors that arrive while the wait above is running.
        EXPECT_EQ(errorCount(), 0) << lastError();
    }

    // Members are destroyed from the bottom up: view, frame, parent, then the fake with its
    // plug-in. A test that ends early still takes its editor down before the things it uses.
    fake_editor::Instance fake;
    std::unique_ptr<ParentWindow> parent;
    Ptr<PlugFrame> frame;
    std::unique_ptr<View> view;
    int windowsBefore = 0;
    int clientsBefore = 0;
};

} // namespace

TEST_F(EditorWindow, OpensInTheParentAndRegistersWithTheFramesRunLoop)
{
    openAndWaitForPaint();
    EXPECT_TRUE(view->isAttached());
    // A lower bound, because a view may ask for the run loop more than once.
    EXPECT_GE(frame->runLoopQueries(), 1);
    EXPECT_EQ(loop->descriptors().size(), 1u);
    EXPECT_EQ(loop->timerIntervals(), std::vector<Linux::TimerInterval>{16});
    EXPECT_EQ(fake.state->handlersAlive, 1);

    const WindowId child = parent->child();
    ASSERT_NE(child, 0u);
    // The parent finds its child by asking the X server, while the fake reports the window it
    // created. Both must name the same window.
    EXPECT_EQ(child, fake.state->window);
    EXPECT_TRUE(parent->isViewable(child));
    EXPECT_TRUE(pump([&] { return fake.state->timerTicks >= 2; })) << "the timer runs";

    close();
    // The test never calls removed() itself, so this one call comes from the wrapper's release.
    EXPECT_EQ(fake.state->removedCalls, 1);
    expectNothingLeft();
}

TEST_F(EditorWindow, RecordsTheViewsSizeRequestAndResizesTheParent)
{
    openAndWaitForPaint();
    const auto requests = frame->resizeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].view, view->get());
    EXPECT_EQ(requests[0].rect.getWidth(), 320);
    EXPECT_EQ(requests[0].rect.getHeight(), 160);
    EXPECT_EQ(fake.state->resizeResult, kResultTrue);
    // The parent started at 400 by 300, so 320 by 160 shows that the frame carried out the
    // request. The child has the same size and sits at the parent's origin.
    EXPECT_EQ(parent->geometry(), (Rect{0, 0, 320, 160}));
    EXPECT_EQ(parent->geometryOf(parent->child()), (Rect{0, 0, 320, 160}));
    EXPECT_EQ(fake.state->onSizeCalls, 0) << "this frame does not call onSize";
}

TEST_F(EditorWindow, CallsOnSizeFromInsideResizeViewWhenAskedTo)
{
    openAndWaitForPaint({.onSizeInsideResize = true});
    EXPECT_EQ(fake.state->onSizeCalls, 1);
    // The first counter counts all onSize calls, this one only those that arrive before resizeView
    // has returned to the view.
    EXPECT_EQ(fake.state->onSizeInsideResize, 1);
    EXPECT_EQ(fake.state->lastOnSize.getWidth(), 320);
    EXPECT_EQ(fake.state->lastOnSize.getHeight(), 160);
    EXPECT_EQ(parent->geometry(), (Rect{0, 0, 320, 160}));
}

TEST_F(EditorWindow, AFrameThatRefusesLeavesTheParentAsItWas)
{
    openAndWaitForPaint({.onSizeInsideResize = true, .grantResize = false});
    EXPECT_EQ(fake.state->resizeResult, kResultFalse);
    // The option to call onSize is on, but a refused request must not announce a size that was
    // never granted.
    EXPECT_EQ(fake.state->onSizeCalls, 0);
    EXPECT_EQ(parent->geometry(), (Rect{0, 0, kParentWidth, kParentHeight}));
    // 200 by 100 is the size the child had before its request. It stays that way because the view
    // does not resize itself after a refusal.
    EXPECT_EQ(parent->geometryOf(parent->child()), (Rect{0, 0, 200, 100}));
}

TEST_F(EditorWindow, AHostWithoutRunLoopGetsNoEditor)
{
    EXPECT_EQ(open({.offerRunLoop = false}), kResultFalse);
    EXPECT_FALSE(view->isAttached());
    EXPECT_GE(frame->runLoopQueries(), 1);
    EXPECT_EQ(fake.state->attachedRefused, 1);
    close();
    // removed() belongs to a successful attached(), so the wrapper must not call it for a view
    // that never opened.
    EXPECT_EQ(fake.state->removedCalls, 0);
    expectNothingLeft();
}

TEST_F(EditorWindow, ReadsTheViewsPixelsBackFromTheParent)
{
    openAndWaitForPaint();
    const Rect area = parent->geometryOf(parent->child());
    const int viewPixels = area.width * area.height;
    // A first paint does not mean that the whole window is filled, as the view was resized while
    // opening. The test waits until all 320 x 160 = 51200 pixels have the colour.
    ASSERT_TRUE(pump([&] { return parent->capture().count(viewColour(), area) == viewPixels; }))
        << "the view's colour never covered its window";

    // Make the parent larger than the view: the rest shows the parent's background.
    parent->resize(kParentWidth, kParentHeight);
    const Image image = parent->capture();
    ASSERT_EQ(image.width, kParentWidth);
    ASSERT_EQ(image.height, kParentHeight);
    EXPECT_EQ(image.count(viewColour()), viewPixels);
    // The parent has 120000 pixels, so 68800 must show the background. Together with the count
    // above, no pixel may have any third colour.
    EXPECT_EQ(image.count(kBackground), kParentWidth * kParentHeight - viewPixels);
    // Pixel (319, 159) is the last one inside the view and (320, 0) the first one beyond its right
    // edge.
    EXPECT_EQ(image.at(area.width - 1, area.height - 1), viewColour());
    EXPECT_EQ(image.at(area.width, 0), kBackground);
    const std::uint8_t* bytes = image.bytes();
    EXPECT_EQ((std::vector<int>{bytes[0], bytes[1], bytes[2], bytes[3]}),
              (std::vector<int>{0x33, 0x66, 0xCC, 0xFF}))
        << "bytes in the order r, g, b, a";

    // A partial capture reads the same pixels.
    const Image corner = parent->capture({area.width - 2, 0, 4, 1});
    EXPECT_EQ(corner.pixels,
              (std::vector<Rgba>{viewColour(), viewColour(), kBackground, kBackground}));
}

TEST_F(EditorWindow, ManyOpeningsAndClosingsLeaveNothingBehind)
{
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        // Even cycles use the plain frame and odd ones call onSize from inside the resize. The
        // macro is needed because a failure inside the helper would not end the loop.
        ASSERT_NO_FATAL_FAILURE(openAndWaitForPaint({.onSizeInsideResize = cycle % 2 == 1}));
        ASSERT_EQ(parent->children().size(), 1u);
        ASSERT_EQ(loop->eventHandlerCount(), 1u);
        // Seven of the 20 cycles (0, 3, 6 and so on to 18) call removed() themselves, and the
        // wrapper does it in the other 13. The total of 20 below shows that none was called twice
        // or left out.
        if (cycle % 3 == 0) {
            EXPECT_EQ(view->removed(), kResultOk); // then released; otherwise the wrapper removes
        }
        close();
        ASSERT_EQ(loop->eventHandlerCount() + loop->timerCount(), 0u);
        ASSERT_TRUE(parent->children().empty());
    }
    EXPECT_EQ(fake.state->removedCalls, 20);
    EXPECT_EQ(fake.state->viewsCreated, 20);
    expectNothingLeft();
    // No fault may come up in any cycle: a view that unregistered twice, or closed its display
    // before unregistering it, would be counted here.
    EXPECT_EQ(loop->faults().refusedCalls + loop->faults().closedDescriptors, 0);
}

TEST_F(EditorWindow, PointerInputReachesTheView)
{
    openAndWaitForPaint();
    Pointer pointer(*connection);
    const WindowId child = parent->child();

    // Positions are relative to the window given, so the coordinates the view records must be the
    // same numbers.
    pointer.moveTo(child, 10, 20);
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(event(0).type, kMotion);
    EXPECT_EQ(std::pair(event(0).x, event(0).y), std::pair(10, 20));

    pointer.click(1);
    // The motion was event 0, and a click adds a press and a release as events 1 and 2.
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(event(1).type, kPress);
    EXPECT_EQ(event(1).button, 1);
    EXPECT_EQ(std::pair(event(1).x, event(1).y), std::pair(10, 20));
    EXPECT_EQ(event(2).type, kRelease);
    EXPECT_EQ(event(2).button, 1);

    // A drag: the motion arrives with the button held.
    pointer.press(1);
    pointer.moveTo(child, 12, 60);
    pointer.release(1);
    // The drag adds press, motion and release as events 3, 4 and 5.
    ASSERT_TRUE(waitForEvents(6));
    EXPECT_EQ(event(4).type, kMotion);
    EXPECT_EQ(event(4).y, 60);
    EXPECT_NE(event(4).state & (1u << 8), 0u) << "Button1Mask during the drag";
    EXPECT_EQ(errorCount(), 0) << lastError();
}

TEST_F(EditorWindow, EveryButtonAndTheWheelWithModifiers)
{
    openAndWaitForPaint();
    fake.plugin->handler().setOffersContextMenus(false); // button 3 asks, nothing pops up
    Pointer pointer(*connection);
    pointer.moveTo(parent->child(), 50, 40);
    ASSERT_TRUE(waitForEvents(1));

    // Starts at 1 for the motion event already recorded. Every click or wheel step adds two, a
    // press and a release.
    int expected = 1;
    for (int button = 1; button <= 7; ++button) {
        pointer.click(button);
        expected += 2;
    }
    {
        // Holds both keys down until the end of this block, so the wheel steps must stay inside
        // it.
        Pointer::Held held(pointer, Pointer::Shift | Pointer::Control);
        EXPECT_EQ(pointer.heldModifiers(), Pointer::Shift | Pointer::Control);
        pointer.wheel(2);  // two steps up: button 4 twice
        pointer.wheel(-1); // one down: button 5
        // Three wheel steps give six events. The modifier keys add none, since the fake records
        // pointer events only. The count goes from 15 to 21, and the last click makes it 23.
        expected += 6;
    }
    EXPECT_EQ(pointer.heldModifiers(), 0u);
    pointer.click(1);
    expected += 2;
    ASSERT_TRUE(waitForEvents(expected));
    // The wait above is also satisfied by more events than expected, so the exact count is checked
    // separately.
    ASSERT_EQ(fake.state->eventCount, expected);

    for (int button = 1; button <= 7; ++button) {
        SCOPED_TRACE(button);
        // Event 0 is the motion, so button 1 has events 1 and 2, and button 7 has 13 and 14.
        const auto& press = event(1 + 2 * (button - 1));
        const auto& release = event(2 + 2 * (button - 1));
        EXPECT_EQ(press.type, kPress);
        EXPECT_EQ(press.button, button);
        EXPECT_EQ(release.type, kRelease);
        EXPECT_EQ(release.button, button);
        EXPECT_EQ(std::pair(press.x, press.y), std::pair(50, 40));
        EXPECT_EQ(press.state & (kShiftMask | kControlMask), 0u);
    }
    // One motion and seven clicks of two events come first, 1 + 14 = 15. The wheel presses are
    // then at 15, 17 and 19.
    const int wheelStart = 15;
    const int wheelButtons[] = {4, 4, 5};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& press = event(wheelStart + 2 * i);
        EXPECT_EQ(press.type, kPress);
        EXPECT_EQ(press.button, wheelButtons[i]);
        EXPECT_EQ(press.state & (kShiftMask | kControlMask), kShiftMask | kControlMask);
    }
    // Event 21, the press of the click made after the keys were released.
    EXPECT_EQ(event(expected - 2).state & (kShiftMask | kControlMask), 0u) << "let go again";
}

TEST_F(EditorWindow, ARightClickAsksForTheContextMenuWhichIsRecorded)
{
    openAndWaitForPaint();
    Pointer pointer(*connection);
    pointer.moveTo(parent->child(), 30, 45);
    pointer.click(3);
    ASSERT_TRUE(pump([&] { return fake.state->contextMenus == 1; }));

    const auto popups = fake.handler->menuPopups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].view, view->get());
    EXPECT_TRUE(popups[0].hasParamId);
    EXPECT_EQ(popups[0].paramId, kFakeEditorMenuParam);
    // The position of the click, still in the view's coordinates.
    EXPECT_EQ(std::pair(popups[0].x, popups[0].y), std::pair(30, 45));
    EXPECT_EQ(popups[0].items, 0);
    const auto records = fake.handler->records();
    ASSERT_FALSE(records.empty());
    // Other calls may have been recorded before it, so only the last record is compared.
    EXPECT_EQ(records.back().call, ComponentHandler::Call::CreateContextMenu);
    EXPECT_EQ(records.back().thread, std::this_thread::get_id()) << "on the run loop's thread";
}

TEST_F(EditorWindow, AHandlerWithoutVersion3MakesRightClicksDoNothing)
{
    // Set before the view is created, so the view gets the same answer whenever it asks for the
    // interface.
    fake.handler->setOffersHandler3(false);
    openAndWaitForPaint();
    Pointer pointer(*connection);
    pointer.moveTo(parent->child(), 30, 45);
    pointer.click(3);
    // menuRequests rises when the view handles the click, contextMenus only when it gets a menu.
    // Waiting for the first shows that the click arrived, so the empty results below are not just
    // too early.
    ASSERT_TRUE(pump([&] { return fake.state->menuRequests == 1; }));
    EXPECT_EQ(fake.state->contextMenus, 0);
    EXPECT_TRUE(fake.handler->contextMenus().empty());
    EXPECT_TRUE(fake.handler->records().empty());
    close();
    expectNothingLeft();
}
