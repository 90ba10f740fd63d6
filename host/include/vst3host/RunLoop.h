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

class RunLoop : public Object<Steinberg::Linux::IRunLoop> {
public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::milliseconds;

    static Ptr<RunLoop> create() { return make<RunLoop>(); }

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
    // timer, then runs the callbacks that are due. Returns the number of callbacks run.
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
    bool handlerRegistered(std::uint64_t serial) const;
    Timer* findTimer(std::uint64_t serial);

    std::thread::id owner_ = std::this_thread::get_id();
    std::vector<Handler> handlers_;
    std::vector<Timer> timers_;
    std::uint64_t nextSerial_ = 1;
    Faults faults_;
    std::atomic<int> wrongThreadCalls_{0}; // counted on the caller's thread
};

} // namespace vst3host
