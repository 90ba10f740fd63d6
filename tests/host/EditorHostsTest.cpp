// The built bundle's editor under every Linux host's habits: each profile opens it with that
// host's calls in that host's order, into a parent window as that host makes it, and with
// its frame and run loop; a user drags a knob; the host closes it its own way. What the user
// sees and what is left behind are the same for every host.
#ifdef TOVRANE_X11_TESTS

#include "DisplayCounter.h"
#include "EditorHost.h"

#include "vst3host/x11/EditorHostSession.h"

#include <malloc.h>

#include <filesystem>
#include <stdexcept>

using namespace tovrane_test;
using namespace std::chrono_literals;
using vst3host::ComponentHandler;
using vst3host::EditorHostProfile;
using vst3host::editorHostProfiles;
using vst3host::x11::EditorHostSession;
using vst3host::x11::Pointer;

namespace {

// The screen's own scale in these tests: hosts without a content scale draw at it, hosts
// with one at theirs alone.
constexpr const char* kScreenResources = "Xft.dpi:\t144\n";
constexpr float kScreenScale = 1.5f;

float expectedScale(const EditorHostProfile& p)
{
    return p.contentScale > 0.f ? p.contentScale : kScreenScale;
}

int openDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// What an editor session may leave behind.
struct Traces {
    int windows = 0;
    int clients = 0;
    int descriptors = 0;
    std::size_t registrations = 0;
    bool operator==(const Traces&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Traces& t)
{
    return out << t.windows << " windows, " << t.clients << " X clients, " << t.descriptors
               << " descriptors, " << t.registrations << " run-loop registrations";
}

} // namespace

namespace vst3host {
// Profiles print as their names in test reports.
void PrintTo(const EditorHostProfile& profile, std::ostream* out)
{
    *out << profile.name;
}
} // namespace vst3host

namespace {

class EditorHosts : public vst3host::x11::LargeXvfbTest,
                    public ::testing::WithParamInterface<EditorHostProfile> {
protected:
    void SetUp() override
    {
        LargeXvfbTest::SetUp();
        if (IsSkipped())
            return;
        connection->setResources(kScreenResources);
    }
    void TearDown() override
    {
        if (!connection)
            return;
        // A test that stops mid-drag leaves no button down for the next.
        Pointer(*connection).release(1);
        connection->setResources("");
    }

    Traces traces() const
    {
        return {connection->windowCount(), connection->clientCount(), openDescriptors(),
                loop->eventHandlerCount() + loop->timerCount()};
    }

    // Waits until the window shows the headless picture at the editor's size.
    ::testing::AssertionResult showsTheEditor(EditorHostSession& s, float scale)
    {
        const auto picture = vst3host::editorPicture(s.plugin()->controller(), 0.f, scale);
        if (!picture)
            return ::testing::AssertionFailure() << "no picture";
        const int w = static_cast<int>(978 * scale);
        const int h = static_cast<int>(397 * scale);
        if (picture->width != w || picture->height != h)
            return ::testing::AssertionFailure()
                   << "a picture of " << picture->width << " x " << picture->height;
        int last = -1;
        if (pump([&] {
                return (last = differences(s.parent()->capture(Rect{0, 0, w, h}), *picture)) == 0;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << last << " pixels differ (window " << s.window().width << " x "
               << s.window().height << ", parent " << s.parent()->geometry().width << " x "
               << s.parent()->geometry().height << ")";
    }
};

TEST_P(EditorHosts, PaintedAtItsSizeUnderAUsersHandAndClosedWithoutATrace)
{
    const EditorHostProfile& profile = GetParam();
    const float scale = expectedScale(profile);
    const Traces before = traces();
    {
        EditorHostSession session(*connection, loop, profile, makePlugin());
        ASSERT_EQ(session.open(), kResultOk);
        EXPECT_EQ(session.violations(), std::vector<std::string>{});

        // Painted, at the size the editor asked for, and the host has it.
        ASSERT_TRUE(showsTheEditor(session, scale));
        const ViewRect size = session.view()->size();
        EXPECT_EQ(size, pixelRect(static_cast<int>(978 * scale), static_cast<int>(397 * scale)));
        for (const auto& r : session.frame()->resizeRequests())
            EXPECT_FALSE(r.insideResize);

        // A drag on the Mix knob reaches the host in one gesture.
        ComponentHandler& handler = session.plugin()->handler();
        Pointer pointer(*connection);
        const auto child = session.parent()->child();
        const int x = static_cast<int>((629 + 45) * 1.2 * scale);
        const int y = static_cast<int>((200 + 45) * 1.2 * scale);
        pointer.moveTo(child, x, y);
        pointer.press(1);
        ASSERT_TRUE(pump([&] { return !handler.edits().empty(); }));
        pointer.moveTo(child, x, y + 40);
        ASSERT_TRUE(pump([&] {
            const auto edits = handler.edits();
            return std::count_if(edits.begin(), edits.end(), [](const auto& r) {
                       return r.call == ComponentHandler::Call::PerformEdit;
                   }) > 0;
        }));
        pointer.release(1);
        ASSERT_TRUE(pump([&] {
            const auto edits = handler.edits();
            return !edits.empty() && edits.back().call == ComponentHandler::Call::EndEdit;
        }));
        const auto edits = handler.edits();
        EXPECT_EQ(std::count_if(edits.begin(), edits.end(),
                                [](const auto& r) {
                                    return r.call == ComponentHandler::Call::BeginEdit &&
                                           r.id == Id::Mix;
                                }),
                  1);
        EXPECT_EQ(handler.gestureFaults(), std::vector<std::string>{});

        // Hosts that close by hiding open again by showing.
        if (profile.hidesOnClose) {
            session.hide();
            pump([] { return false; }, 60ms);
            session.show();
            EXPECT_TRUE(showsTheEditor(session, scale)) << "shown again";
        }
        // A host that lets the user drag its frame keeps the user's size: the window fills it,
        // the editor draws from its top left at its own size.
        if (profile.userResizesFrame) {
            session.dragFrameTo(static_cast<int>(1100 * scale), static_cast<int>(500 * scale));
            EXPECT_TRUE(pump([&] {
                return session.window() ==
                       Rect{0, 0, static_cast<int>(1100 * scale), static_cast<int>(500 * scale)};
            }));
            EXPECT_TRUE(showsTheEditor(session, scale)) << "in a larger frame";
            EXPECT_EQ(session.view()->size(), size) << "the editor keeps its size";
        }
        session.close();
        EXPECT_EQ(session.violations(), std::vector<std::string>{});
    }
    EXPECT_TRUE(pump([&] { return traces() == before; }, 3s)) << traces() << "; before: " << before;
    EXPECT_EQ(vst3host::x11::errorCount(), 0) << vst3host::x11::lastError();
}

INSTANTIATE_TEST_SUITE_P(Profiles, EditorHosts, ::testing::ValuesIn(editorHostProfiles()),
                         [](const auto& info) { return info.param.name; });

// The profile of a host that closes with removed and keeps the plug-in.
const EditorHostProfile& removingHost()
{
    for (const auto& p : editorHostProfiles())
        if (p.closing == vst3host::EditorClosing::Removed)
            return p;
    throw std::logic_error("no profile closes with removed");
}

class EditorCycles : public EditorHosts {};

TEST_F(EditorCycles, NoXConnectionBeforeAttached)
{
    // Loading the module, scanning it, making an instance and everything a host asks a view
    // before attached (a picture of the editor too) talk to no X server.
    const int clients = connection->clientCount();
    ASSERT_GT(clients, 0);
    const int opened = displaysOpened();
    auto plugin = makePlugin();
    ASSERT_NE(plugin, nullptr);
    auto view = View::create(*plugin);
    ASSERT_NE(view, nullptr);
    auto frame = PlugFrame::create(loop);
    view->setFrame(frame.get());
    view->isPlatformTypeSupported();
    view->canResize();
    EXPECT_EQ(view->size(), pixelRect(815, 331));
    ViewRect zero{};
    view->checkSizeConstraint(zero);
    view->setContentScaleFactor(1.f);
    view->onSize(pixelRect(815, 331));
    EXPECT_TRUE(vst3host::editorPicture(plugin->controller(), 0.f, 1.f));
    pump([] { return false; }, 50ms);
    EXPECT_EQ(displaysOpened(), opened);
    EXPECT_EQ(connection->clientCount(), clients);

    // The editor's window is the first, and the only one.
    ParentWindow parent(*connection, 815, 331);
    ASSERT_EQ(view->attached(parent.id()), kResultOk);
    EXPECT_EQ(displaysOpened(), opened + 1);
    EXPECT_EQ(connection->clientCount(), clients + 1);
    view->removed();
    EXPECT_TRUE(pump([&] { return connection->clientCount() == clients; }));
}

TEST_F(EditorCycles, TwoInstancesThenTwoHundredOpeningsLeaveNothingBehind)
{
    const auto& profile = removingHost();
    const float scale = expectedScale(profile);
    const Traces before = traces();
    {
        EditorHostSession first(*connection, loop, profile, makePlugin());
        EditorHostSession second(*connection, loop, profile, makePlugin());
        ASSERT_EQ(first.open(), kResultOk);
        ASSERT_EQ(second.open(), kResultOk);
        second.parent()->move(0, 600);
        ASSERT_EQ(second.plugin()->controller()->setParamNormalized(Id::Mix, 0.25), kResultOk);
        EXPECT_TRUE(showsTheEditor(first, scale));
        EXPECT_TRUE(showsTheEditor(second, scale));
    }
    ASSERT_TRUE(pump([&] { return traces() == before; }, 3s)) << traces() << "; before: " << before;

    // One instance, opened and closed again and again, hidden and shown in between.
    std::unique_ptr<Plugin> plugin = makePlugin();
    const auto cycle = [&](int i) {
        EditorHostSession session(*connection, loop, profile, std::move(plugin));
        EXPECT_EQ(session.open(), kResultOk);
        EXPECT_TRUE(pump([&] { return session.window().width == static_cast<int>(978 * scale); }));
        if (i % 2 == 1) {
            session.hide();
            pump([] { return false; }, 20ms);
            session.show();
        }
        pump([] { return false; }, 20ms);
        session.close();
        plugin = session.takePlugin();
    };
    for (int i = 0; i < 4; ++i) // caches of fonts and scaled frames fill once
        cycle(i);
    const Traces warm = traces();
    const std::size_t heap = mallinfo2().uordblks;
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        cycle(i);
        ASSERT_FALSE(HasFailure());
    }
    EXPECT_TRUE(pump([&] { return traces() == warm; }, 3s)) << traces() << "; before: " << warm;
    const std::size_t grown = mallinfo2().uordblks - std::min(heap, mallinfo2().uordblks);
    EXPECT_LT(grown, std::size_t(256) << 10) << "bytes of heap kept after 200 openings";
    EXPECT_EQ(loop->faults().refusedCalls + loop->faults().closedDescriptors, 0);
    EXPECT_EQ(vst3host::x11::errorCount(), 0) << vst3host::x11::lastError();
}

} // namespace

#endif // TOVRANE_X11_TESTS
