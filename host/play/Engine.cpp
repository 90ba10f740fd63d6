/*
 * Runs the plug-in as a JACK client, with the audio callback and the main thread coordinated
 * through atomics. The constructor checks buses, opens the client and registers ports and
 * callbacks; start() sets the plug-in up and activates the client. Server changes are only noted
 * by their callbacks, and service(), called repeatedly, applies them after hold() has kept the
 * audio thread out of the plug-in. Recordings must be given before start(), since setUp() reads
 * them only when it builds the track for a new rate.
 */
#include "Engine.h"

#include "RenderError.h"

#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace tovrane_play {

using namespace Steinberg;
using namespace Steinberg::Vst;
using tovrane_render::RenderError;

namespace {

// libjack's own messages (a missing server, a refused connection) are replaced by ours.
void quiet(const char*) {}

const char* const kNoServer =
    "no JACK server is running: start one with `jackd -d alsa` (or `jackd -d dummy`) or run "
    "under PipeWire (pw-jack tovrane-play ...)";

// The flags are seen from the port's side: JackPortIsInput finds playback ports, JackPortIsOutput
// finds capture ports. JACK returns null when nothing matches, which gives an empty list here.
std::vector<std::string> physicalPorts(jack_client_t* client, unsigned long flags)
{
    std::vector<std::string> names;
    if (const char** ports =
            jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | flags)) {
        for (const char** p = ports; *p; ++p)
            names.emplace_back(*p);
        jack_free(ports);
    }
    return names;
}

} // namespace

Engine::Engine(vst3host::Plugin& plugin, EngineOptions options)
    : plugin_(plugin), options_(std::move(options))
{
    const auto in = plugin_.buses(kAudio, kInput);
    const auto out = plugin_.buses(kAudio, kOutput);
    // The size tests come first so that the indexing after them stays in range. Input bus 0 is the
    // main signal and bus 1 the sidechain.
    if (in.size() < 2 || in[0].channelCount != 2 || in[1].channelCount != 2 || out.empty() ||
        out[0].channelCount != 2)
        throw RenderError("the plug-in offers no stereo input, sidechain and output buses");
    if (!plugin_.canProcess(vst3host::SampleSize::Float32))
        throw RenderError("the plug-in cannot process 32-bit samples");
    if (plugin_.activateBus(kInput, 1, true) != kResultOk)
        throw RenderError("the plug-in refuses to activate its sidechain bus");

    // Slots and queues are made from the same list, so a drain cannot run out of queues: 40
    // parameters give 40 of each, and a repeated id shares one queue.
    std::vector<ParamID> ids;
    for (const auto& p : plugin_.parameters())
        ids.push_back(p.id);
    edits_ = std::make_unique<EditQueue>(ids);
    changes_ = vst3host::make<FixedParameterChanges>(ids.size());

    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    // JackServerName makes jack_client_open read one more argument, so the flag and the extra name
    // must be given together or not at all.
    const auto openOptions = static_cast<jack_options_t>(
        JackNoStartServer | (options_.serverName ? JackServerName : JackNullOption));
    client_ = options_.serverName
                  ? jack_client_open(options_.clientName.c_str(), openOptions, &status,
                                     options_.serverName->c_str())
                  : jack_client_open(options_.clientName.c_str(), openOptions, &status);
    if (!client_) {
        // The status is a set of bits, of which several can be set at once, so the specific causes
        // are tested before the general message.
        if (status & JackInvalidOption)
            throw RenderError("the JACK client name " + options_.clientName + " is not valid");
        if (status & (JackServerFailed | JackServerError))
            throw RenderError(kNoServer);
        throw RenderError("the JACK server refuses the client (status " +
                          std::to_string(static_cast<int>(status)) + ")");
    }

    // The two arrays run in parallel, and the index also decides the direction: 0 to 3 are inputs,
    // 4 and 5 outputs.
    const char* names[6] = {"in_L", "in_R", "sidechain_L", "sidechain_R", "out_L", "out_R"};
    _jack_port** ports[6] = {&in_[0], &in_[1], &sidechain_[0], &sidechain_[1], &out_[0], &out_[1]};
    for (int i = 0; i < 6; ++i) {
        *ports[i] = jack_port_register(client_, names[i], JACK_DEFAULT_AUDIO_TYPE,
                                       i < 4 ? JackPortIsInput : JackPortIsOutput, 0);
        // The destructor does not run when the constructor throws, so the client is closed here,
        // which also removes the ports already registered.
        if (!*ports[i]) {
            jack_client_close(client_);
            throw RenderError(std::string("cannot register the JACK port ") + names[i]);
        }
    }
    // JACK takes callbacks only while the client is inactive, so all of them are set before
    // start() activates it.
    jack_set_process_callback(client_, onProcess, this);
    jack_set_buffer_size_callback(client_, onBufferSize, this);
    jack_set_sample_rate_callback(client_, onSampleRate, this);
    jack_set_xrun_callback(client_, onXrun, this);
    jack_set_latency_callback(
        client_, [](jack_latency_callback_mode_t mode, void* self) { onLatency(mode, self); },
        this);
    jack_on_info_shutdown(
        client_,
        [](jack_status_t code, const char* reason, void* self) {
            onShutdown(static_cast<int>(code), reason, self);
        },
        this);
    jack_set_thread_init_callback(client_, onThreadInit, this);
}

Engine::~Engine()
{
    // Callbacks use this object's members, so the client is stopped before it is closed and the
    // members go away.
    stop();
    jack_client_close(client_);
}

std::string Engine::clientName() const
{
    // The server may alter a name that is already taken, so the client is asked instead of the
    // options.
    return jack_get_client_name(client_);
}

void Engine::setRecordings(std::optional<Recording> main, std::optional<Recording> key)
{
    mainFile_ = std::move(main);
    keyFile_ = std::move(key);
}

void Engine::start(const std::vector<std::pair<ParamID, double>>& settings)
{
    setUp(static_cast<int>(jack_get_sample_rate(client_)), jack_get_buffer_size(client_));
    // The settings reach the processor before the first audio, as a host flushes them.
    auto flush = vst3host::ParameterChanges::create();
    for (const auto& [id, value] : settings)
        flush->add(id, value);
    if (!flush->empty() && plugin_.flush(flush.get()) != kResultOk)
        throw RenderError("the plug-in refuses the parameter changes");
    // Playing is set before activation so that the first cycle already runs the plug-in. If
    // activation fails, active_ stays false and stop() skips the deactivation.
    mode_.store(Playing);
    if (jack_activate(client_) != 0)
        throw RenderError("the JACK server does not let the client run");
    active_ = true;
    // JACK connects only ports of active clients, so this has to follow jack_activate.
    if (options_.connect)
        connectDefaults();
}

void Engine::connectDefaults()
{
    const auto playback = physicalPorts(client_, JackPortIsInput);
    // The index is capped at the last port: with one playback port both channels go to port 0,
    // with eight they go to ports 0 and 1.
    for (int c = 0; c < 2 && !playback.empty(); ++c)
        jack_connect(client_, jack_port_name(out_[c]),
                     playback[std::min<std::size_t>(c, playback.size() - 1)].c_str());
    // A main recording replaces the input ports in process(), so capture would not be heard.
    if (track_.hasMain())
        return;
    // One capture port (a microphone) feeds both inputs.
    const auto capture = physicalPorts(client_, JackPortIsOutput);
    for (int c = 0; c < 2 && !capture.empty(); ++c)
        jack_connect(client_, capture[std::min<std::size_t>(c, capture.size() - 1)].c_str(),
                     jack_port_name(in_[c]));
}

// The audio thread must be out of the plug-in: this runs before activation or after hold(). A
// refusal throws before the new rate and period are recorded.
void Engine::setUp(int rate, std::uint32_t period)
{
    // VST 3 accepts a new setup only while the component is inactive, and processing has to end
    // before deactivation. Starting again goes in the reverse order.
    if (plugin_.processing())
        plugin_.setProcessing(false);
    if (plugin_.active())
        plugin_.setActive(false);
    if (plugin_.setupProcessing(rate, static_cast<int32>(period), vst3host::SampleSize::Float32) !=
        kResultOk)
        throw RenderError("the plug-in refuses to process at " + std::to_string(rate) +
                          " Hz in periods of " + std::to_string(period));
    if (plugin_.setActive(true) != kResultOk)
        throw RenderError("the plug-in refuses to activate");
    if (plugin_.setProcessing(true) != kResultOk)
        throw RenderError("the plug-in refuses to start processing");
    // The track depends on the rate alone. Going from 256 to 512 frames at 48000 Hz keeps the
    // cursor and so the playing position; going to 44100 Hz builds a new track and cursor.
    if (rate != rate_) {
        track_ = makeTrack(mainFile_, keyFile_, rate, notes_);
        cursor_ = TrackCursor(&track_, !options_.once);
    }
    // Sized here so that process() can read a whole period from the recordings without allocating.
    for (auto& s : scratch_)
        s.assign(period, 0.f);
    rate_ = rate;
    period_ = period;
    maxFrames_.store(period);
    playingRate_.store(rate);
    // Zero means that no callback has reported a value yet. A value already reported is kept,
    // because it may be newer than the one being set up.
    if (serverRate_.load() == 0)
        serverRate_.store(rate);
    if (serverPeriod_.load() == 0)
        serverPeriod_.store(period);
    latency_.store(plugin_.latency());
}

void Engine::hold()
{
    // The store must come before the first look at busy_, both in the default sequentially
    // consistent order. With weaker ordering, each thread could miss the other's store and both
    // would use the plug-in.
    mode_.store(Silent);
    // A cycle takes a period at most; a process thread that vanished mid-cycle (the server
    // killed) is not waited for long.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (busy_.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void Engine::service()
{
    // The request is cleared before the values are read, so a change that arrives during the setup
    // raises it again for the next call.
    if (!setupWanted_.exchange(false))
        return;
    const int rate = serverRate_.load();
    const std::uint32_t period = serverPeriod_.load();
    // Equal values are not enough to skip. If the period goes from 256 to 512 and back before this
    // runs, onBufferSize has left the mode Silent, and only the setup below returns it to Playing.
    if (rate == rate_ && period == period_ && mode_.load() == Playing)
        return;
    hold();
    setUp(rate, period);
    ++restarts_;
    notes_.push_back("the server now runs at " + std::to_string(rate) + " Hz in periods of " +
                     std::to_string(period) + "; the plug-in is set up again");
    mode_.store(Playing);
    // The plug-in's latency may have changed with the setup; this makes the server ask onLatency
    // again.
    if (active_)
        jack_recompute_total_latencies(client_);
}

Engine::Status Engine::status() const
{
    // A lost server takes precedence over a finished recording.
    if (serverGone_.load())
        return Status::ServerGone;
    if (finished_.load())
        return Status::Finished;
    return Status::Running;
}

void Engine::stop()
{
    // Clearing active_ afterwards keeps the destructor's call from deactivating a second time.
    // hold() leaves the mode Silent.
    if (active_ && !serverGone_.load())
        jack_deactivate(client_);
    active_ = false;
    hold();
}

// JACK does not clear output buffers, so a cycle without the plug-in has to write its own zeros.
void Engine::silence(std::uint32_t frames)
{
    for (auto* port : out_)
        std::memset(jack_port_get_buffer(port, frames), 0, frames * sizeof(float));
}

int Engine::process(std::uint32_t frames)
{
    // With the main thread's hold() this is Dekker's handshake: either the main thread sees
    // this cycle busy and waits, or this cycle sees Silent and leaves the plug-in alone.
    busy_.store(true);
    // A cycle is silent when playing is held, when it is longer than the plug-in and the scratch
    // buffers were set up for, or when the server's rate differs from the one set up. Waiting
    // edits stay in their slots for a later cycle.
    if (mode_.load() != Playing || frames > maxFrames_.load(std::memory_order_relaxed) ||
        serverRate_.load(std::memory_order_relaxed) !=
            playingRate_.load(std::memory_order_relaxed)) {
        silence(frames);
        // Every way out clears busy_; otherwise hold() would wait for its full deadline.
        busy_.store(false);
        return 0;
    }
    float* in[2];
    float* key[2];
    float* out[2];
    // JACK's buffer pointers hold for the current cycle only, so they are fetched each time.
    for (int c = 0; c < 2; ++c) {
        in[c] = static_cast<float*>(jack_port_get_buffer(in_[c], frames));
        key[c] = static_cast<float*>(jack_port_get_buffer(sidechain_[c], frames));
        out[c] = static_cast<float*>(jack_port_get_buffer(out_[c], frames));
    }
    if (track_.hasMain() || track_.hasKey()) {
        float* fileIn[2] = {scratch_[0].data(), scratch_[1].data()};
        float* fileKey[2] = {scratch_[2].data(), scratch_[3].data()};
        cursor_.read(fileIn, fileKey, frames);
        // This copies two pointers, not samples: the channels now point at the scratch buffers
        // instead of the ports. With a main recording only, the sidechain still comes from its
        // ports.
        if (track_.hasMain())
            std::copy(fileIn, fileIn + 2, in);
        if (track_.hasKey())
            std::copy(fileKey, fileKey + 2, key);
        // The last samples leave the plug-in late by its latency, so the end is reported only that
        // far past the track. With a latency of 512, a position 256 beyond the end is too early
        // and 512 is enough.
        if (options_.once && cursor_.beyondEnd() >= latency_.load(std::memory_order_relaxed))
            finished_.store(true, std::memory_order_relaxed);
    }

    // Emptied first, so that the edits of the previous cycle are not delivered again.
    changes_->clear();
    edits_->drainInto(*changes_);
    AudioBusBuffers inputs[2]{};
    inputs[0].numChannels = 2;
    inputs[0].channelBuffers32 = in;
    inputs[1].numChannels = 2;
    inputs[1].channelBuffers32 = key;
    AudioBusBuffers outputs[1]{};
    outputs[0].numChannels = 2;
    outputs[0].channelBuffers32 = out;
    // The braces leave whatever is not set below null or zero, such as the output parameter
    // changes.
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = static_cast<int32>(frames);
    data.numInputs = 2;
    data.numOutputs = 1;
    data.inputs = inputs;
    data.outputs = outputs;
    data.inputParameterChanges = changes_.get();
    // A failed call may have left anything in the output buffers, so they are overwritten with
    // zeros.
    if (plugin_.process(data) != kResultOk)
        silence(frames);
    busy_.store(false);
    return 0;
}

int Engine::onProcess(std::uint32_t frames, void* self)
{
    return static_cast<Engine*>(self)->process(frames);
}

int Engine::onBufferSize(std::uint32_t frames, void* self)
{
    // Until the main thread has set the plug-in up for it, the new period plays silence.
    auto* e = static_cast<Engine*>(self);
    e->serverPeriod_.store(frames);
    // Any other period mutes, a shorter one too. A report of the period already set up leaves the
    // mode alone.
    if (frames != e->maxFrames_.load())
        e->mode_.store(Silent);
    e->setupWanted_.store(true);
    return 0;
}

int Engine::onSampleRate(std::uint32_t rate, void* self)
{
    // Until the main thread has set the plug-in up for it, another rate plays silence.
    auto* e = static_cast<Engine*>(self);
    // The mode is not touched, because process() compares this rate with the one set up. If the
    // server goes to 44100 and returns to 48000, sound resumes even before service() runs.
    e->serverRate_.store(static_cast<int>(rate));
    e->setupWanted_.store(true);
    return 0;
}

int Engine::onXrun(void* self)
{
    static_cast<Engine*>(self)->xruns_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void Engine::onLatency(int mode, void* self)
{
    // What comes out is the plug-in's latency later than what went in, in both directions.
    auto* e = static_cast<Engine*>(self);
    const std::uint32_t latency = e->latency_.load(std::memory_order_relaxed);
    jack_latency_range_t range{};
    // Capture latency travels from the inputs to the outputs, playback latency from the outputs
    // back to the inputs. With 256 frames at the input and 512 in the plug-in, the outputs report
    // 768. The first port of the source pair stands for both channels.
    if (mode == JackCaptureLatency) {
        jack_port_get_latency_range(e->in_[0], JackCaptureLatency, &range);
        range.min += latency;
        range.max += latency;
        for (auto* port : e->out_)
            jack_port_set_latency_range(port, JackCaptureLatency, &range);
    } else {
        jack_port_get_latency_range(e->out_[0], JackPlaybackLatency, &range);
        range.min += latency;
        range.max += latency;
        for (auto* port : {e->in_[0], e->in_[1], e->sidechain_[0], e->sidechain_[1]})
            jack_port_set_latency_range(port, JackPlaybackLatency, &range);
    }
}

void Engine::onShutdown(int, const char*, void* self)
{
    // Only a flag is set here; status() reports it, and stop() then makes no deactivation call to
    // the server.
    static_cast<Engine*>(self)->serverGone_.store(true);
}

void Engine::onThreadInit(void* self)
{
    // The reference avoids copying the function on this thread, and an empty one is skipped.
    if (auto& init = static_cast<Engine*>(self)->options_.threadInit)
        init();
}

} // namespace tovrane_play
