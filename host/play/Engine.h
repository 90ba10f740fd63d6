// The JACK client that plays through the plug-in: two inputs, two sidechain inputs and two
// outputs, the plug-in's process called on JACK's process thread with JACK's buffers (or the
// file's samples), edits handed over through an EditQueue. The process callback allocates
// nothing, takes no lock and makes no system call.
//
// A new period size or sample rate from the server is taken up on the main thread (service):
// the audio thread is told to output silence and keep its hands off the plug-in, the main
// thread waits until it has let go, sets the plug-in up again and lets it play on. Both
// sides meet only in atomics.
#pragma once

#include "EditQueue.h"
#include "Track.h"

#include "vst3host/Plugin.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct _jack_client;
struct _jack_port;

namespace tovrane_play {

struct EngineOptions {
    std::string clientName = "tovrane-play";
    std::optional<std::string> serverName; // JACK's default (JACK_DEFAULT_SERVER) when unset
    // Outputs to the system's playback ports and, without a main file, the inputs from its
    // capture ports.
    bool connect = true;
    // Play the file once, then the plug-in's latency, and finish.
    bool once = false;
    // Called on JACK's process thread when it starts; tests count its allocations there.
    std::function<void()> threadInit;
};

class Engine {
public:
    enum class Status { Running, Finished, ServerGone };

    // Opens the client and registers the ports. Throws RenderError when no server answers.
    // The plug-in must have a stereo main input, a stereo sidechain input (activated here)
    // and a stereo output.
    Engine(vst3host::Plugin& plugin, EngineOptions options);
    // Deactivates and closes the client: its ports go with it.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    std::string clientName() const;
    _jack_client* client() const { return client_; }
    int sampleRate() const { return rate_; }
    std::uint32_t periodSize() const { return period_; }
    std::uint32_t latency() const { return latency_.load(std::memory_order_relaxed); }

    // The files to play; before start.
    void setRecordings(std::optional<Recording> main, std::optional<Recording> key);
    // Sets the plug-in up for the server's rate and period, hands it the settings in a
    // parameter flush, activates the client and makes the default connections. Throws
    // RenderError.
    void start(const std::vector<std::pair<Steinberg::Vst::ParamID, double>>& settings);
    // Main thread, regularly: takes up a new period size or rate.
    void service();
    Status status() const;
    // Stops the process callbacks (the client stays open).
    void stop();

    EditQueue& edits() { return *edits_; }
    int xruns() const { return xruns_.load(std::memory_order_relaxed); }
    // How often the plug-in has been set up again for the server.
    int restarts() const { return restarts_; }
    // Lines to show the user: files converted, set-ups taken up.
    std::vector<std::string> takeNotes() { return std::exchange(notes_, {}); }

private:
    enum Mode : int { Silent, Playing };

    static int onProcess(std::uint32_t frames, void* self);
    static int onBufferSize(std::uint32_t frames, void* self);
    static int onSampleRate(std::uint32_t rate, void* self);
    static int onXrun(void* self);
    static void onLatency(int mode, void* self);
    static void onShutdown(int code, const char* reason, void* self);
    static void onThreadInit(void* self);

    int process(std::uint32_t frames);
    void silence(std::uint32_t frames);
    // Main thread: stops the audio thread's use of the plug-in and waits until it has let go.
    void hold();
    // Main thread, while held: the plug-in and the track for this rate and period.
    void setUp(int rate, std::uint32_t period);
    void connectDefaults();

    vst3host::Plugin& plugin_;
    EngineOptions options_;
    _jack_client* client_ = nullptr;
    _jack_port* in_[2] = {};
    _jack_port* sidechain_[2] = {};
    _jack_port* out_[2] = {};
    bool active_ = false;

    std::optional<Recording> mainFile_;
    std::optional<Recording> keyFile_;
    Track track_;
    TrackCursor cursor_;
    std::vector<float> scratch_[4]; // the file's main and key channels for one period

    std::unique_ptr<EditQueue> edits_;
    vst3host::Ptr<FixedParameterChanges> changes_;

    int rate_ = 0;
    std::uint32_t period_ = 0;
    int restarts_ = 0;
    std::vector<std::string> notes_;

    std::atomic<int> mode_{Silent};
    std::atomic<bool> busy_{false};
    std::atomic<std::uint32_t> maxFrames_{0};
    std::atomic<std::uint32_t> latency_{0};
    std::atomic<bool> setupWanted_{false};
    std::atomic<int> serverRate_{0};
    std::atomic<int> playingRate_{0};
    std::atomic<std::uint32_t> serverPeriod_{0};
    std::atomic<bool> finished_{false};
    std::atomic<bool> serverGone_{false};
    std::atomic<int> xruns_{0};
};

} // namespace tovrane_play
