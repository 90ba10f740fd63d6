// The editor in a real X11 window on a private Xvfb server: the time from attached to the
// first complete frame and the CPU of an open, idle editor (the built bundle, opened as a
// host opens it), and the redraw ticks of the window (the framework's X11 window driven
// directly, so each tick is timed alone).

#include "EditorHarness.h"
#include "Scales.h"
#include "X11Window.h"

#include "vst3host/vst3host.h"
#include "vst3host/x11/Window.h"
#include "vst3host/x11/Xvfb.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vst3host::x11::Connection;
using vst3host::x11::ParentWindow;

// One server for the whole program, large enough for the editor at 2.4 x 2 in width.
vst3host::x11::XvfbServer& Server()
{
    static std::shared_ptr<vst3host::x11::XvfbServer> server = [] {
        vst3host::x11::XvfbOptions options;
        options.width = 4096;
        options.height = 2048;
        return vst3host::x11::XvfbServer::shared(options);
    }();
    return *server;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The bundle, loaded once.
std::shared_ptr<vst3host::Module> Bundle()
{
    static auto module = vst3host::Module::load(TOVRANE_BUNDLE);
    return module;
}

// A plug-in instance with its editor view, parent window and frame.
struct HostedView {
    explicit HostedView(Connection& connection, vst3host::Ptr<vst3host::RunLoop> loop)
        : plugin(vst3host::Plugin::create(Bundle())),
          frame(vst3host::PlugFrame::create(std::move(loop))), parent(connection, 978, 397)
    {
        parent.attach(*frame);
    }
    ~HostedView() { parent.detach(); }

    bool Open()
    {
        view = vst3host::View::create(*plugin);
        view->setFrame(frame.get());
        return view->attached(parent.id()) == Steinberg::kResultOk;
    }

    std::unique_ptr<vst3host::Plugin> plugin;
    vst3host::Ptr<vst3host::PlugFrame> frame;
    ParentWindow parent;
    std::unique_ptr<vst3host::View> view;
};

// From attached until the window shows the whole first frame: the picture's middle pixel,
// which lands with the frame's one image transfer.
void BM_AttachedToFirstFrame(benchmark::State& state)
{
    Connection connection(Server().displayName());
    auto loop = vst3host::RunLoop::create();
    HostedView host(connection, loop);
    const auto picture = vst3host::editorPicture(host.plugin->controller(), 1.2f, 1.f);
    if (!picture) {
        state.SkipWithError("the bundle draws no picture");
        return;
    }
    const std::uint8_t* middle = picture->pixel(picture->width / 2, picture->height / 2);
    const vst3host::x11::Rgba expected{middle[0], middle[1], middle[2], 255};
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!host.Open()) {
            state.SkipWithError("attached refused");
            return;
        }
        const bool shown = vst3host::x11::pumpUntil(
            *loop, connection,
            [&] {
                const auto pixel =
                    host.parent.capture({picture->width / 2, picture->height / 2, 1, 1});
                return !pixel.pixels.empty() && pixel.pixels[0] == expected;
            },
            5s);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!shown) {
            state.SkipWithError("the first frame never came");
            return;
        }
        host.view.reset();
        connection.sync();
    }
}
BENCHMARK(BM_AttachedToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The process's CPU while the editor is open and nothing changes, against the same loop with
// only an empty timer at the editor's rate and an empty handler on a socket (what a host's loop
// costs for waking 60 times a second and watching a descriptor): the editor's own share of a
// core is the difference. range(0) seconds each; range(1)
// how the loop calls the editor's event handler (vst3host::DescriptorCalls: 0 when readable,
// 2 on every pass as REAPER does, 3 while readable or writable, up to 50 calls a pass, as
// Carla does).
void BM_IdleEditorShare(benchmark::State& state)
{
    // A host's loop watching a descriptor and waking at the editor's rate, with nothing to do:
    // what the host pays for the editor's registrations whatever the editor does.
    class Empty : public vst3host::Object<Steinberg::Linux::ITimerHandler,
                                          Steinberg::Linux::IEventHandler> {
    public:
        void PLUGIN_API onTimer() override {}
        void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor) override {}
    };
    vst3host::RunLoopOptions options;
    options.descriptorCalls = static_cast<vst3host::DescriptorCalls>(state.range(1));
    options.callsPerPass = 50;
    options.timeCallbacks = true;
    const auto seconds = std::chrono::seconds(state.range(0));
    // The process's share of a core over the run, and the share spent inside the callbacks.
    struct Shares {
        double process = 0.0;
        double callbacks = 0.0;
    };
    const auto measure = [&](vst3host::RunLoop& loop) {
        const double cpu0 = CpuSeconds();
        const auto inCallbacks0 = loop.callbackTime();
        const auto start = Clock::now();
        loop.runFor(seconds);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        return Shares{
            100.0 * (CpuSeconds() - cpu0) / wall,
            100.0 * std::chrono::duration<double>(loop.callbackTime() - inCallbacks0).count() /
                wall};
    };
    Shares empty;
    Shares editor;
    for (auto _ : state) {
        {
            auto loop = vst3host::RunLoop::create(options);
            auto empty_ = vst3host::make<Empty>();
            int sockets[2] = {-1, -1};
            ::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets);
            loop->registerTimer(empty_.get(), 16);
            loop->registerEventHandler(empty_.get(), sockets[0]);
            empty = measure(*loop);
            loop->clear();
            ::close(sockets[0]);
            ::close(sockets[1]);
        }
        Connection connection(Server().displayName());
        auto loop = vst3host::RunLoop::create(options);
        HostedView host(connection, loop);
        if (!host.Open()) {
            state.SkipWithError("attached refused");
            return;
        }
        vst3host::x11::pumpFor(*loop, connection, 500ms);
        editor = measure(*loop);
        state.SetIterationTime(2.0 * static_cast<double>(state.range(0)));
    }
    state.counters["empty_timer_percent"] = empty.process;
    state.counters["idle_editor_percent"] = editor.process;
    state.counters["editor_share_percent"] = editor.process - empty.process;
    // The editor's own work timed inside its callbacks, less the same for empty handlers (the
    // call and the clock reads): free of the noise of the difference above.
    state.counters["editor_callbacks_percent"] = editor.callbacks - empty.callbacks;
    state.counters["empty_callbacks_percent"] = empty.callbacks;
}
BENCHMARK(BM_IdleEditorShare)
    ->Args({10, static_cast<int>(vst3host::DescriptorCalls::WhenReadable)})
    ->Args({10, static_cast<int>(vst3host::DescriptorCalls::EveryPass)})
    ->Args({10, static_cast<int>(vst3host::DescriptorCalls::ReadableOrWritable)})
    ->ArgNames({"seconds", "handler_calls"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The framework's window on the host library's run loop, drawing the test artwork.
struct Window {
    explicit Window(const benchmark::State& state) : connection(Server().displayName())
    {
        const float drawScale = static_cast<float>(state.range(0)) / 10.f;
        const float screenScale = static_cast<float>(state.range(1));
        graphics = edtest::OpenEditor(
            delegate, nullptr, [this] { return now; }, screenScale);
        graphics->Resize(815, 331, drawScale, false);
        Display* d = connection.get();
        parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 4096, 2048, 0, 0, 0);
        XMapWindow(d, parent);
        XSync(d, False);
        window = iplug::igraphics::X11Window::Open(*graphics, parent, loop.get(),
                                                   Server().displayName().c_str());
        vst3host::x11::pumpFor(*loop, connection, 100ms);
    }
    ~Window()
    {
        window.reset();
        XDestroyWindow(connection.get(), parent);
        XSync(connection.get(), False);
    }
    // One redraw tick of the window; the server's work on it is waited for outside.
    void Tick(benchmark::State& state)
    {
        now += 16.0;
        const auto start = Clock::now();
        window->OnTimer();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        XSync(window->GetDisplay(), False);
    }

    Connection connection;
    vst3host::Ptr<vst3host::RunLoop> loop = vst3host::RunLoop::create();
    edtest::FakeDelegate delegate;
    std::unique_ptr<iplug::igraphics::IGraphics> graphics;
    unsigned long parent = 0;
    std::unique_ptr<iplug::igraphics::X11Window> window;
    double now = 0.0;
};

void Scales(benchmark::internal::Benchmark* b)
{
    EditorScales(b);
    b->UseManualTime();
}

void BM_WindowMeterTick(benchmark::State& state)
{
    Window w(state);
    double gain = 0.3;
    for (auto _ : state) {
        gain = gain == 0.3 ? 0.7 : 0.3;
        w.delegate.Publish(kMeter, gain);
        w.Tick(state);
    }
}
BENCHMARK(BM_WindowMeterTick)->Apply(Scales);

void BM_WindowFullRedraw(benchmark::State& state)
{
    Window w(state);
    for (auto _ : state) {
        w.graphics->SetAllDirty();
        w.Tick(state);
    }
}
BENCHMARK(BM_WindowFullRedraw)->Apply(Scales);

void BM_WindowIdleTick(benchmark::State& state)
{
    Window w(state);
    for (auto _ : state)
        w.Tick(state);
}
BENCHMARK(BM_WindowIdleTick)->Apply(Scales);

} // namespace
