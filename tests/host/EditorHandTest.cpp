// The built bundle's editor under a user's hand in a real X11 window: synthetic pointer
// input through XTest reaches the controls, the host hears gestures, edits and menu
// requests, and the host's automation and the audio thread's meter reach the window.
#ifdef TOVRANE_X11_TESTS

#include "EditorHost.h"

#include <atomic>
#include <thread>

using namespace tovrane_test;
using namespace std::chrono_literals;
using vst3host::ComponentHandler;
using vst3host::x11::Pointer;

namespace {

// Editor units to window pixels at the default draw scale 1.2 and screen scale 1.
constexpr int px(double units)
{
    return static_cast<int>(units * 1.2);
}

// Areas in pixels: the body of the Threshold knob (below where its bubble shows) and the
// meter's window.
constexpr Rect kThresholdKnob{px(509 + 20), px(46 + 25), px(50), px(50)};
constexpr Rect kMeterWindow{px(132) + 1, px(47) + 1, px(148) - 1, px(73) - 1};

std::vector<double> performedValues(const ComponentHandler& handler, ParamID id)
{
    std::vector<double> values;
    for (const auto& r : handler.edits())
        if (r.call == ComponentHandler::Call::PerformEdit && r.id == id)
            values.push_back(r.value);
    return values;
}

int differences(const Image& a, const Image& b, Rect area)
{
    int n = 0;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            n += a.at(x, y) == b.at(x, y) ? 0 : 1;
    return n;
}

} // namespace

TEST_F(EditorWindowTest, AUsersHandAndTheHostsAutomationThroughTheWindow)
{
    Plugin& p = *editor->plugin;
    ComponentHandler& handler = p.handler();
    IEditController* controller = p.controller();
    ASSERT_EQ(editor->open(), kResultOk);
    const auto opened = editor->picture();
    ASSERT_TRUE(opened);
    ASSERT_TRUE(showsPicture(*opened));
    Pointer pointer(*connection);
    const auto child = editor->parent->child();

    // Drag the Threshold knob up three times by 12 pixels (10 units): each step moves it by
    // 10 / (90 × 4), inside one gesture. The pointer is put back at the press point after
    // every movement.
    const std::pair<int, int> pressPoint{px(509 + 45), px(46 + 45)};
    pointer.moveTo(child, pressPoint.first, pressPoint.second);
    pointer.press(1);
    ASSERT_TRUE(pump([&] { return !handler.edits().empty(); }));
    for (size_t step = 1; step <= 3; ++step) {
        pointer.moveTo(child, pressPoint.first, pressPoint.second - 12);
        ASSERT_TRUE(pump([&] { return performedValues(handler, Id::Threshold).size() == step; }))
            << "step " << step;
        ASSERT_TRUE(pump([&] { return pointer.position(child) == pressPoint; }))
            << "the pointer goes back to the press point";
    }
    // The knob turned and the bubble shows its text: the window differs from a picture with
    // the new value, which has no bubble.
    const auto dragged = editor->picture();
    EXPECT_TRUE(pump([&] { return differences(editor->shown(), *dragged, kThresholdKnob) == 0; }));
    EXPECT_GT(differences(editor->shown(), *opened, kThresholdKnob), 0);
    EXPECT_GT(differences(editor->shown(), *dragged), 0) << "the bubble";
    pointer.release(1);
    ASSERT_TRUE(
        pump([&] { return handler.edits().back().call == ComponentHandler::Call::EndEdit; }));
    EXPECT_EQ(pointer.position(child), pressPoint);
    const std::vector<double> expected{1.0 / 36, 2.0 / 36, 3.0 / 36};
    const auto values = performedValues(handler, Id::Threshold);
    ASSERT_EQ(values.size(), expected.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(values[i], expected[i], 1e-12) << i;
    EXPECT_EQ(handler.edits().front(),
              (ComponentHandler::Record{ComponentHandler::Call::BeginEdit, Id::Threshold}));
    EXPECT_EQ(handler.edits().back(),
              (ComponentHandler::Record{ComponentHandler::Call::EndEdit, Id::Threshold}));
    EXPECT_NEAR(p.paramNormalized(Id::Threshold), 3.0 / 36, 1e-12);
    // The bubble fades out, and the window shows just the new value.
    EXPECT_TRUE(showsPicture(*dragged));

    // One wheel step up over "Time Constant": the next setting.
    pointer.moveTo(child, px(629 + 45), px(50 + 41));
    pointer.wheel(1);
    ASSERT_TRUE(pump([&] { return performedValues(handler, Id::TimeConstant).size() == 1; }));
    EXPECT_DOUBLE_EQ(performedValues(handler, Id::TimeConstant)[0], 0.2);

    // Bypass: a click switches it out, a later one in again.
    pointer.moveTo(child, px(296 + 24), px(67 + 25));
    pointer.click(1);
    ASSERT_TRUE(pump([&] { return performedValues(handler, Id::Bypass).size() == 1; }));
    pump([] { return false; }, 450ms); // past the double-click time
    pointer.click(1);
    ASSERT_TRUE(pump([&] { return performedValues(handler, Id::Bypass).size() == 2; }));
    EXPECT_EQ(performedValues(handler, Id::Bypass), (std::vector{0.0, 1.0}));

    // A right click over Output asks the host's menu for Output, at the pointer.
    const int menuX = px(389 + 45);
    const int menuY = px(200 + 45);
    pointer.moveTo(child, menuX, menuY);
    pointer.click(3);
    ASSERT_TRUE(pump([&] { return handler.menuPopups().size() == 1; }));
    const auto popup = handler.menuPopups()[0];
    EXPECT_EQ(popup.paramId, Id::Output);
    EXPECT_TRUE(popup.hasParamId);
    EXPECT_NEAR(popup.x, menuX, 1);
    EXPECT_NEAR(popup.y, menuY, 1);
    EXPECT_TRUE(handler.gestureFaults().empty()) << handler.gestureFaults()[0];
    EXPECT_TRUE(showsPicture(*editor->picture()));

    // The host automates Threshold to its top, on both sides, while audio that compresses
    // runs on a thread of its own: the knob follows, and the meter moves.
    const auto quiet = editor->shown();
    startProcessing(p, 48000.0, 512);
    auto buffers = p.makeBuffers(512);
    buffers->fillInputs(0.9);
    auto automation = vst3host::ParameterChanges::create();
    automation->add(Id::Threshold, 1.0);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread audio([&] {
        for (bool first = true; !stop.load(std::memory_order_relaxed); first = false) {
            if (p.process(*buffers, 512, first ? automation.get() : nullptr) != kResultOk)
                failures.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::sleep_for(5ms);
        }
    });
    ASSERT_EQ(controller->setParamNormalized(Id::Threshold, 1.0), kResultOk);
    const auto automated = editor->picture();
    const bool followed = pump([&] {
        const Image shown = editor->shown();
        return differences(shown, *automated, kThresholdKnob) == 0 &&
               differences(shown, quiet, kMeterWindow) > 0;
    });
    stop.store(true, std::memory_order_relaxed);
    audio.join();
    EXPECT_TRUE(followed) << "knob " << differences(editor->shown(), *automated, kThresholdKnob)
                          << " pixels off, meter "
                          << differences(editor->shown(), quiet, kMeterWindow) << " pixels moved";
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(performedValues(handler, Id::Threshold).size(), 3u) << "automation is not echoed";
    EXPECT_EQ(vst3host::x11::errorCount(), 0) << vst3host::x11::lastError();
}

#endif // TOVRANE_X11_TESTS
