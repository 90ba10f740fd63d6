// The editor's view as Linux hosts drive it: opening in a parent window on the frame's run
// loop, sizes in pixels, scales, the host's own habits, and what closing leaves behind.
#ifdef TOVRANE_X11_TESTS

#include "EditorHost.h"

using namespace tovrane_test;
using namespace std::chrono_literals;
using vst3host::x11::Pointer;

namespace {

// 192 dpi against the usual 96 makes a screen scale of 2.
constexpr const char* kHighDensity = "Xft.dpi:\t192\n";

} // namespace

// Follows one opening from the unopened view to the run loop. A new instance has 815 x 331 units
// at draw scale 1.2, so attaching asks the frame for 978 x 397 pixels (331 * 1.2 = 397.2).
TEST_F(EditorWindowTest, OpensAt978x397OnTheFramesRunLoop)
{
    View& view = editor->createView();
    EXPECT_EQ(view.size(), pixelRect(815, 331)) << "before the first opening";
    // The host is told that it can't resize the view, yet the view asks for its own sizes through
    // the frame.
    EXPECT_EQ(view.canResize(), kResultFalse);
    ASSERT_EQ(editor->open(), kResultOk);
    // Exactly one request: the editor goes straight to its final size, with no step at 815 x 331.
    EXPECT_EQ(editor->requests(), std::vector{pixelRect(978, 397)});
    EXPECT_EQ(editor->frame->resizeRequests()[0].view, view.get());
    EXPECT_EQ(view.size(), pixelRect(978, 397));
    EXPECT_EQ(editor->parent->geometry(), (Rect{0, 0, 978, 397}));
    // The window's size is waited for, while the view's size and the parent's are right as soon as
    // open returns.
    EXPECT_TRUE(pump([&] { return editor->window() == Rect{0, 0, 978, 397}; }));
    EXPECT_TRUE(editor->parent->isViewable(editor->parent->child()));
    EXPECT_EQ(loop->eventHandlerCount(), 1u);
    // The one timer ticks every 16 ms, about 60 times a second.
    EXPECT_EQ(loop->timerIntervals(), std::vector<Linux::TimerInterval>{16});
    EXPECT_EQ(vst3host::x11::errorCount(), 0) << vst3host::x11::lastError();
}

TEST_F(EditorWindowTest, TheWindowShowsTheHeadlessPicture)
{
    ASSERT_EQ(editor->open(), kResultOk);
    // The scales are spelled out, so this also pins the draw scale of a first opening to 1.2 on a
    // screen of scale 1.
    const auto picture = editor->picture(1.2f, 1.f);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(showsPicture(*picture));
    // Asking for a picture leaves the open editor as it is.
    EXPECT_EQ(editor->requests().size(), 1u);
    EXPECT_EQ(editor->view->size(), pixelRect(978, 397));
}

// The editor depends on the host's run loop for its events and its timer. Without one, attached
// must fail before it asks for a size, makes a window or registers anything.
TEST_F(EditorWindowTest, AHostWithoutRunLoopGetsNoEditor)
{
    EXPECT_EQ(editor->open({.offerRunLoop = false}), kResultFalse);
    // At least one query shows that the view did ask the frame and that the refusal comes from the
    // answer.
    EXPECT_GE(editor->frame->runLoopQueries(), 1);
    EXPECT_TRUE(editor->requests().empty());
    EXPECT_EQ(editor->window(), Rect{});
    EXPECT_EQ(loop->eventHandlerCount() + loop->timerCount(), 0u);
    // Without a frame at all, the same.
    editor->createView().setFrame(nullptr);
    EXPECT_EQ(editor->view->attached(editor->parent->id()), kResultFalse);
    editor->close();
    EXPECT_EQ(connection->windowCount(), windowsBefore + 1) << "only the host's parent";
}

// The run loop has a second source: the host context given to the plug-in when it is created. The
// frame here offers none, so a working editor proves that the context's loop was used.
TEST_F(EditorWindowTest, TakesTheRunLoopFromTheHostsContextWhenTheFrameHasNone)
{
    vst3host::PluginOptions options;
    options.host = vst3host::HostApplication::create(kNeutralHost);
    options.host->setRunLoop(loop);
    HostedEditor e(*connection, loop, Plugin::create(tovraneModule(), options));
    ASSERT_EQ(e.open({.offerRunLoop = false}), kResultOk);
    EXPECT_TRUE(showsPicture(e, *e.picture()));
    e.close();
    // Handlers and timers must be taken back from the context's loop as well, just as from a
    // frame's.
    EXPECT_EQ(loop->eventHandlerCount() + loop->timerCount(), 0u);
}

TEST_F(EditorWindowTest, OnlyEmbedsInX11Windows)
{
    // Hosts create views only to ask which platform types they support.
    for (int i = 0; i < 3; ++i) {
        auto view = View::create(*editor->plugin);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
        // The last string is the supported name with one letter added, so a comparison that stops
        // at the end of the shorter name would wrongly accept it.
        for (FIDString other : {kPlatformTypeHWND, kPlatformTypeNSView, kPlatformTypeHIView,
                                kPlatformTypeUIView, "", "X11EmbedWindowIDs"})
            EXPECT_EQ(view->isPlatformTypeSupported(other), kResultFalse) << other;
        EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kResultFalse);
    }
    View& view = editor->createView();
    ParentWindow parent(*connection, 100, 100);
    // A real X window under another platform's name, then the right name with a null parent: both
    // are refused, and neither leaves a child window, a size request or a timer.
    EXPECT_EQ(view.attached(parent.handle(), kPlatformTypeNSView), kResultFalse);
    EXPECT_EQ(view.attached(nullptr, kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_TRUE(parent.children().empty());
    EXPECT_TRUE(editor->frame->resizeRequests().empty());
    EXPECT_EQ(loop->timerCount(), 0u);
}

TEST_F(EditorWindowTest, KeysAreNotTakenAndTheHostsSizesOnlyFrameTheEditor)
{
    ASSERT_EQ(editor->open({.onSizeInsideResize = true}), kResultOk);
    View& view = *editor->view;
    // kResultFalse leaves keys and wheel to the host, so its own shortcuts go on working while the
    // editor has the focus.
    EXPECT_EQ(view.onKeyDown(u'a', 0, 0), kResultFalse);
    EXPECT_EQ(view.onKeyUp(u'a', 0, 0), kResultFalse);
    EXPECT_EQ(view.onWheel(1.f), kResultFalse);
    EXPECT_EQ(view.onFocus(true), kResultOk);
    // The window takes whatever size the host gives (at least a pixel); the editor keeps its
    // own, drawn from the top left, and asks for nothing.
    for (const auto& [given, shown] : {std::pair(pixelRect(10, 10), Rect{0, 0, 10, 10}),
                                       std::pair(pixelRect(1200, 500), Rect{0, 0, 1200, 500}),
                                       std::pair(pixelRect(0, 0), Rect{0, 0, 1, 1})}) {
        // The answer is kResultOk even for an empty rectangle. X11 has no windows of zero width or
        // height, so 0 x 0 becomes 1 x 1.
        EXPECT_EQ(view.onSize(given), kResultOk);
        EXPECT_TRUE(pump([&] { return editor->window() == shown; })) << given;
    }
    // The sizes given above must not leak into the view's size, the stored scale or a new request;
    // otherwise a host that echoes sizes could start a loop of resizes.
    EXPECT_EQ(view.size(), pixelRect(978, 397));
    EXPECT_EQ(decode(editor->plugin->getState()).scale, 1.2f);
    EXPECT_EQ(editor->requests().size(), 1u);
    view.onSize(pixelRect(1200, 500));
    // onSize changes the editor's window, not the host's. The parent has to grow too, or it would
    // clip the area captured below.
    editor->parent->resize(1200, 500);
    const auto picture = editor->picture(1.2f, 1.f);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(pump([&] {
        return differences(editor->parent->capture(Rect{0, 0, 978, 397}), *picture) == 0;
    }));
    // The strip right of the editor: 1200 - 978 = 222 pixels wide over the full height of 500.
    const Image beside = editor->parent->capture(Rect{978, 0, 222, 500});
    EXPECT_EQ(beside.count(vst3host::x11::Rgba::fromRgb(0)), 222 * 500) << "the window's own black";
}

// A proposed rectangle under a content scale, with the rectangle and the answer that must come
// back. The call edits the rectangle in place, so expected is compared for refusals too.
struct ConstraintCase {
    const char* name;
    float factor;
    ViewRect proposed;
    ViewRect expected;
    tresult answer = kResultOk;
};

// A plain parameterized suite without the X fixture: the limits are worked out from the factor and
// the rectangle alone, before any window exists.
class CheckSizeConstraint : public ::testing::TestWithParam<ConstraintCase> {};

TEST_P(CheckSizeConstraint, ClampsToTheLimitsInPixelsKeepingLeftAndTop)
{
    const ConstraintCase& c = GetParam();
    auto plugin = makePlugin();
    auto view = View::create(*plugin);
    ASSERT_EQ(view->setContentScaleFactor(c.factor), kResultOk);
    ViewRect rect = c.proposed;
    EXPECT_EQ(view->checkSizeConstraint(rect), c.answer);
    EXPECT_EQ(rect, c.expected);
}

// At factor 1 a size lies between 407 x 165 and 1630 x 662. The factor multiplies these whole
// numbers: 407 * 2 = 814, and 407 * 1.25 = 508.75 gives 508. Left and top stay and the clamped
// size is added to them, so a proposal from 30 to 2030 ends at 30 + 1630 = 1660. Near INT32_MAX
// the sum may not fit: from INT32_MAX - 500 the smallest width still does, from INT32_MAX - 100 it
// doesn't, and the rectangle comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckSizeConstraint,
    ::testing::Values(
        ConstraintCase{"Inside", 1.f, {0, 0, 978, 397}, {0, 0, 978, 397}},
        ConstraintCase{"TooSmall", 1.f, {0, 0, 100, 50}, {0, 0, 407, 165}},
        ConstraintCase{"TooLarge", 1.f, {0, 0, 1956, 794}, {0, 0, 1630, 662}},
        ConstraintCase{"KeepsLeftAndTop", 1.f, {30, 40, 30 + 2000, 40 + 10}, {30, 40, 1660, 205}},
        ConstraintCase{"DoubleDensityInside", 2.f, {0, 0, 1956, 794}, {0, 0, 1956, 794}},
        ConstraintCase{"DoubleDensityTooSmall", 2.f, {0, 0, 407, 165}, {0, 0, 814, 330}},
        ConstraintCase{"DoubleDensityTooLarge", 2.f, {0, 0, 4000, 2000}, {0, 0, 3260, 1324}},
        ConstraintCase{"OneAndAQuarter", 1.25f, {0, 0, 1, 1}, {0, 0, 508, 206}},
        ConstraintCase{"RightBeforeLeft", 1.f, {100, 100, 50, 50}, {100, 100, 507, 265}},
        // Wider and higher than 32-bit coordinates can say.
        ConstraintCase{"SpansEveryCoordinate",
                       1.f,
                       {-1, INT32_MIN, INT32_MAX, INT32_MAX},
                       {-1, INT32_MIN, 1629, INT32_MIN + 662}},
        ConstraintCase{"NearTheLastCoordinate",
                       1.f,
                       {INT32_MAX - 500, 0, INT32_MAX - 400, 100},
                       {INT32_MAX - 500, 0, INT32_MAX - 93, 165}},
        // No size fits between the left and top and the last coordinate.
        ConstraintCase{"AtTheLastCoordinate",
                       1.f,
                       {INT32_MAX - 100, 0, INT32_MAX, 500},
                       {INT32_MAX - 100, 0, INT32_MAX, 500},
                       kInvalidArgument}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorWindowTest, ScaleFactorGivenWhileClosedCountsFromTheNextOpening)
{
    View& view = editor->createView();
    EXPECT_EQ(view.setContentScaleFactor(2.f), kResultOk);
    // Before the opening just the host's factor counts: 815 * 2 = 1630. The draw scale joins in at
    // the opening, 815 * 1.2 * 2 = 1956.
    EXPECT_EQ(view.size(), pixelRect(1630, 662));
    ASSERT_EQ(editor->open(), kResultOk);
    EXPECT_EQ(editor->requests(), std::vector{pixelRect(1956, 794)});
    EXPECT_EQ(view.size(), pixelRect(1956, 794));
    const auto picture = editor->picture(1.2f, 2.f);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(showsPicture(*picture));
}

TEST_F(EditorWindowTest, ScaleFactorWhileOpenResizesInPixels)
{
    ASSERT_EQ(editor->open(), kResultOk);
    View& view = *editor->view;
    EXPECT_EQ(view.setContentScaleFactor(2.f), kResultOk);
    // The second request is made within setContentScaleFactor, since nothing pumps the loop
    // between the call and this check.
    EXPECT_EQ(editor->requests(), (std::vector{pixelRect(978, 397), pixelRect(1956, 794)}));
    EXPECT_EQ(view.setContentScaleFactor(2.f), kResultOk) << "the same factor again";
    // Repeating a factor succeeds without a request, so a host may send it as often as it likes
    // without causing resizes.
    EXPECT_EQ(editor->requests().size(), 2u);
    EXPECT_TRUE(pump([&] { return editor->window() == Rect{0, 0, 1956, 794}; }));
    EXPECT_TRUE(showsPicture(*editor->picture(0.f, 2.f)));
    for (float bad : {0.f, -1.f, std::nanf(""), INFINITY})
        EXPECT_EQ(view.setContentScaleFactor(bad), kInvalidArgument) << bad;
    // A refused factor leaves the last good one, 2, in force.
    EXPECT_EQ(view.size(), pixelRect(1956, 794));
}

TEST_F(EditorWindowTest, WithoutAFactorTheScreensOwnScaleCountsOnceTheWindowIsOpen)
{
    // The resource has to be set before the opening, when the view first connects to the X server
    // and learns the screen's scale.
    connection->setResources(kHighDensity);
    View& view = editor->createView();
    // Before attached the view opens no X connection, so it knows no screen yet.
    EXPECT_EQ(view.size(), pixelRect(815, 331));
    ASSERT_EQ(editor->open(), kResultOk);
    EXPECT_EQ(editor->requests(), std::vector{pixelRect(1956, 794)});
    EXPECT_EQ(view.size(), pixelRect(1956, 794));
    EXPECT_TRUE(showsPicture(*editor->picture(1.2f, 2.f)));
    // The host's factor wins over the screen's.
    EXPECT_EQ(view.setContentScaleFactor(1.f), kResultOk);
    // The host's 1 replaces the screen's 2 rather than multiplying it: 815 * 1.2 * 1 = 978.
    EXPECT_EQ(editor->requests().back(), pixelRect(978, 397));
}

TEST_F(EditorWindowTest, ReopensAtTheLastScaleWithoutANewRequest)
{
    ASSERT_EQ(editor->open(), kResultOk);
    StateImage state;
    state.width = 815;
    state.height = 331;
    state.scale = 1.5f;
    ASSERT_EQ(editor->plugin->setState(encode(state)), kResultOk);
    // 815 * 1.5 = 1222.5 and 331 * 1.5 = 496.5; both fractions are dropped.
    EXPECT_EQ(editor->requests().back(), pixelRect(1222, 496));
    editor->close();

    View& view = editor->createView();
    EXPECT_EQ(view.size(), pixelRect(1222, 496)) << "the last size requested";
    // The state keeps units and scale apart. Storing 1222 x 496 pixels instead would apply the
    // scale again at the next opening.
    const StateImage closed = decode(editor->plugin->getState());
    EXPECT_EQ(std::tuple(closed.width, closed.height, closed.scale), std::tuple(815, 331, 1.5f));
    ASSERT_EQ(editor->open(), kResultOk);
    // The new view already reported 1222 x 496 before it was attached, so the host's frame has the
    // right size and there is nothing to ask for.
    EXPECT_TRUE(editor->requests().empty());
    EXPECT_TRUE(pump([&] { return editor->window() == Rect{0, 0, 1222, 496}; }));
    EXPECT_TRUE(showsPicture(*editor->picture(1.5f, 1.f)));
}

TEST_F(EditorWindowTest, CornerDragScalesBetweenTheLimitsAndDoubleClickGivesScaleOne)
{
    ASSERT_EQ(editor->open(), kResultOk);
    Pointer pointer(*connection);
    // Looked up again for each move, because the pointer's positions are relative to the editor's
    // window.
    const auto child = [&] { return editor->parent->child(); };

    // Down to the smallest: the pointer far up and left of where the corner was pressed.
    pointer.moveTo(child(), 973, 392);
    pointer.press(1);
    // From five pixels inside the corner, the pointer moves 873 left and 292 up. That would leave
    // about 105 x 105, far below the smallest size, so the drag stops at draw scale 0.6.
    pointer.moveTo(child(), 100, 100);
    ASSERT_TRUE(pump([&] { return editor->requests().back() == pixelRect(489, 198); }))
        << editor->requests().back();
    pointer.release(1);
    // The window must have shrunk before the next press, or (485, 194) would lie in the middle of
    // the old window and miss the corner.
    ASSERT_TRUE(pump([&] { return editor->window() == Rect{0, 0, 489, 198}; }));

    // Up to the largest, from the corner of the small window.
    pointer.moveTo(child(), 485, 194);
    pointer.press(1);
    // 1555 right and 826 down, more than the 1467 and 596 pixels that lead from the smallest size
    // to the largest, so the drag stops at 2.4.
    pointer.moveTo(child(), 2040, 1020);
    ASSERT_TRUE(pump([&] { return editor->requests().back() == pixelRect(1956, 794); }))
        << editor->requests().back();
    pointer.release(1);
    ASSERT_TRUE(pump([&] { return editor->window() == Rect{0, 0, 1956, 794}; }));
    EXPECT_EQ(decode(editor->plugin->getState()).scale, 2.4f);
    // Beyond what checkSizeConstraint allows; the editor's own limit is its draw scale.
    ViewRect proposed = pixelRect(1956, 794);
    editor->view->checkSizeConstraint(proposed);
    EXPECT_EQ(proposed, pixelRect(1630, 662));

    // A double-click on the corner: draw scale 1, not the initial 1.2.
    pointer.moveTo(child(), 1950, 788);
    pointer.click(1);
    pointer.click(1);
    ASSERT_TRUE(pump([&] { return editor->requests().back() == pixelRect(815, 331); }))
        << editor->requests().back();
    EXPECT_TRUE(showsPicture(*editor->picture(1.f, 1.f)));
    EXPECT_EQ(editor->view->size(), pixelRect(815, 331));
    EXPECT_EQ(vst3host::x11::errorCount(), 0) << vst3host::x11::lastError();
}

TEST_F(EditorWindowTest, ManyOpeningsAndClosingsLeaveNothingBehind)
{
    // One parent, already at the editor's size, serves all the cycles. It is made before the
    // counts are taken, so it belongs to them.
    editor->parent = std::make_unique<ParentWindow>(*connection, 978, 397);
    const int windows = connection->windowCount();
    const int clients = connection->clientCount();
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        // Odd and even cycles differ in the frame's onSize habit and every third cycle closes with
        // removed, so the four combinations come round every six cycles.
        editor->createView({.onSizeInsideResize = cycle % 2 == 1});
        ASSERT_EQ(editor->open(), kResultOk);
        ASSERT_TRUE(pump([&] { return editor->window().width == 978; }));
        // Long enough for two ticks of the 16 ms timer, so the editor is closed after it has
        // really run.
        pump([] { return false; }, 40ms);
        ASSERT_EQ(loop->eventHandlerCount(), 1u);
        ASSERT_EQ(loop->timerCount(), 1u);
        if (cycle % 3 == 0) {
            EXPECT_EQ(editor->view->removed(), kResultOk); // else releasing the view removes it
        }
        editor->close();
        // Checked without pumping: the registrations must be gone when close returns, since a
        // later callback would reach a view that no longer exists.
        ASSERT_EQ(loop->eventHandlerCount() + loop->timerCount(), 0u);
        ASSERT_TRUE(editor->parent->children().empty());
    }
    EXPECT_EQ(connection->windowCount(), windows);
    // The X server notices a closed connection in its own time, so this count is waited for.
    EXPECT_TRUE(pump([&] { return connection->clientCount() == clients; }, 2s))
        << connection->clientCount() << " clients, " << clients << " before";
    EXPECT_EQ(loop->faults().refusedCalls + loop->faults().closedDescriptors, 0);
    EXPECT_EQ(vst3host::x11::errorCount(), 0) << vst3host::x11::lastError();
}

// Both editors share one run loop and one X server but must keep their values, windows and timers
// to themselves.
TEST_F(EditorWindowTest, TwoInstancesHaveTheirEditorsOpenAtOnce)
{
    HostedEditor other(*connection, loop);
    ASSERT_EQ(editor->open(), kResultOk);
    ASSERT_EQ(other.open(), kResultOk);
    // At y = 500 the second parent lies below an editor 397 pixels high at the top of the screen,
    // so neither covers the other in the captures.
    other.parent->move(0, 500);
    EXPECT_EQ(loop->timerCount(), 2u);
    ASSERT_EQ(other.plugin->controller()->setParamNormalized(Id::Mix, 0.25), kResultOk);
    EXPECT_TRUE(showsPicture(*editor->picture()));
    EXPECT_TRUE(showsPicture(other, *other.picture()));
    // Guards the two checks above: if both pictures were alike, they would pass even with the
    // values mixed up.
    EXPECT_GT(differences(editor->shown(), *other.picture()), 0);

    editor->close();
    EXPECT_EQ(loop->timerCount(), 1u);
    // A change after the first editor has closed shows that the remaining timer still drives the
    // other one.
    ASSERT_EQ(other.plugin->controller()->setParamNormalized(Id::Mix, 0.75), kResultOk);
    EXPECT_TRUE(showsPicture(other, *other.picture()));
}

TEST_F(EditorWindowTest, ARightClickAsksTheHostsMenuAtThePointerInPixels)
{
    View& view = editor->createView();
    view.setContentScaleFactor(2.f);
    ASSERT_EQ(editor->open(), kResultOk);
    ASSERT_TRUE(showsPicture(*editor->picture(0.f, 2.f)));
    Pointer pointer(*connection);
    // The middle of the "Input Gain" knob, at (388, 46) in editor units.
    const int x = 1040;
    // Draw scale 1.2 times factor 2 is 2.4 pixels a unit. The knob's middle lies about 45 units
    // from its corner: (388 + 45) * 2.4 = 1039 and (46 + 45) * 2.4 = 218, close to the point used.
    const int y = 220;
    pointer.moveTo(editor->parent->child(), x, y);
    pointer.click(3);
    auto& handler = editor->plugin->handler();
    ASSERT_TRUE(pump([&] { return handler.menuPopups().size() == 1; }));
    const auto popup = handler.menuPopups()[0];
    EXPECT_EQ(popup.view, view.get());
    EXPECT_TRUE(popup.hasParamId);
    EXPECT_EQ(popup.paramId, Id::InputGain);
    // In pixels of the view, not editor units, which would be about 433 and 92. One pixel of
    // tolerance allows for conversion between the two.
    EXPECT_NEAR(popup.x, x, 1);
    EXPECT_NEAR(popup.y, y, 1);
    EXPECT_EQ(popup.items, 0) << "the editor adds no entries";
    EXPECT_TRUE(handler.edits().empty());

    // A host without menus: the right click does nothing.
    handler.setOffersContextMenus(false);
    pointer.click(3);
    // Counts the requests for a menu, including one the host turns down. Waiting for the second
    // proves that the click has been handled; without it, the unchanged popup count could just
    // mean that the click had not arrived yet.
    const auto menusAsked = [&] {
        const auto records = handler.records();
        return std::count_if(records.begin(), records.end(), [](const auto& r) {
            return r.call == vst3host::ComponentHandler::Call::CreateContextMenu;
        });
    };
    ASSERT_TRUE(pump([&] { return menusAsked() == 2; }));
    EXPECT_EQ(handler.menuPopups().size(), 1u);
}

#endif // TOVRANE_X11_TESTS
