// A one-line progress bar on stderr, redrawn in place; silent unless enabled.
#pragma once

#include <cstdint>
#include <string>

namespace tovrane_render {

class Progress {
public:
    // Shows nothing unless `enabled` and the total is known.
    Progress(bool enabled, std::string label, std::int64_t total);
    ~Progress();

    void update(std::int64_t done);
    // Clears the line.
    void finish();

private:
    bool enabled_;
    std::string label_;
    std::int64_t total_;
    int shown_ = -1;
};

// Whether stderr is a terminal.
bool stderrIsTerminal();

} // namespace tovrane_render
