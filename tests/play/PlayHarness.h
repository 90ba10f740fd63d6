// Shared pieces of the tovrane-play tests: a private JACK server on jackd's dummy back end
// (its own name, so tests running in parallel never meet, and never a system server), a
// source client that plays a known signal into the player from a known cycle, a sink client
// that records the player's outputs with the time of each sample, and starting the player.
#pragma once

#include "RenderHarness.h"

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace play_test {

using namespace render_test;
using namespace std::chrono_literals;

constexpr std::uint32_t kPlayLatency = 64;

// True when main gave this process a /dev/shm of its own (Main.cpp).
extern bool gOwnShm;

// A client name of this process's own. A JACK client's notification socket is named after the
// client alone (/dev/shm/jack_NAME_UID_0), whatever its server, so two tests running at once
// that open clients of the same name on their own servers take each other's socket where they
// share a /dev/shm (when main could not give each its own).
inline std::string ownName(const std::string& name)
{
    return name + "-" + std::to_string(::getpid());
}

// The name the tests give tovrane-play's client (--name).
inline std::string playerName()
{
    return ownName("player");
}

inline jack_client_t* openClient(const std::string& server, const std::string& name)
{
    jack_status_t status{};
    return jack_client_open(name.c_str(),
                            static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                            &status, server.c_str());
}

// jackd -d dummy at a rate and period, under a name of its own; stopped on destruction. The
// kernel sends it SIGTERM when the thread that started it ends, so it also goes when a test
// dies without unwinding (a sanitizer's halt, a crash). Not jackd -T: on a loaded machine a
// temporary server quits now and then just after the test's first client gets in.
class JackServer {
public:
    JackServer(int rate, int period) : rate_(rate), period_(period)
    {
        static std::atomic<int> serial{0};
        name_ = "tovrane-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        log_ = fs::temp_directory_path() / (name_ + ".log");
        const std::string rateText = std::to_string(rate);
        const std::string periodText = std::to_string(period);
        // Synchronous (-S): each cycle waits for every client, so a late one is never
        // replaced by its previous output.
        std::vector<std::string> args{
            "--pdeathsig", "TERM", "/usr/bin/jackd", "-S", "-n", name_, "-d", "dummy", "-r",
            rateText,      "-p",   periodText,       "-C", "2",  "-P",  "2"};
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        Streams streams;
        streams.stdoutTo = "/dev/null";
        const fs::path logs = fs::temp_directory_path() / (name_ + "-logs");
        fs::create_directories(logs);
        logs_ = logs;
        running_ = startProgram("/usr/bin/setpriv", args, logs, streams);
        // Up when a client gets in.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (jack_client_t* probe = openClient(name_, ownName("probe"))) {
                jack_client_close(probe);
                up_ = true;
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        if (!up_)
            ADD_FAILURE() << "jackd did not come up: " << slurp(logs / "stderr.txt");
        // Clients started from here find it without naming it.
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    }
    ~JackServer() { stop(); }

    void stop()
    {
        if (running_.pid > 0) {
            ::kill(running_.pid, SIGTERM);
            int status = 0;
            ::waitpid(running_.pid, &status, 0);
            running_.pid = -1;
        }
        std::error_code ec;
        fs::remove_all(logs_, ec);
    }

    bool up() const { return up_; }
    const std::string& name() const { return name_; }
    int rate() const { return rate_; }
    int period() const { return period_; }

private:
    int rate_;
    int period_;
    std::string name_;
    fs::path log_;
    fs::path logs_;
    Running running_;
    bool up_ = false;
};

// A test client of its own on the server.
class Client {
public:
    Client(const JackServer& server, const std::string& name)
    {
        client_ = openClient(server.name(), ownName(name));
        if (!client_)
            ADD_FAILURE() << "cannot open the JACK client " << name;
    }
    virtual ~Client() { close(); }
    // Stops the callbacks; a derived client closes before its members go.
    void close()
    {
        if (client_)
            jack_client_close(client_);
        client_ = nullptr;
    }
    jack_client_t* get() const { return client_; }
    std::string name() const { return jack_get_client_name(client_); }
    // Connects two ports, once their clients are active (a client's ports appear before it
    // is); false when that does not happen within a few seconds.
    bool connect(const std::string& from, const std::string& to)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (jack_connect(client_, from.c_str(), to.c_str()) != 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    bool hasPort(const std::string& name) const
    {
        return jack_port_by_name(client_, name.c_str()) != nullptr;
    }

protected:
    jack_client_t* client_ = nullptr;
};

// Plays the main signal and the key into four ports from the first cycle after play(),
// silence before and after; remembers that cycle's frame time.
class Source : public Client {
public:
    Source(const JackServer& server, Channels main, Channels key = {})
        : Client(server, "source"), main_(std::move(main)), key_(std::move(key))
    {
        const char* names[4] = {"main_L", "main_R", "key_L", "key_R"};
        for (int i = 0; i < 4; ++i)
            ports_[i] =
                jack_port_register(client_, names[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &Source::process, this);
        jack_activate(client_);
    }
    ~Source() override { close(); }
    void play() { armed_.store(true); }
    bool done() const { return done_.load(); }
    // Waits until the whole signal has been played.
    bool finishes(std::chrono::milliseconds limit = 20s) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done_.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return done_.load();
    }
    // The frame time of the signal's first sample.
    jack_nframes_t start() const { return start_.load(); }

private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto* s = static_cast<Source*>(self);
        const bool playing = s->armed_.load() && !s->done_.load();
        if (playing && s->position_ == 0)
            s->start_.store(jack_last_frame_time(s->client_));
        for (int i = 0; i < 4; ++i) {
            auto* out = static_cast<float*>(jack_port_get_buffer(s->ports_[i], frames));
            const Channels& from = i < 2 ? s->main_ : s->key_;
            const std::size_t c = static_cast<std::size_t>(i % 2);
            for (jack_nframes_t f = 0; f < frames; ++f) {
                const std::size_t at = s->position_ + f;
                out[f] = playing && c < from.size() && at < from[c].size()
                             ? static_cast<float>(from[c][at])
                             : 0.f;
            }
        }
        if (playing) {
            s->position_ += frames;
            if (s->position_ >= s->main_[0].size())
                s->done_.store(true);
        }
        return 0;
    }

    Channels main_;
    Channels key_;
    jack_port_t* ports_[4] = {};
    std::size_t position_ = 0;
    std::atomic<bool> armed_{false};
    std::atomic<bool> done_{false};
    std::atomic<jack_nframes_t> start_{0};
};

// Records two ports into memory made up front (`seconds` long), from the first cycle after
// record() in which both are connected, with the frame time of the first sample recorded.
class Sink : public Client {
public:
    Sink(const JackServer& server, double seconds)
        : Client(server, "sink"),
          recorded_(2, std::vector<double>(static_cast<std::size_t>(seconds * server.rate())))
    {
        for (int c = 0; c < 2; ++c)
            ports_[c] = jack_port_register(client_, c == 0 ? "in_L" : "in_R",
                                           JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &Sink::process, this);
        jack_activate(client_);
    }
    ~Sink() override { close(); }
    void record() { armed_.store(true); }
    // Frames recorded so far.
    std::size_t frames() const { return count_.load(); }
    jack_nframes_t start() const { return start_.load(); }
    // The recording from frame time `from`, `frames` long (shorter when not recorded).
    Channels from(jack_nframes_t from, std::size_t frames) const
    {
        Channels r(2);
        const std::size_t first = from - start_.load();
        const std::size_t have = count_.load();
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = first; i < have && i < first + frames; ++i)
                r[static_cast<std::size_t>(c)].push_back(recorded_[static_cast<std::size_t>(c)][i]);
        return r;
    }
    const Channels& all() const { return recorded_; }
    // Waits until the first period is recorded.
    bool recording(std::chrono::milliseconds limit = 20s) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (count_.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return count_.load() > 0;
    }
    // Waits until the recording reaches frame time `until`.
    bool reaches(jack_nframes_t until, std::chrono::milliseconds limit = 20s) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (count_.load() > 0 && static_cast<std::int64_t>(until - start_.load()) <=
                                         static_cast<std::int64_t>(count_.load()))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto* s = static_cast<Sink*>(self);
        if (!s->armed_.load())
            return 0;
        std::size_t n = s->count_.load();
        if (n == 0) {
            // The recording starts in a cycle in which both ports are connected: connections
            // made just before take effect at a cycle's start, one port's maybe a cycle after
            // the other's.
            for (jack_port_t* port : s->ports_)
                if (jack_port_connected(port) == 0)
                    return 0;
            s->start_.store(jack_last_frame_time(s->client_));
        }
        for (int c = 0; c < 2; ++c) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(s->ports_[c], frames));
            auto& to = s->recorded_[static_cast<std::size_t>(c)];
            for (jack_nframes_t f = 0; f < frames && n + f < to.size(); ++f)
                to[n + f] = in[f];
        }
        s->count_.store(std::min(n + frames, s->recorded_[0].size()));
        return 0;
    }

    Channels recorded_;
    jack_port_t* ports_[2] = {};
    std::atomic<bool> armed_{false};
    std::atomic<std::size_t> count_{0};
    std::atomic<jack_nframes_t> start_{0};
};

// A tovrane-play run in a test's folder.
class Player {
public:
    Player(const std::vector<std::string>& args, const fs::path& logs)
    {
        running_ = startProgram(TOVRANE_PLAY, args, logs);
    }
    ~Player()
    {
        if (running_.pid > 0) {
            ::kill(running_.pid, SIGKILL);
            ::waitpid(running_.pid, nullptr, 0);
        }
    }
    pid_t pid() const { return running_.pid; }
    void signal(int sig) { ::kill(running_.pid, sig); }
    Outcome finish(std::chrono::milliseconds limit = 30s)
    {
        Outcome o = render_test::finish(running_, limit);
        running_.pid = -1;
        return o;
    }
    std::string err() const { return slurp(running_.logs / "stderr.txt"); }
    // Waits until the player says it plays: its client is active, past the point where a
    // signal or the server going away could still stop its start.
    bool plays(std::chrono::milliseconds limit = 20s) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (err().find("tovrane-play: playing") != std::string::npos)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

private:
    Running running_;
};

// Waits until the client's ports are there (the player has started its engine).
inline bool portsAppear(const Client& observer, const std::string& client,
                        std::chrono::milliseconds limit = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (observer.hasPort(client + ":out_R"))
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// A short signal for live runs: music-like material with an onset at its start, so that
// the compressor moves within it.
inline Channels liveSignal(int rate, double seconds)
{
    return material(2, static_cast<std::size_t>(rate * seconds), 2, 0.8);
}

} // namespace play_test
