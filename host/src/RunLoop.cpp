/*
 * Runs plug-in event handlers and timers on the thread that owns the loop, counting refused
 * registrations and closed descriptors as it goes. A pass in runOnce sleeps in poll() until the
 * wait or the nearest timer ends, calls descriptor handlers as the chosen mode says, then calls
 * the timers that are due. Callbacks may register and unregister freely, because passes hold
 * serial numbers and look each entry up again before calling it. runFor and runUntil repeat such
 * passes against a deadline.
 */
#include "vst3host/RunLoop.h"

#include <poll.h>
#include <time.h>

#include <algorithm>

namespace vst3host {

using namespace Steinberg;
using namespace Steinberg::Linux;

namespace {

// Whole milliseconds for poll(), rounded up so that a timer never fires early.
int pollTimeout(RunLoop::Clock::duration d)
{
    // A timer already overdue gives a negative wait, which poll() would take as "wait for ever",
    // so it becomes 0.
    if (d <= RunLoop::Clock::duration::zero())
        return 0;
    // 0.2 ms becomes 1 and 3.5 ms becomes 4; the cap keeps the count within int.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, 1 << 30));
}

// CPU time of the calling thread, so a callback that sleeps or blocks adds almost nothing.
std::chrono::nanoseconds threadCpuTime()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

} // namespace

RunLoop::~RunLoop()
{
    clear();
}

bool RunLoop::onOwnThread()
{
    // Each registration method asks this before it reads or changes a list, and returns
    // kResultFalse on a foreign thread.
    if (std::this_thread::get_id() == owner_)
        return true;
    // Only this counter is touched: the loop's lists belong to its own thread.
    wrongThreadCalls_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

// Counts a refusal and passes the result through, so callers can refuse in one return statement.
// They have passed onOwnThread() by then.
tresult RunLoop::refuse(tresult result)
{
    ++faults_.refusedCalls;
    return result;
}

tresult PLUGIN_API RunLoop::registerEventHandler(IEventHandler* handler, FileDescriptor fd)
{
    if (!onOwnThread())
        return kResultFalse;
    if (!handler || fd < 0)
        return refuse(kInvalidArgument);
    // One handler may watch several descriptors, and several handlers one descriptor; just the
    // exact pair is refused as a duplicate.
    for (const auto& h : handlers_)
        if (h.handler.get() == handler && h.fd == fd)
            return refuse(kResultFalse);
    // Handlers and timers draw serials from the same counter. A handler that unregisters and
    // registers again gets a new one, so a pass already under way does not take it for the old
    // entry.
    handlers_.push_back({Ptr<IEventHandler>(handler), fd, nextSerial_++});
    return kResultOk;
}

// Drops every descriptor the handler was registered for. A null handler matches nothing and is
// refused like an unknown one.
tresult PLUGIN_API RunLoop::unregisterEventHandler(IEventHandler* handler)
{
    if (!onOwnThread())
        return kResultFalse;
    std::vector<Handler> removed; // released after the list is consistent again
    for (auto it = handlers_.begin(); it != handlers_.end();) {
        if (handler && it->handler.get() == handler) {
            removed.push_back(std::move(*it));
            it = handlers_.erase(it);
        } else {
            ++it;
        }
    }
    return removed.empty() ? refuse(kInvalidArgument) : kResultOk;
}

tresult PLUGIN_API RunLoop::registerTimer(ITimerHandler* handler, TimerInterval ms)
{
    if (!onOwnThread())
        return kResultFalse;
    if (!handler || ms == 0)
        return refuse(kInvalidArgument);
    // Unlike event handlers, a timer handler can be registered once only, whatever the interval.
    for (const auto& t : timers_)
        if (t.handler.get() == handler)
            return refuse(kResultFalse);
    const Duration interval(static_cast<Duration::rep>(std::min<TimerInterval>(ms, 1u << 30)));
    timers_.push_back(
        {Ptr<ITimerHandler>(handler), interval, Clock::now() + interval, nextSerial_++});
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterTimer(ITimerHandler* handler)
{
    if (!onOwnThread())
        return kResultFalse;
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& t) { return handler && t.handler.get() == handler; });
    if (it == timers_.end())
        return refuse(kInvalidArgument);
    // Moved out before the erase, so that the handler's reference is let go on return, when the
    // list no longer holds the entry.
    Timer removed = std::move(*it);
    timers_.erase(it);
    return kResultOk;
}

bool RunLoop::handlerRegistered(std::uint64_t serial) const
{
    return std::any_of(handlers_.begin(), handlers_.end(),
                       [&](const Handler& h) { return h.serial == serial; });
}

// The pointer is good only until timers_ next changes, so don't use it after a callback has run.
RunLoop::Timer* RunLoop::findTimer(std::uint64_t serial)
{
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& t) { return t.serial == serial; });
    return it == timers_.end() ? nullptr : &*it;
}

template <typename Call>
void RunLoop::timed(Call&& call)
{
    if (!options_.timeCallbacks) {
        call();
        return;
    }
    const auto start = threadCpuTime();
    call();
    callbackTime_ += threadCpuTime() - start;
}

// False when an earlier callback of the same pass unregistered the entry, or when its descriptor
// was found closed.
bool RunLoop::callHandler(std::uint64_t serial, int fd)
{
    auto it = std::find_if(handlers_.begin(), handlers_.end(),
                           [&](const Handler& h) { return h.serial == serial; });
    if (it == handlers_.end() || it->closed)
        return false;
    Ptr<IEventHandler> handler = it->handler; // alive even if it unregisters itself
    timed([&] { handler->onFDIsSet(fd); });
    ++handlerCalls_;
    return true;
}

int RunLoop::callHandlers(Clock::duration wait)
{
    // Callbacks may change the registrations, so work from a snapshot and look each one up
    // again right before its call.
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> serials;
    for (const auto& h : handlers_) {
        if (h.closed)
            continue;
        // fds and serials grow together: index i means the same registration in both.
        fds.push_back({h.fd, POLLIN | POLLPRI, 0});
        serials.push_back(h.serial);
    }
    const DescriptorCalls mode = options_.descriptorCalls;
    // Hosts that do not wait on the descriptors sleep until their next idle instead.
    const bool waitOnDescriptors =
        mode == DescriptorCalls::WhenReadable || mode == DescriptorCalls::EveryPass;
    // With no descriptors to watch this is a plain sleep. In the modes that don't wait on them,
    // revents stays 0 for every entry.
    const int ready = waitOnDescriptors ? ::poll(fds.data(), fds.size(), pollTimeout(wait))
                                        : ::poll(nullptr, 0, pollTimeout(wait));

    int calls = 0;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        const short revents = fds[i].revents;
        if (revents & POLLNVAL) {
            // Closed while still registered: polling it again would spin.
            for (auto& h : handlers_)
                if (h.serial == serials[i]) {
                    // The entry stays in the list, so the plug-in can still unregister it; later
                    // passes leave it out.
                    h.closed = true;
                    ++faults_.closedDescriptors;
                }
            continue;
        }
        switch (mode) {
        case DescriptorCalls::WhenReadable:
            // Hang-ups and errors count too, since poll() reports them unasked.
            if (ready > 0 && revents != 0)
                calls += callHandler(serials[i], fds[i].fd);
            break;
        case DescriptorCalls::Never:
            break;
        case DescriptorCalls::EveryPass:
            calls += callHandler(serials[i], fds[i].fd);
            break;
        case DescriptorCalls::ReadableOrWritable:
            for (int n = 0; n < std::max(options_.callsPerPass, 1); ++n) {
                // Polled afresh before each call, without waiting. A descriptor that stays
                // writable is thus called callsPerPass times in a pass, and at least one try is
                // made even if that option is 0 or less.
                pollfd one{fds[i].fd, POLLIN | POLLPRI | POLLOUT, 0};
                if (::poll(&one, 1, 0) <= 0 || (one.revents & POLLNVAL))
                    break;
                if (!callHandler(serials[i], fds[i].fd))
                    break;
                ++calls;
            }
            break;
        }
    }
    return calls;
}

int RunLoop::runOnce(Duration timeout)
{
    auto now = Clock::now();
    Clock::duration wait = std::max(timeout, Duration::zero());
    // With a timeout of 50 ms and timers due in 20 and 70 ms, the wait is 20 ms.
    for (const auto& t : timers_)
        wait = std::min<Clock::duration>(wait, t.due - now);

    int calls = callHandlers(wait);

    // Read again, so that timers which came due during the sleep or the handlers run in this pass.
    now = Clock::now();
    std::vector<std::uint64_t> due;
    for (const auto& t : timers_)
        if (t.due <= now)
            due.push_back(t.serial);
    for (auto serial : due) {
        Timer* t = findTimer(serial);
        if (!t)
            continue;
        // Rescheduled before the call, as onTimer() may change timers_ and leave t dangling. With
        // interval 10 and due 100, a pass at 104 sets 110 and keeps the rhythm; a pass at 135 gets
        // 110, which is past, and so sets 145.
        t->due += t->interval;
        if (t->due <= now) // fell behind: no burst of catch-up calls
            t->due = now + t->interval;
        Ptr<ITimerHandler> handler = t->handler;
        timed([&] { handler->onTimer(); });
        ++calls;
    }
    return calls;
}

void RunLoop::runFor(Duration duration)
{
    const auto deadline = Clock::now() + duration;
    // Rounding up keeps the last fraction of a millisecond from becoming a zero timeout and a busy
    // loop.
    for (auto now = Clock::now(); now < deadline; now = Clock::now())
        runOnce(std::chrono::ceil<Duration>(deadline - now));
}

bool RunLoop::runUntil(const std::function<bool()>& done, Duration timeout)
{
    // Short passes, so that a condition that changes outside the loop (another thread, the
    // X server) is seen soon.
    constexpr Duration slice(10);
    const auto deadline = Clock::now() + timeout;
    // Tested before the deadline, so a condition that already holds succeeds even with a zero
    // timeout, and one met in the last pass still counts.
    while (!done()) {
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        runOnce(std::min(slice, std::chrono::ceil<Duration>(deadline - now)));
    }
    return true;
}

std::vector<int> RunLoop::descriptors() const
{
    // Includes descriptors found closed, and repeats one that several handlers share.
    std::vector<int> r;
    for (const auto& h : handlers_)
        r.push_back(h.fd);
    return r;
}

std::vector<TimerInterval> RunLoop::timerIntervals() const
{
    std::vector<TimerInterval> r;
    for (const auto& t : timers_)
        r.push_back(static_cast<TimerInterval>(t.interval.count()));
    return r;
}

void RunLoop::clear()
{
    // Released after the lists are empty, in case a handler's release calls back.
    auto handlers = std::move(handlers_);
    // An unregister call made during the release finds empty lists and is merely refused.
    auto timers = std::move(timers_);
    handlers_.clear();
    timers_.clear();
}

} // namespace vst3host
