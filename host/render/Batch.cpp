/*
 * Renders a list of jobs on a pool of threads and hands the results back in list order on the
 * calling thread. Workers claim indexes from a shared counter and put each result or exception
 * into that job's slot; the caller waits on the slots in turn. One mutex guards the counter, the
 * stop flag and the slots, and rendering itself runs outside it. With one thread the pool is
 * skipped.
 */
#include "Batch.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <pthread.h>

namespace tovrane_render {

namespace {

// Signals that end the program are taken by the thread that waits for the results, not by a
// thread that renders.
void leaveSignalsToTheMainThread()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The frames of all inputs, or -1 when one does not say.
std::int64_t totalFrames(const std::vector<Job>& jobs, const SessionSettings& settings,
                         double* seconds)
{
    std::int64_t total = 0;
    *seconds = 0.0;
    for (auto& job : jobs) {
        if (!job.in || job.in->frames() < 0)
            return -1;
        total += job.in->frames();
        *seconds += static_cast<double>(job.in->frames()) / job.in->sampleRate();
    }
    // Each file processes its latency again after the input when it is trimmed.
    if (settings.trimLatency)
        total += static_cast<std::int64_t>(jobs.size()) * 64;
    return total;
}

} // namespace

int defaultParallelJobs(size_t jobs)
{
    // hardware_concurrency may return 0 when the count is unknown; raising it to 1 keeps the
    // clamp's bounds in order.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::clamp<size_t>(jobs, 1, cores));
}

void renderBatch(const Session& session, std::vector<Job>& jobs, const SessionSettings& settings,
                 int parallel, const std::function<void(size_t, JobResult&)>& done)
{
    // With 3 jobs, a request for 8 becomes 3 and one for -2 becomes 1; an empty list also gives 1
    // and takes the sequential path, which then does nothing.
    parallel = static_cast<int>(std::clamp<size_t>(static_cast<size_t>(std::max(parallel, 1)), 1,
                                                   std::max<size_t>(jobs.size(), 1)));
    if (parallel == 1) {
        for (size_t i = 0; i < jobs.size(); ++i) {
            JobResult r = session.run(jobs[i], settings);
            done(i, r);
        }
        return;
    }

    double seconds = 0.0;
    const std::int64_t total = totalFrames(jobs, settings, &seconds);
    BatchProgress progress(settings.progress && seconds > kProgressSeconds, total,
                           static_cast<int>(jobs.size()));
    SessionSettings shared = settings;
    shared.batch = &progress;

    struct Slot {
        bool finished = false;
        std::optional<JobResult> result;
        std::exception_ptr error;
    };
    // Sized before any thread starts and never resized, so the references to its elements stay
    // valid.
    std::vector<Slot> slots(jobs.size());
    std::mutex mutex;
    std::condition_variable finished;
    size_t next = 0;
    bool stop = false;

    auto work = [&] {
        leaveSignalsToTheMainThread();
        while (true) {
            size_t i = 0;
            {
                const std::lock_guard lock(mutex);
                if (stop || next >= jobs.size())
                    return;
                // Claimed under the same lock that tests stop, so once stop is set next no longer
                // moves and i >= next means that job i will never start.
                i = next++;
            }
            Slot outcome;
            try {
                outcome.result = session.run(jobs[i], shared);
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is carried
                // to the caller in the slot.
                outcome.error = std::current_exception();
            }
            progress.fileDone();
            const std::lock_guard lock(mutex);
            outcome.finished = true;
            if (outcome.error)
                stop = true;
            slots[i] = std::move(outcome);
            finished.notify_all();
        }
    };
    std::vector<std::thread> threads;
    std::exception_ptr first;
    try {
        for (int t = 0; t < parallel; ++t)
            threads.emplace_back(work);
        for (size_t i = 0; i < jobs.size(); ++i) {
            std::unique_lock lock(mutex);
            // A job that never started (after a failure) is never finished.
            finished.wait(lock, [&] { return slots[i].finished || (stop && i >= next); });
            // If job 1 fails when next is 4, jobs 2 and 3 are still awaited and handed over, and
            // the loop ends here at 4.
            if (!slots[i].finished)
                break;
            if (slots[i].error) {
                if (!first)
                    first = slots[i].error;
                continue;
            }
            JobResult r = std::move(*slots[i].result);
            // Released before done runs, so that workers can store results and claim jobs
            // meanwhile.
            lock.unlock();
            progress.pause();
            done(i, r);
            progress.resume();
        }
    } catch (...) {
        // No thread could be started, or `done` failed (stdout closed or full): let the jobs
        // under way finish, start none.
        if (!first)
            first = std::current_exception();
        // Unwinding has already released the loop's lock, so taking the mutex again cannot
        // deadlock.
        const std::lock_guard lock(mutex);
        stop = true;
    }
    // The workers use this function's locals by reference, so all must end before it returns or
    // throws.
    for (auto& t : threads)
        t.join();
    progress.finish();
    if (first)
        std::rethrow_exception(first);
}

} // namespace tovrane_render
