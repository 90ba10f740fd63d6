/*
 * Draws a percentage bar on stderr by returning to the start of the line and overwriting it. A
 * lone Progress draws for itself; with a batch it stays silent and passes on the frames gained
 * since its last update. The batch sums these in atomics, while a mutex guards the drawing and the
 * drawn and paused flags. Both destructors clear the line.
 */
#include "Progress.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace tovrane_render {

namespace {

constexpr int kWidth = 30;

std::string bar(int percent)
{
    // Rounds down, so 50 percent fills 15 of 30 cells and the bar is full only at 100.
    const int filled = percent * kWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '.');
    return bar;
}

int percentOf(std::int64_t done, std::int64_t total)
{
    // The total must be above zero, which both constructors require before enabling a bar. The
    // clamp holds a count that runs past the total at 100.
    return static_cast<int>(std::clamp<std::int64_t>(done * 100 / total, 0, 100));
}

} // namespace

bool stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

Progress::Progress(bool enabled, std::string label, std::int64_t total, BatchProgress* batch)
    : enabled_(enabled && total > 0 && !batch), label_(std::move(label)), total_(total),
      batch_(batch)
{}

Progress::~Progress()
{
    finish();
}

void Progress::update(std::int64_t done)
{
    if (batch_) {
        // `done` is cumulative but the batch adds up increments: updates of 512 and then 1024
        // advance it by 512 twice.
        batch_->advance(done - reported_);
        reported_ = done;
    }
    if (!enabled_)
        return;
    const int percent = percentOf(done, total_);
    if (percent == shown_)
        return;
    shown_ = percent;
    std::fprintf(stderr, "\r[%s] %3d%%  %s", bar(percent).c_str(), percent, label_.c_str());
    std::fflush(stderr);
}

void Progress::finish()
{
    if (!enabled_ || shown_ < 0)
        return;
    // Blank the line so the summary starts clean.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(40 + label_.size()), "");
    std::fflush(stderr);
    shown_ = -1;
    enabled_ = false;
}

BatchProgress::BatchProgress(bool enabled, std::int64_t totalFrames, int files)
    : enabled_(enabled && totalFrames > 0), total_(totalFrames), files_(files)
{}

BatchProgress::~BatchProgress()
{
    finish();
}

void BatchProgress::advance(std::int64_t frames)
{
    // fetch_add returns the old value, so the frames are added again to get the new sum.
    const std::int64_t done = done_.fetch_add(frames) + frames;
    if (!enabled_ || percentOf(done, total_) == shown_.load())
        return;
    // A thread that finds the line busy leaves it to the next update.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (lock.owns_lock())
        drawLocked(false);
}

void BatchProgress::fileDone()
{
    filesDone_.fetch_add(1);
    if (!enabled_)
        return;
    const std::lock_guard lock(mutex_);
    // Forced, since the file count changes even when the percentage does not.
    drawLocked(true);
}

void BatchProgress::note(const std::string& line)
{
    // One lock spans clearing, printing and redrawing, so no other thread's bar lands inside the
    // note. The note is printed even when the bar is disabled or paused.
    const std::lock_guard lock(mutex_);
    clearLocked();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    drawLocked(true);
}

void BatchProgress::pause()
{
    const std::lock_guard lock(mutex_);
    clearLocked();
    paused_ = true;
}

void BatchProgress::resume()
{
    const std::lock_guard lock(mutex_);
    paused_ = false;
    drawLocked(true);
}

void BatchProgress::finish()
{
    const std::lock_guard lock(mutex_);
    clearLocked();
    // Stays set so that a late advance() or fileDone() cannot bring the line back.
    paused_ = true;
}

void BatchProgress::drawLocked(bool force)
{
    if (!enabled_ || paused_)
        return;
    const int percent = percentOf(done_.load(), total_);
    if (percent == shown_.load() && !force)
        return;
    shown_.store(percent);
    drawn_ = true;
    std::fprintf(stderr, "\r[%s] %3d%%  %d of %d files", bar(percent).c_str(), percent,
                 filesDone_.load(), files_);
    std::fflush(stderr);
}

void BatchProgress::clearLocked()
{
    if (!drawn_)
        return;
    std::fprintf(stderr, "\r%*s\r", kWidth + 40, "");
    std::fflush(stderr);
    drawn_ = false;
}

} // namespace tovrane_render
