// A one-line progress bar on stderr, redrawn in place; silent unless enabled. Files rendered
// at once share one line, a BatchProgress, which their Progress objects report to.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace tovrane_render {

class BatchProgress;

class Progress {
public:
    // Shows nothing unless `enabled` and the total is known. With a batch, reports to it
    // instead and shows nothing of its own.
    Progress(bool enabled, std::string label, std::int64_t total, BatchProgress* batch = nullptr);
    ~Progress();

    void update(std::int64_t done);
    // Clears the line.
    void finish();

private:
    bool enabled_;
    std::string label_;
    std::int64_t total_;
    int shown_ = -1;
    BatchProgress* batch_;
    std::int64_t reported_ = 0;
};

// The progress of several files rendered at once, on one line: the frames done of all of
// them, and how many files are complete. Safe to use from any thread.
class BatchProgress {
public:
    // Shows nothing unless `enabled` and the total is known.
    BatchProgress(bool enabled, std::int64_t totalFrames, int files);
    ~BatchProgress();

    void advance(std::int64_t frames);
    void fileDone();

    // A note on stderr, on a line of its own under the bar.
    void note(const std::string& line);

    // Clears the line and keeps it clear (for the summaries on stdout) until resume().
    void pause();
    void resume();
    // Clears the line for good.
    void finish();

private:
    void drawLocked(bool force);
    void clearLocked();

    const bool enabled_;
    const std::int64_t total_;
    const int files_;
    std::atomic<std::int64_t> done_{0};
    std::atomic<int> filesDone_{0};
    std::mutex mutex_;
    std::atomic<int> shown_{-1};
    bool drawn_ = false;
    bool paused_ = false;
};

// Whether stderr is a terminal.
bool stderrIsTerminal();

} // namespace tovrane_render
