// The player's engine in this process, with the built bundle: JACK's process thread
// allocates nothing while edits arrive from the main thread and the server changes its
// period (the plug-in is set up again on the main thread, and plays on). CI runs this
// suite under ThreadSanitizer.
#include "PlayHarness.h"

#include "Engine.h"
#include "common/CountingAllocator.h"

#include <pthread.h>

using namespace play_test;
using tovrane_play::Engine;
using tovrane_play::EngineOptions;

namespace {

// The threads JACK started for the engine's client (its notification and process threads).
constexpr int kThreads = 8;
std::atomic<pthread_t> gInitThreads[kThreads]{};
std::atomic<int> gInits{0};

bool initialised(pthread_t thread)
{
    for (int i = 0; i < std::min(gInits.load(), kThreads); ++i)
        if (pthread_equal(gInitThreads[i].load(), thread))
            return true;
    return false;
}

double energy(const Channels& c)
{
    double e = 0.0;
    for (double v : c[0])
        e += v * v;
    return e;
}

TEST(Engine, NoAllocationOnTheJackThreadWhileEditsArriveAndThePeriodChanges)
{
    JackServer server(48000, 128);
    ASSERT_TRUE(server.up());
    auto plugin = tovrane_test::makePlugin("tovrane-play");
    EngineOptions options;
    options.clientName = ownName("engine");
    options.connect = false;
    options.threadInit = [] {
        if (const int i = gInits.fetch_add(1); i < kThreads)
            gInitThreads[i].store(pthread_self());
        counting_allocator::tCounting = true;
    };
    Engine engine(*plugin, options);
    Source source(server, liveSignal(48000, 4.0));
    Sink sink(server, 6.0);
    engine.start({{tovrane_test::Id::Threshold, 0.5}});
    for (const char* side : {"L", "R"}) {
        ASSERT_TRUE(
            source.connect(source.name() + ":main_" + side, ownName("engine") + ":in_" + side));
        ASSERT_TRUE(sink.connect(ownName("engine") + ":out_" + side, sink.name() + ":in_" + side));
    }
    source.play();
    sink.record();
    ASSERT_TRUE(sink.recording());
    counting_allocator::gAllocations = 0;

    // The editor's way: edits on the main thread, while the main thread keeps serving.
    auto edit = [&](std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
            engine.edits().push(tovrane_test::Id::Threshold, (i % 10) / 10.0);
            engine.edits().push(tovrane_test::Id::Output, (i % 7) / 7.0);
            engine.service();
            std::this_thread::sleep_for(2ms);
        }
    };
    edit(300ms);
    ASSERT_EQ(jack_set_buffer_size(source.get(), 256), 0);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (engine.restarts() == 0 && std::chrono::steady_clock::now() < deadline) {
        engine.service();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(engine.restarts(), 1);
    EXPECT_EQ(engine.periodSize(), 256u);
    const std::size_t before = sink.frames();
    edit(300ms);
    const std::size_t after = sink.frames();
    EXPECT_TRUE(initialised(jack_client_thread_id(engine.client())))
        << "allocations are counted on JACK's process thread";
    engine.stop();
    if (counting_allocator::kCountsAllocations) {
        EXPECT_EQ(counting_allocator::gAllocations.load(), 0);
    }
    // It plays on at the new period.
    ASSERT_GT(after, before + 48000 / 10);
    EXPECT_GT(energy(sink.from(sink.start() + static_cast<jack_nframes_t>(before), after - before)),
              1.0);
}

} // namespace
