// The host's IPlugFrame as a plug-in's view meets it: the run loop through queryInterface,
// size requests recorded, the parent resized and onSize called as the options ask.
#include "vst3host/PlugFrame.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <utility>

using namespace Steinberg;
using namespace vst3host;

namespace {

// A view that records onSize and can ask for another size from inside it.
class RecordingView : public Object<IPlugView> {
public:
    // IPlugView is abstract, so its methods need a body even where the tests don't depend on the
    // answer. These return fixed results; onSize is the one that records.
    tresult PLUGIN_API isPlatformTypeSupported(FIDString) override { return kResultTrue; }
    tresult PLUGIN_API attached(void*, FIDString) override { return kResultOk; }
    tresult PLUGIN_API removed() override { return kResultOk; }
    tresult PLUGIN_API onWheel(float) override { return kResultFalse; }
    tresult PLUGIN_API onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API onKeyUp(char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API getSize(ViewRect*) override { return kResultOk; }
    tresult PLUGIN_API onSize(ViewRect* r) override
    {
        // Stores a copy, since the rectangle belongs to the caller. It is stored before the action
        // runs, so the action already finds the current call counted in sizes.
        sizes.push_back(*r);
        if (onSizeAction)
            onSizeAction();
        return kResultOk;
    }
    tresult PLUGIN_API onFocus(TBool) override { return kResultOk; }
    tresult PLUGIN_API setFrame(IPlugFrame*) override { return kResultOk; }
    tresult PLUGIN_API canResize() override { return kResultTrue; }
    tresult PLUGIN_API checkSizeConstraint(ViewRect*) override { return kResultTrue; }

    std::vector<ViewRect> sizes;
    // Optional: left empty, onSize just records.
    std::function<void()> onSizeAction;
};

// Being outside the Steinberg namespace, this operator isn't found from inside GoogleTest's
// templates. The tests therefore write EXPECT_TRUE(a == b) instead of EXPECT_EQ.
bool operator==(const ViewRect& a, const ViewRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

TEST(PlugFrame, HandsOutTheRunLoopThroughQueryInterface)
{
    auto loop = RunLoop::create();
    auto frame = PlugFrame::create(loop);
    IPlugFrame* api = frame.get();

    auto found = queryAs<Linux::IRunLoop>(api);
    ASSERT_TRUE(found);
    // The plug-in gets the loop itself, not a wrapper around it.
    EXPECT_EQ(found.get(), static_cast<Linux::IRunLoop*>(loop.get()));
    EXPECT_EQ(loop->refCount(), 3u) << "the loop, the frame and the plug-in's reference";
    EXPECT_TRUE(queryAs<IPlugFrame>(api));
    EXPECT_TRUE(queryAs<FUnknown>(api));
    EXPECT_FALSE(queryAs<IPlugView>(api));
    // Counts queries for the run loop; those for the three other interfaces leave it alone.
    EXPECT_EQ(frame->runLoopQueries(), 1);
}

TEST(PlugFrame, AHostWithoutRunLoopRefusesIt)
{
    auto loop = RunLoop::create();
    // Two ways to have no run loop: one is given but the option withholds it, or none is given at
    // all. Both must look the same to the plug-in, and the refused query is still counted.
    for (auto frame : {PlugFrame::create(loop, {.offerRunLoop = false}), PlugFrame::create({})}) {
        void* obj = &obj;
        EXPECT_EQ(frame->queryInterface(Linux::IRunLoop::iid, &obj), kNoInterface);
        EXPECT_EQ(obj, nullptr);
        EXPECT_EQ(frame->runLoopQueries(), 1);
    }
    // The frame that held the loop is gone by now, and the refused query left no reference behind.
    EXPECT_EQ(loop->refCount(), 1u);
}

// One resize request with the options in force and the effects expected. An empty parentSize means
// the parent must not be resized.
struct ResizeCase {
    const char* name;
    PlugFrameOptions options;
    ViewRect asked;
    tresult answer;
    std::optional<std::pair<int, int>> parentSize; // what the parent was resized to
    bool onSizeCalled;
};

// Lets GoogleTest print the case by name instead of as raw bytes.
void PrintTo(const ResizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlugFrameResize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(PlugFrameResize, RecordsTheRequestAndActsAsTheOptionsSay)
{
    const ResizeCase& c = GetParam();
    auto frame = PlugFrame::create(RunLoop::create(), c.options);
    auto view = make<RecordingView>();
    std::optional<std::pair<int, int>> parentSize;
    bool viewSizedBeforeParent = false;
    frame->setParentResizer([&](int32 w, int32 h) {
        parentSize = {w, h};
        // Noted from inside the parent's resize, because the order can't be seen afterwards:
        // onSize must not reach the view before its parent has the new size.
        viewSizedBeforeParent = !view->sizes.empty();
    });

    ViewRect asked = c.asked;
    EXPECT_EQ(frame->resizeView(view.get(), &asked), c.answer);
    const auto requests = frame->resizeRequests();
    // Holds for the refused and the empty request too: the request is recorded whatever the
    // answer.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].view, view.get());
    EXPECT_TRUE(requests[0].rect == c.asked);
    EXPECT_FALSE(requests[0].insideResize);
    EXPECT_EQ(parentSize, c.parentSize);
    EXPECT_FALSE(viewSizedBeforeParent);
    if (c.onSizeCalled) {
        ASSERT_EQ(view->sizes.size(), 1u);
        // The view gets its size moved to the origin: a request for {10, 20, 110, 70} arrives as
        // {0, 0, 100, 50}.
        EXPECT_TRUE(view->sizes[0] == (ViewRect{0, 0, c.asked.getWidth(), c.asked.getHeight()}));
    } else {
        EXPECT_TRUE(view->sizes.empty());
    }
}

// With default options the parent is resized but onSize isn't called from inside resizeView. A
// refusal causes neither, even with onSizeInsideResize set, and a rectangle of zero width is
// answered as an invalid argument.
INSTANTIATE_TEST_SUITE_P(
    Options, PlugFrameResize,
    ::testing::Values(
        ResizeCase{"Granted", {}, {0, 0, 978, 397}, kResultTrue, std::pair{978, 397}, false},
        ResizeCase{"OnSizeInside",
                   {.onSizeInsideResize = true},
                   {0, 0, 489, 198},
                   kResultTrue,
                   std::pair{489, 198},
                   true},
        ResizeCase{"OffsetRectangle",
                   {.onSizeInsideResize = true},
                   {10, 20, 110, 70},
                   kResultTrue,
                   std::pair{100, 50},
                   true},
        ResizeCase{"Refused",
                   {.onSizeInsideResize = true, .grantResize = false},
                   {0, 0, 978, 397},
                   kResultFalse,
                   std::nullopt,
                   false},
        ResizeCase{"Empty",
                   {.onSizeInsideResize = true},
                   {0, 0, 0, 397},
                   kInvalidArgument,
                   std::nullopt,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlugFrame, RefusesRequestsWithoutViewOrRectangle)
{
    auto frame = PlugFrame::create(RunLoop::create());
    auto view = make<RecordingView>();
    ViewRect r{0, 0, 10, 10};
    EXPECT_EQ(frame->resizeView(nullptr, &r), kInvalidArgument);
    EXPECT_EQ(frame->resizeView(view.get(), nullptr), kInvalidArgument);
    // Unlike a request with an empty rectangle, one without a view or rectangle leaves no record.
    EXPECT_TRUE(frame->resizeRequests().empty());
}

TEST(PlugFrame, MarksARequestMadeFromInsideOnSize)
{
    auto frame = PlugFrame::create(RunLoop::create(), {.onSizeInsideResize = true});
    auto view = make<RecordingView>();
    // The view answers the first onSize with a request of its own, as a view that snaps
    // to its allowed sizes does.
    view->onSizeAction = [&] {
        // The nested request calls onSize again, so without this condition the two would call each
        // other without end.
        if (view->sizes.size() == 1) {
            ViewRect snapped{0, 0, 400, 200};
            frame->resizeView(view.get(), &snapped);
        }
    };
    ViewRect asked{0, 0, 410, 205};
    EXPECT_EQ(frame->resizeView(view.get(), &asked), kResultTrue);
    const auto requests = frame->resizeRequests();
    // The outer request is recorded before onSize is called, so it comes first although the nested
    // one finishes earlier.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].insideResize);
    EXPECT_TRUE(requests[1].insideResize);
    EXPECT_TRUE(requests[1].rect == (ViewRect{0, 0, 400, 200}));
    // First 410 by 205 from the outer request, then 400 by 200 from the nested one.
    ASSERT_EQ(view->sizes.size(), 2u);
    EXPECT_EQ(view->sizes[1].getWidth(), 400);

    frame->clear();
    EXPECT_TRUE(frame->resizeRequests().empty());
}
