// The host's Linux run loop, used through IRunLoop as a plug-in uses it: registrations,
// references, dispatch from poll(), and changes made from inside callbacks.
#include "vst3host/RunLoop.h"

#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Linux;
using namespace vst3host;
using namespace std::chrono_literals;

namespace {

// A plug-in's handler: counts its calls and runs an optional action inside each.
class Handler : public Object<IEventHandler, ITimerHandler> {
public:
    // The count goes up before the action runs, so an action that looks at its handler already
    // sees the current call included.
    void PLUGIN_API onFDIsSet(FileDescriptor fd) override
    {
        ++fdCalls;
        lastFd = fd;
        // Calling an empty std::function would throw, so a handler without an action only counts.
        if (onCall)
            onCall();
    }
    void PLUGIN_API onTimer() override
    {
        ++ticks;
        if (onCall)
            onCall();
    }

    int fdCalls = 0;
    int lastFd = -1;
    int ticks = 0;
    // Shared by both callbacks. Whatever it captures by reference must live as long as the handler
    // stays registered.
    std::function<void()> onCall;
};

// A pipe with a byte waiting in it, so its read end polls readable.
struct Pipe {
    // -1 marks an end that is not open, and the destructor skips it.
    int fds[2] = {-1, -1};
    // Unless a test reads the byte, the read end stays readable for the pipe's whole life.
    Pipe()
    {
        EXPECT_EQ(::pipe(fds), 0);
        EXPECT_EQ(::write(fds[1], "x", 1), 1);
    }
    ~Pipe()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    int readEnd() const { return fds[0]; }
    void closeReadEnd()
    {
        ::close(fds[0]);
        // Keeps the destructor from closing the same number again, which could by then belong to
        // another open file.
        fds[0] = -1;
    }
};

class RunLoopTest : public ::testing::Test {
protected:
    // Each test gets a new fixture and so a loop of its own, with its fault counters at zero.
    Ptr<RunLoop> loop = RunLoop::create();
    // The plug-in only ever sees the interface.
    IRunLoop* api() { return loop.get(); }
};

} // namespace

struct RefusedCase {
    const char* name;
    // Gets the handler and the descriptor that the test has already registered, so a case can
    // repeat or vary them.
    std::function<tresult(IRunLoop&, Handler&, int fd)> call;
    tresult expected;
};

// GoogleTest finds this by the argument's type. Without it, failures would print the struct as raw
// bytes.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

// RunLoopTest is already a test fixture, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class RunLoopRefuses : public RunLoopTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RunLoopRefuses, CallsAPlugInGetsWrong)
{
    auto handler = make<Handler>();
    Pipe pipe;
    // One good registration of each kind is already in place.
    ASSERT_EQ(api()->registerEventHandler(handler.get(), pipe.readEnd()), kResultOk);
    ASSERT_EQ(api()->registerTimer(handler.get(), 10), kResultOk);

    EXPECT_EQ(GetParam().call(*api(), *handler, pipe.readEnd()), GetParam().expected);
    // The refusal is counted once, and the two counts below show that it neither added nor removed
    // a registration.
    EXPECT_EQ(loop->faults().refusedCalls, 1);
    EXPECT_EQ(loop->eventHandlerCount(), 1u);
    EXPECT_EQ(loop->timerCount(), 1u);
}

// Unusable arguments give kInvalidArgument and repeats give kResultFalse. TimerTwice asks for 20
// ms where 10 is registered, so a timer is recognised by its handler, not its interval.
// ZeroInterval passes a new handler, because the registered one would be a repeat as well.
INSTANTIATE_TEST_SUITE_P(
    Registrations, RunLoopRefuses,
    ::testing::Values(
        RefusedCase{
            "NullEventHandler",
            [](IRunLoop& l, Handler&, int fd) { return l.registerEventHandler(nullptr, fd); },
            kInvalidArgument},
        RefusedCase{"NegativeDescriptor",
                    [](IRunLoop& l, Handler& h, int) { return l.registerEventHandler(&h, -1); },
                    kInvalidArgument},
        RefusedCase{"SameHandlerAndDescriptorTwice",
                    [](IRunLoop& l, Handler& h, int fd) { return l.registerEventHandler(&h, fd); },
                    kResultFalse},
        RefusedCase{"NullTimer",
                    [](IRunLoop& l, Handler&, int) { return l.registerTimer(nullptr, 10); },
                    kInvalidArgument},
        RefusedCase{
            "ZeroInterval",
            [](IRunLoop& l, Handler&, int) { return l.registerTimer(make<Handler>().get(), 0); },
            kInvalidArgument},
        RefusedCase{"TimerTwice",
                    [](IRunLoop& l, Handler& h, int) { return l.registerTimer(&h, 20); },
                    kResultFalse},
        RefusedCase{"UnknownEventHandler",
                    [](IRunLoop& l, Handler&, int) {
                        // The temporary handler lives until the end of the full expression, so the
                        // pointer stays valid throughout the call.
                        return l.unregisterEventHandler(make<Handler>().get());
                    },
                    kInvalidArgument},
        RefusedCase{
            "UnknownTimer",
            [](IRunLoop& l, Handler&, int) { return l.unregisterTimer(make<Handler>().get()); },
            kInvalidArgument},
        RefusedCase{"NullUnregistered",
                    [](IRunLoop& l, Handler&, int) { return l.unregisterTimer(nullptr); },
                    kInvalidArgument}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunLoopTest, HoldsAReferencePerRegistrationAndDropsItOnUnregister)
{
    auto handler = make<Handler>();
    Pipe a;
    Pipe b;
    ASSERT_EQ(api()->registerEventHandler(handler.get(), a.readEnd()), kResultOk);
    ASSERT_EQ(api()->registerEventHandler(handler.get(), b.readEnd()), kResultOk);
    ASSERT_EQ(api()->registerTimer(handler.get(), 50), kResultOk);
    // One reference is held by the test, two by the descriptors and one by the timer.
    EXPECT_EQ(handler->refCount(), 4u);
    EXPECT_EQ(loop->descriptors(), (std::vector<int>{a.readEnd(), b.readEnd()}));
    EXPECT_EQ(loop->timerIntervals(), std::vector<TimerInterval>{50});

    // One call removes every descriptor of the handler.
    EXPECT_EQ(api()->unregisterEventHandler(handler.get()), kResultOk);
    EXPECT_EQ(loop->eventHandlerCount(), 0u);
    // The test's own reference and the timer's are left.
    EXPECT_EQ(handler->refCount(), 2u);
    EXPECT_EQ(api()->unregisterTimer(handler.get()), kResultOk);
    EXPECT_EQ(loop->timerCount(), 0u);
    EXPECT_EQ(handler->refCount(), 1u);

    // A loop that goes away lets go of what is still registered.
    ASSERT_EQ(api()->registerTimer(handler.get(), 50), kResultOk);
    // Drops the fixture's reference and with it the loop, so api() must not be used after this.
    loop.reset();
    EXPECT_EQ(handler->refCount(), 1u);
}

TEST_F(RunLoopTest, CallsHandlersOfReadyDescriptorsOnly)
{
    auto ready = make<Handler>();
    auto idle = make<Handler>();
    Pipe full;
    // Nothing is written to this pipe, so its read end never becomes readable.
    int quiet[2];
    ASSERT_EQ(::pipe(quiet), 0);
    api()->registerEventHandler(ready.get(), full.readEnd());
    api()->registerEventHandler(idle.get(), quiet[0]);

    // The return value is the number of callbacks made in the pass.
    EXPECT_EQ(loop->runOnce(0ms), 1);
    EXPECT_EQ(ready->fdCalls, 1);
    EXPECT_EQ(ready->lastFd, full.readEnd());
    EXPECT_EQ(idle->fdCalls, 0);
    // Level-triggered, as X connections expect: still unread, still called.
    loop->runOnce(0ms);
    EXPECT_EQ(ready->fdCalls, 2);

    // Unregistered before the pipe is closed, since a descriptor closed while registered is
    // counted as a fault.
    api()->unregisterEventHandler(ready.get());
    api()->unregisterEventHandler(idle.get());
    ::close(quiet[0]);
    ::close(quiet[1]);
}

TEST_F(RunLoopTest, TimesTheCpuSpentInsideCallbacksAndNotTheWaiting)
{
    // Every call burns 3 ms of the thread's CPU time: three timer ticks 20 ms apart, and one
    // descriptor call that reads what made it ready.
    const auto cpu = [] {
        // This clock stands still while the thread sleeps in poll, which separates work from
        // waiting.
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    const auto burn = [&] {
        const auto start = cpu();
        while (cpu() - start < 3ms) {
        }
    };
    for (const bool timed : {false, true}) {
        RunLoopOptions options;
        options.timeCallbacks = timed;
        auto timing = RunLoop::create(options);
        auto ticking = make<Handler>();
        auto reading = make<Handler>();
        Pipe full;
        ticking->onCall = burn;
        // Reading the byte makes the descriptor idle again. Otherwise it would be called on every
        // pass and the total of four callbacks would not hold.
        reading->onCall = [&] {
            char byte;
            EXPECT_EQ(::read(full.readEnd(), &byte, 1), 1);
            burn();
        };
        timing->registerTimer(ticking.get(), 20);
        timing->registerEventHandler(reading.get(), full.readEnd());
        ASSERT_TRUE(timing->runUntil([&] { return ticking->ticks == 3; }, 5s));
        ASSERT_EQ(reading->fdCalls, 1);
        if (timed) {
            // Three ticks and one descriptor call at 3 ms each make at least 12 ms. The upper
            // bound of 32 ms leaves room for overhead.
            EXPECT_GE(timing->callbackTime(), 4 * 3ms);
            EXPECT_LT(timing->callbackTime(), 4 * 3ms + 20ms); // the 40 ms of waiting are not in it
        } else {
            EXPECT_EQ(timing->callbackTime(), 0ms);
        }
        // Drops the loop's references while the pipe and the handlers captured by the actions
        // still exist.
        timing->clear();
    }
}

TEST_F(RunLoopTest, RunsTimersAtTheirIntervalWithoutCatchUpBursts)
{
    auto fast = make<Handler>();
    auto slow = make<Handler>();
    // Taken before the timer is registered, so five intervals of 10 ms can never measure less than
    // 50 ms.
    const auto start = RunLoop::Clock::now();
    api()->registerTimer(fast.get(), 10);
    api()->registerTimer(slow.get(), 60000);
    ASSERT_TRUE(loop->runUntil([&] { return fast->ticks == 5; }, 10s));
    EXPECT_GE(RunLoop::Clock::now() - start, 50ms) << "never before its interval";
    EXPECT_EQ(slow->ticks, 0);
    api()->unregisterTimer(fast.get());

    // A loop that was not run for a while calls a timer once, and its next call is one
    // interval later, not a burst for the missed ones.
    auto late = make<Handler>();
    api()->registerTimer(late.get(), 50);
    // Five intervals of 50 ms pass unserved. The first pass makes one call, and the second finds
    // nothing due.
    std::this_thread::sleep_for(260ms);
    EXPECT_EQ(loop->runOnce(0ms), 1);
    EXPECT_EQ(loop->runOnce(0ms), 0);
    EXPECT_EQ(late->ticks, 1);
    api()->unregisterTimer(late.get());
    api()->unregisterTimer(slow.get());
}

TEST_F(RunLoopTest, ATimerMayUnregisterItselfWhenTheLoopHoldsTheLastReference)
{
    int ticks = 0;
    bool stillAlive = false;
    {
        auto timer = make<Handler>();
        // A plain pointer, because a counted one stored in the handler's own action would keep the
        // handler alive for ever.
        Handler* raw = timer.get();
        timer->onCall = [&, raw] {
            ++ticks;
            // Removes the last lasting reference while the handler's own code is still running, so
            // the loop must hold another for the length of the call.
            EXPECT_EQ(loop->unregisterTimer(raw), kResultOk);
            // The loop keeps the object alive until the callback returns.
            stillAlive = raw->refCount() >= 1 && raw->ticks == ticks;
        };
        api()->registerTimer(timer.get(), 1);
    } // the plug-in let go of its own reference
    // Long enough for many 1 ms ticks, so a count of one shows that the removal took effect.
    loop->runFor(20ms);
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(stillAlive);
    EXPECT_EQ(loop->timerCount(), 0u);
}

TEST_F(RunLoopTest, AHandlerMayUnregisterAnotherThatIsDueInTheSamePass)
{
    // Event handlers: both descriptors are ready, the first call removes the second.
    auto first = make<Handler>();
    auto second = make<Handler>();
    Pipe a;
    Pipe b;
    api()->registerEventHandler(first.get(), a.readEnd());
    api()->registerEventHandler(second.get(), b.readEnd());
    first->onCall = [&] { loop->unregisterEventHandler(second.get()); };
    // Both descriptors were ready when polled, so the loop has to check again before each call
    // that the handler is still registered.
    EXPECT_EQ(loop->runOnce(0ms), 1);
    EXPECT_EQ(second->fdCalls, 0);
    EXPECT_EQ(second->refCount(), 1u);

    // Timers: both due, the first removes the second and adds a third.
    auto t1 = make<Handler>();
    auto t2 = make<Handler>();
    auto t3 = make<Handler>();
    api()->registerTimer(t1.get(), 1);
    api()->registerTimer(t2.get(), 1);
    t1->onCall = [&] {
        // t1 stays registered and ticks again during runUntil. Without this check it would
        // register t3 a second time and be refused.
        if (t1->ticks == 1) {
            loop->unregisterTimer(t2.get());
            EXPECT_EQ(loop->registerTimer(t3.get(), 1), kResultOk);
        }
    };
    // Longer than the 1 ms interval, so both timers are due in the next pass.
    std::this_thread::sleep_for(3ms);
    loop->runOnce(0ms);
    EXPECT_EQ(t1->ticks, 1);
    EXPECT_EQ(t2->ticks, 0);
    EXPECT_EQ(t3->ticks, 0) << "registered during the pass, first due one interval later";
    EXPECT_TRUE(loop->runUntil([&] { return t3->ticks > 0; }, 1s));
    EXPECT_EQ(t2->ticks, 0);
    // The actions capture local variables by reference, so the registrations are dropped before
    // those go out of scope.
    loop->clear();
    EXPECT_EQ(first->refCount(), 1u);
    EXPECT_EQ(t3->refCount(), 1u);
}

TEST_F(RunLoopTest, ADescriptorClosedWhileRegisteredIsReportedAndNoLongerPolled)
{
    auto handler = make<Handler>();
    Pipe pipe;
    api()->registerEventHandler(handler.get(), pipe.readEnd());
    pipe.closeReadEnd();
    EXPECT_EQ(loop->runOnce(0ms), 0);
    // The second pass shows that the closed descriptor is reported only once: the fault count
    // below is still 1.
    EXPECT_EQ(loop->runOnce(0ms), 0);
    EXPECT_EQ(handler->fdCalls, 0);
    EXPECT_EQ(loop->faults().closedDescriptors, 1);
    EXPECT_EQ(loop->eventHandlerCount(), 1u) << "still registered until the plug-in says so";
    EXPECT_EQ(api()->unregisterEventHandler(handler.get()), kResultOk);
}

TEST_F(RunLoopTest, RefusesCallsFromOtherThreads)
{
    auto handler = make<Handler>();
    tresult result = kResultOk;
    // Joining before the result is read orders the two threads, so `result` needs no lock.
    std::thread([&] { result = api()->registerTimer(handler.get(), 10); }).join();
    EXPECT_EQ(result, kResultFalse);
    EXPECT_EQ(loop->timerCount(), 0u);
    EXPECT_EQ(loop->faults().wrongThreadCalls, 1);
}

TEST_F(RunLoopTest, RunUntilStopsWhenTheConditionHoldsOrTheTimeIsUp)
{
    auto timer = make<Handler>();
    api()->registerTimer(timer.get(), 2);
    EXPECT_TRUE(loop->runUntil([&] { return timer->ticks >= 3; }, 5s));
    // Exactly three, though the condition allows more: the loop must test it again after the tick
    // that fulfils it.
    EXPECT_EQ(timer->ticks, 3);
    EXPECT_TRUE(loop->runUntil([] { return true; }, 0ms)) << "checked before any wait";
    const auto start = RunLoop::Clock::now();
    // The 2 ms timer keeps firing during this wait, and its callbacks must not end it early.
    EXPECT_FALSE(loop->runUntil([] { return false; }, 30ms));
    EXPECT_GE(RunLoop::Clock::now() - start, 30ms);
    api()->unregisterTimer(timer.get());
}
