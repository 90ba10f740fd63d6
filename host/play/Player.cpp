/*
 * Runs one session from loading the plug-in to saving its state. play applies the settings, reads
 * the audio files, creates the engine and the editor, and then stays in the run loop until a
 * callback sets the exit status. Signals arrive through a descriptor and the engine is watched by
 * a timer, so both are handled on the thread that runs the loop. Edits from the editor reach the
 * engine's queue through EditForwarder. The order of set-up and of shutdown matters, since engine,
 * editor and handlers all refer to objects created before them.
 */
#include "Player.h"

#include "EditorWindow.h"
#include "Engine.h"
#include "LoopHandlers.h"
#include "PendingFile.h"
#include "RenderError.h"
#include "Track.h"
#include "tovrane_settings/Parameters.h"
#include "tovrane_settings/Settings.h"

#include "vst3host/Error.h"
#include "vst3host/Module.h"
#include "vst3host/Plugin.h"
#include "vst3host/RunLoop.h"

#include <csignal>
#include <cstdio>

#include <sys/signalfd.h>
#include <unistd.h>

namespace tovrane_play {

using namespace Steinberg;
using namespace Steinberg::Vst;
using tovrane_render::RenderError;
using tovrane_render::shown;

namespace {

constexpr const char* kHostName = "tovrane-play";

// The player's component handler: the editor's edits go to the audio thread.
class EditForwarder : public vst3host::Object<IComponentHandler> {
public:
    explicit EditForwarder(Engine& engine) : engine_(engine) {}
    // The start and end of a gesture carry no value, so there is nothing to queue for the audio
    // thread.
    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override
    {
        // A push that the queue turns down is reported to the caller as an invalid argument.
        return engine_.edits().push(id, value) ? kResultOk : kInvalidArgument;
    }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }

private:
    // Not owned: the engine has to outlive every call the controller makes to this handler.
    Engine& engine_;
};

// SIGINT, SIGTERM and SIGHUP as readable events of a descriptor, for the run loop. A signal
// that was ignored when the player started (nohup) stays ignored.
class Signals {
public:
    Signals()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction current {};
            // With a null new action sigaction only reads the current one. A signal left out of
            // the set is neither blocked nor delivered through the descriptor.
            if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
                sigaddset(&set, sig);
        }
        // Blocked before any other thread starts, so every thread inherits it.
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        // Non-blocking, so that take() returns 0 at once when nothing is waiting.
        fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    ~Signals()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int fd() const { return fd_; }
    // The signal that arrived, or 0.
    int take()
    {
        // Each read takes one whole record, thus one signal; a second one that is pending keeps
        // the descriptor readable for the next turn of the loop.
        signalfd_siginfo info{};
        if (::read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            return 0;
        return static_cast<int>(info.ssi_signo);
    }

private:
    int fd_ = -1;
};

void say(const Options& o, const std::string& line)
{
    if (!o.quiet)
        std::fprintf(stderr, "tovrane-play: %s\n", line.c_str());
}

} // namespace

int play(const Options& o)
{
    // Has to come before the module, the editor and the JACK client, which may start threads: a
    // thread created earlier would not inherit the blocked signals.
    Signals signals;

    std::shared_ptr<vst3host::Module> module;
    std::unique_ptr<vst3host::Plugin> plugin;
    try {
        module = vst3host::Module::load(o.settings.plugin);
        vst3host::PluginOptions options;
        options.host = vst3host::HostApplication::create(kHostName);
        plugin = vst3host::Plugin::create(module, options);
    } catch (const vst3host::Error& e) {
        throw RenderError("cannot load the plug-in (" + shown(std::string_view(e.what())) +
                          "); name the bundle with --plugin PATH");
    }

    // The settings, as tovrane-render applies them: the state, then each value in order.
    const auto parameters = tovrane_settings::describeParameters(*plugin);
    const auto resolved = tovrane_settings::resolveSettings(o.settings, plugin->classInfo(),
                                                            parameters, o.sidechain.has_value());
    // Kept in normalized form because the same list is used twice: for the plug-in just below, and
    // for the parameter flush in Engine::start.
    std::vector<std::pair<ParamID, double>> settings;
    for (const auto& s : resolved.settings)
        settings.emplace_back(s.id, s.normalized);
    if (resolved.state && plugin->setState(*resolved.state) != kResultOk)
        throw RenderError("the plug-in refuses the stored state of " + resolved.stateSource);
    // When an ID occurs twice, the later value stays.
    for (const auto& [id, value] : settings)
        plugin->setParamNormalized(id, value);
    // The results of the outputTarget calls are dropped. Made here, an error they throw ends the
    // run before any audio is read or the JACK client is opened.
    const auto& stateOut = o.settings.stateOut;
    const auto& savePreset = o.settings.savePreset;
    if (stateOut)
        tovrane_render::outputTarget(*stateOut);
    if (savePreset)
        tovrane_render::outputTarget(*savePreset);

    std::optional<Recording> file;
    std::optional<Recording> key;
    if (o.file)
        file = readRecording(*o.file);
    if (o.sidechain)
        key = readRecording(*o.sidechain);

    EngineOptions engineOptions;
    engineOptions.clientName = o.clientName;
    engineOptions.serverName = o.server;
    engineOptions.connect = o.connect;
    engineOptions.once = o.once;
    // Holds references to the plug-in. Being declared after it, the engine is destroyed first,
    // also when something below throws.
    Engine engine(*plugin, engineOptions);
    engine.setRecordings(std::move(file), std::move(key));
    auto forwarder = vst3host::make<EditForwarder>(engine);
    // Installed before the editor exists, so that its first edit already finds a handler.
    plugin->controller()->setComponentHandler(forwarder.get());

    auto loop = vst3host::RunLoop::create();
    std::unique_ptr<EditorWindow> editor;
    // Created before engine.start, so a window that cannot be opened ends the run before the
    // client is activated.
    if (o.editor)
        editor = std::make_unique<EditorWindow>(*plugin, loop);

    engine.start(settings);
    for (const auto& note : engine.takeNotes())
        say(o, note);
    // Filled after start, which sets the plug-in up for the server's rate and period. A latency of
    // 480 samples at 48000 Hz shows as 10.00 ms. A very long client name is cut at the buffer's
    // end.
    char about[256];
    std::snprintf(about, sizeof about,
                  "JACK client %s at %d Hz, periods of %u samples; the plug-in's latency is %u "
                  "samples (%.2f ms)",
                  engine.clientName().c_str(), engine.sampleRate(), engine.periodSize(),
                  engine.latency(), 1000.0 * engine.latency() / engine.sampleRate());
    say(o, about);
    say(o, o.file ? "playing " + shown(*o.file) + (o.once ? " once" : " in a loop")
                  : std::string("playing the inputs live"));

    // Negative means keep running; the exit statuses are all zero or more.
    int status = -1;
    auto signalled = vst3host::make<FdHandler>([&] {
        // SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143.
        if (const int sig = signals.take())
            status = kSignalled + sig;
    });
    if (signals.fd() >= 0)
        loop->registerEventHandler(signalled.get(), signals.fd());
    // The server's loss is looked at first, so it wins over a finished file or a closed window
    // seen in the same tick.
    auto watch = vst3host::make<TimerHandler>([&] {
        engine.service();
        for (const auto& note : engine.takeNotes())
            say(o, note);
        if (engine.status() == Engine::Status::ServerGone)
            status = kServerGone;
        else if (engine.status() == Engine::Status::Finished)
            status = kEnded;
        else if (editor && editor->closed())
            status = kEnded;
    });
    loop->registerTimer(watch.get(), 10);
    // The timer wakes the loop every 10 ms; the 500 ms only bound a single wait.
    while (status < 0)
        loop->runOnce(std::chrono::milliseconds(500));

    if (status == kServerGone)
        say(o, "the JACK server has gone away");
    // The process callbacks end first, then the window goes while the run loop it was given still
    // exists, and only then are the loop's handlers cleared. The state is read after that, with no
    // audio being processed.
    engine.stop();
    editor.reset();
    loop->clear();
    if (stateOut || savePreset) {
        // One state serves both outputs. A failure here is thrown, so the exit status becomes that
        // of an error in place of the one that ended the loop.
        tresult result = kResultOk;
        const auto state = plugin->getState(&result);
        if (result != kResultOk || state.empty())
            throw RenderError("the plug-in gave no state to save in " +
                              shown(stateOut ? *stateOut : *savePreset));
        if (stateOut) {
            tovrane_render::PendingFile out(*stateOut);
            out.write(state);
            out.commit();
            say(o, "state saved in " + shown(*stateOut));
        }
        if (savePreset) {
            // The component is the controller: 'Cont' carries the same bytes.
            const std::optional<std::vector<std::uint8_t>> controllerState =
                plugin->hasSeparateController() ? std::nullopt
                                                : std::optional<std::vector<std::uint8_t>>(state);
            tovrane_render::PendingFile out(*savePreset);
            out.write(
                tovrane_settings::presetFileBytes(state, controllerState, plugin->classInfo(),
                                                  tovrane_settings::savedPresetName(o.settings)));
            out.commit();
            say(o, "preset saved in " + shown(*savePreset));
        }
    }
    say(o, std::to_string(engine.xruns()) + (engine.xruns() == 1 ? " xrun" : " xruns"));
    // The forwarder and the engine are destroyed before the plug-in, so the controller has to let
    // go of the handler here.
    plugin->controller()->setComponentHandler(nullptr);
    return status;
}

} // namespace tovrane_play
