// The host's Linux run loop: event handlers on file descriptors and timers, dispatched from
// poll() on the thread that created the loop. A plug-in's editor reaches it through the
// IPlugFrame; the host (or a test) drives it with runOnce, runFor or runUntil.
#pragma once

#include "vst3host/Ptr.h"
#include "vst3/view.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace vst3host {

// When a loop calls the event handlers registered on descriptors; hosts differ.
enum class DescriptorCalls {
    WhenReadable, // when poll() finds input (or a hang-up) on the descriptor
    Never,        // never: only timers run
    EveryPass,    // on every pass of the loop, whether anything is readable or not
    // on every pass, as often as poll() finds the descriptor readable or writable (a socket is
    // nearly always writable), up to callsPerPass times
    ReadableOrWritable,
};

struct RunLoopOptions {
    DescriptorCalls descriptorCalls = DescriptorCalls::WhenReadable;
    int callsPerPass = 1; // for ReadableOrWritable
    // Adds up the CPU time the loop's thread spends inside callbacks (two clock reads a call).
    bool timeCallbacks = false;
};

class RunLoop : public Object<Steinberg::Linux::IRunLoop> {
public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::milliseconds;

    RunLoop() = default;
    explicit RunLoop(RunLoopOptions options) : options_(options) {}

    static Ptr<RunLoop> create(RunLoopOptions options = {}) { return make<RunLoop>(options); }

    // A handler may be registered for several descriptors, and a registration may be made
    // or removed from inside any callback. Each registration holds a reference on its
    // handler. Refused: null handlers, negative descriptors, a repeated (handler, fd) pair,
    // a timer handler that is already registered, an interval of 0 ms, and every call from
    // a thread other than the loop's own.
    Steinberg::tresult PLUGIN_API registerEventHandler(
        Steinberg::Linux::IEventHandler* handler, Steinberg::Linux::FileDescriptor fd) override;
    // Removes every descriptor registration of the handler.
    Steinberg::tresult PLUGIN_API
    unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval ms) override;
    Steinberg::tresult PLUGIN_API
    unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    // Run on the loop's own thread. Waits at most `timeout` for a ready descriptor or a due
    // timer, then runs the callbacks that are due (descriptor handlers as the options say).
    // Returns the number of callbacks run.
    int runOnce(Duration timeout);
    // Runs callbacks for the whole duration.
    void runFor(Duration duration);
    // Runs callbacks until done() holds (checked before the first wait and after every
    // pass) or the timeout ends. Returns done()'s last answer.
    bool runUntil(const std::function<bool()>& done, Duration timeout);

    // Registrations: event-handler registrations (one per descriptor) and timers.
    std::size_t eventHandlerCount() const { return handlers_.size(); }
    std::size_t timerCount() const { return timers_.size(); }
    std::vector<int> descriptors() const;
    std::vector<Steinberg::Linux::TimerInterval> timerIntervals() const;

    // What went wrong on the plug-in's side.
    struct Faults {
        int refusedCalls = 0;      // registrations refused, unknown handlers unregistered
        int wrongThreadCalls = 0;  // calls from a thread other than the loop's own
        int closedDescriptors = 0; // registered descriptors that were closed (poll: POLLNVAL)
    };
    Faults faults() const
    {
        Faults f = faults_;
        f.wrongThreadCalls = wrongThreadCalls_.load(std::memory_order_relaxed);
        return f;
    }

    // Drops every registration, as a host does when it closes down.
    void clear();

    const RunLoopOptions& options() const { return options_; }
    void setOptions(const RunLoopOptions& options) { options_ = options; }
    // Event-handler calls since the start.
    long handlerCalls() const { return handlerCalls_; }
    // The thread's CPU time inside callbacks since the start, when timeCallbacks is on: what
    // the registered handlers cost, without the loop's own waking and waiting.
    std::chrono::nanoseconds callbackTime() const { return callbackTime_; }

protected:
    ~RunLoop() override;

private:
    struct Handler {
        Ptr<Steinberg::Linux::IEventHandler> handler;
        int fd;
        std::uint64_t serial;
        bool closed = false; // the descriptor was found closed; it is no longer polled
    };
    struct Timer {
        Ptr<Steinberg::Linux::ITimerHandler> handler;
        Duration interval;
        Clock::time_point due;
        std::uint64_t serial;
    };

    bool onOwnThread();
    Steinberg::tresult refuse(Steinberg::tresult result);
    // Waits until the timeout or a descriptor is ready, and calls the handlers as the options
    // say; answers the number of calls.
    int callHandlers(Clock::duration wait);
    // Calls the handler registered under serial on fd, if it still is; false when it is not.
    bool callHandler(std::uint64_t serial, int fd);
    bool handlerRegistered(std::uint64_t serial) const;
    // Makes a callback, timed when the options ask.
    template <typename Call>
    void timed(Call&& call);
    Timer* findTimer(std::uint64_t serial);

    RunLoopOptions options_;
    long handlerCalls_ = 0;
    std::chrono::nanoseconds callbackTime_{0};
    std::thread::id owner_ = std::this_thread::get_id();
    std::vector<Handler> handlers_;
    std::vector<Timer> timers_;
    std::uint64_t nextSerial_ = 1;
    Faults faults_;
    std::atomic<int> wrongThreadCalls_{0}; // counted on the caller's thread
};

} // namespace vst3host
