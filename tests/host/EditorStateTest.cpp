// The editor's size and scale in bytes 0 to 11 of the state, with the editor open, closed
// and never opened, and what restores do to it; and the values the open editor shows.
#ifdef TOVRANE_X11_TESTS

#include "EditorHost.h"

using namespace tovrane_test;
using namespace std::chrono_literals;

namespace {

std::vector<std::uint8_t> editorBytes(Plugin& p)
{
    const auto bytes = p.getState();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 12);
}

StateImage withEditor(int width, int height, float scale)
{
    StateImage s;
    s.width = width;
    s.height = height;
    s.scale = scale;
    return s;
}

std::tuple<int, int, float> editorOf(const StateImage& s)
{
    return {s.width, s.height, s.scale};
}

} // namespace

TEST_F(EditorWindowTest, StateHoldsTheOpenEditorsSizeThenTheLastClosedOne)
{
    Plugin& p = *editor->plugin;
    EXPECT_EQ(editorBytes(p), std::vector<std::uint8_t>(12, 0)) << "never opened";
    ASSERT_EQ(editor->open(), kResultOk);
    EXPECT_EQ(editorBytes(p), (std::vector<std::uint8_t>{0x2F, 0x03, 0x00, 0x00, 0x4B, 0x01, 0x00,
                                                         0x00, 0x9A, 0x99, 0x99, 0x3F}));
    ASSERT_EQ(p.setState(encode(withEditor(815, 331, 1.5f))), kResultOk);
    EXPECT_EQ(editorOf(decode(p.getState())), std::tuple(815, 331, 1.5f));
    editor->close();
    EXPECT_EQ(editorOf(decode(p.getState())), std::tuple(815, 331, 1.5f)) << "closed";
    // A new instance restored from these bytes opens at that size.
    HostedEditor other(*connection, loop);
    ASSERT_EQ(other.plugin->setState(p.getState()), kResultOk);
    ASSERT_EQ(other.open(), kResultOk);
    EXPECT_EQ(other.requests(), std::vector{pixelRect(1222, 496)});
}

struct RestoreCase {
    const char* name;
    bool open; // restored while the editor is open
    std::tuple<int, int, float> restored;
    std::tuple<int, int, float> after; // bytes 0 to 11 afterwards
    std::vector<ViewRect> requests;    // with an open editor: requests from the restore on;
                                       // closed: the requests of the next opening
};

class EditorRestore : public EditorWindowTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(EditorRestore, ResizesTheOpenEditorOrTheNextOpening)
{
    const RestoreCase& c = GetParam();
    Plugin& p = *editor->plugin;
    // An editor that was open at 1.5 and is open, or closed, now.
    ASSERT_EQ(editor->open(), kResultOk);
    ASSERT_EQ(p.setState(encode(withEditor(815, 331, 1.5f))), kResultOk);
    if (!c.open)
        editor->close();
    editor->frame->clear();

    const auto [w, h, s] = c.restored;
    ASSERT_EQ(p.setState(encode(withEditor(w, h, s))), kResultOk);
    if (!c.open) {
        EXPECT_TRUE(editor->frame->resizeRequests().empty());
        editor->createView();
        ASSERT_EQ(editor->open(), kResultOk);
    }
    EXPECT_EQ(editorOf(decode(p.getState())), c.after);
    EXPECT_EQ(editor->requests(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditorRestore,
    ::testing::Values(
        RestoreCase{"ZerosWhileOpen", true, {0, 0, 0.f}, {815, 331, 1.5f}, {}},
        RestoreCase{"ZeroScaleWhileOpen", true, {815, 331, 0.f}, {815, 331, 1.5f}, {}},
        RestoreCase{
            "ZerosWhileClosed", false, {0, 0, 0.f}, {815, 331, 1.2f}, {pixelRect(978, 397)}},
        RestoreCase{
            "ScaleWhileOpen", true, {815, 331, 2.f}, {815, 331, 2.f}, {pixelRect(1630, 662)}},
        RestoreCase{
            "ScaleWhileClosed", false, {815, 331, 0.6f}, {815, 331, 0.6f}, {pixelRect(489, 198)}},
        RestoreCase{"SameSizeWhileClosed", false, {815, 331, 1.5f}, {815, 331, 1.5f}, {}},
        RestoreCase{"OutsideTheLimitsWhileOpen",
                    true,
                    {2000, 100, 1.f},
                    {1630, 165, 1.f},
                    {pixelRect(1630, 165)}},
        RestoreCase{"OutsideTheLimitsWhileClosed",
                    false,
                    {2000, 100, 1.f},
                    {1630, 165, 1.f},
                    {pixelRect(1630, 165)}},
        RestoreCase{"ScaleAboveTheLimitWhileOpen",
                    true,
                    {815, 331, 9.f},
                    {815, 331, 2.4f},
                    {pixelRect(1956, 794)}},
        RestoreCase{"OtherSizeWhileClosed",
                    false,
                    {900, 366, 1.1f},
                    {900, 366, 1.1f},
                    {pixelRect(990, 402)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorWindowTest, TheOpenEditorShowsTheHostsValuesAndRestores)
{
    ASSERT_EQ(editor->open(), kResultOk);
    IEditController* controller = editor->plugin->controller();
    ASSERT_EQ(controller->setParamNormalized(Id::Output, 0.9), kResultOk);
    ASSERT_EQ(controller->setParamNormalized(Id::TimeConstant, 0.6), kResultOk);
    EXPECT_TRUE(showsPicture(*editor->picture()));

    StateImage state;
    state.slots = {-40.0, 7.0, 12.0, 500.0, 2.0, 30.0, 0.0, 5.0, 0.0, 1.0};
    ASSERT_EQ(editor->plugin->setState(encode(state)), kResultOk);
    EXPECT_TRUE(showsPicture(*editor->picture()));
    EXPECT_TRUE(editor->plugin->handler().edits().empty()) << "nothing goes back to the host";
}

// The meter follows the engine's value, recorded on the processing side and shown at the
// next tick; a value recorded while the editor is closed is never shown.
TEST_F(EditorWindowTest, TheMeterShowsTheEnginesValueFromTheNextTick)
{
    Plugin& p = *editor->plugin;
    startProcessing(p, 48000.0, 512);
    auto buffers = p.makeBuffers(512);
    buffers->fillInputs(0.0);
    ASSERT_EQ(p.process(*buffers, 512), kResultOk); // silence: a gain factor of 1

    ASSERT_EQ(editor->open(), kResultOk);
    const auto opened = editor->picture();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(showsPicture(*opened)) << "the stored meter value 0, not the one recorded before";
    pump([] { return false; }, 100ms);
    EXPECT_EQ(differences(editor->shown(), *opened), 0);

    ASSERT_EQ(p.process(*buffers, 512), kResultOk);
    ASSERT_TRUE(pump([&] { return differences(editor->shown(), *opened) > 0; }));
    // The window now shows the meter at 1: what the picture shows with the slot at 1.
    const Image atRest = editor->shown();
    p.controller()->setParamNormalized(Id::Meter, 1.0);
    EXPECT_EQ(differences(atRest, *editor->picture()), 0);

    // With the host's bypass on, no block is processed and the meter keeps its frame, under
    // input that compresses as soon as the bypass is off again.
    auto bypass = vst3host::ParameterChanges::create();
    bypass->add(Id::HostBypass, 1.0);
    bypass->add(Id::Threshold, 1.0);
    p.controller()->setParamNormalized(Id::Threshold, 1.0); // the host keeps both sides in step
    buffers->fillInputs(0.9);
    for (int block = 0; block < 20; ++block)
        ASSERT_EQ(p.process(*buffers, 512, block == 0 ? bypass.get() : nullptr), kResultOk);
    pump([] { return false; }, 100ms);
    EXPECT_EQ(differences(editor->shown(), *editor->picture()), 0);

    auto engaged = vst3host::ParameterChanges::create();
    engaged->add(Id::HostBypass, 0.0);
    for (int block = 0; block < 20; ++block)
        ASSERT_EQ(p.process(*buffers, 512, block == 0 ? engaged.get() : nullptr), kResultOk);
    EXPECT_TRUE(pump([&] { return differences(editor->shown(), *editor->picture()) > 0; }));
}

#endif // TOVRANE_X11_TESTS
