/*
 * Draws a bar over itself with carriage returns when the whole percentage changes, and blanks it
 * at the end or on destruction.
 */
#include "Progress.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace tovrane_render {

bool stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

// A total of zero or less disables the bar, so update() can divide by it.
Progress::Progress(bool enabled, std::string label, std::int64_t total)
    : enabled_(enabled && total > 0), label_(std::move(label)), total_(total)
{}

Progress::~Progress()
{
    finish();
}

void Progress::update(std::int64_t done)
{
    if (!enabled_)
        return;
    const int percent = static_cast<int>(std::clamp<std::int64_t>(done * 100 / total_, 0, 100));
    if (percent == shown_)
        return;
    shown_ = percent;
    constexpr int kWidth = 30;
    // At 50 percent, 15 of the 30 places are filled.
    const int filled = percent * kWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '.');
    std::fprintf(stderr, "\r[%s] %3d%%  %s", bar.c_str(), percent, label_.c_str());
    std::fflush(stderr);
}

void Progress::finish()
{
    // A negative shown_ means nothing is on the line to clear, which also makes a second call do
    // nothing.
    if (!enabled_ || shown_ < 0)
        return;
    // Blank the line so the summary starts clean.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(40 + label_.size()), "");
    std::fflush(stderr);
    shown_ = -1;
    enabled_ = false;
}

} // namespace tovrane_render
