// A private X server for tests: Xvfb on a display number of its own choosing (-displayfd),
// so that tests running in parallel never meet.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace vst3host::x11 {

struct XvfbOptions {
    int width = 1280;
    int height = 800;
    // Point DISPLAY at the server while it runs (plug-ins open their own connection from
    // it, as in a real session); the previous value comes back when it stops.
    bool exportDisplay = true;
    std::chrono::milliseconds startTimeout{10000};
};

class XvfbServer {
public:
    // Xvfb's path on PATH; empty when it is not installed.
    static std::optional<std::string> executable();
    // The reason tests give when they skip for want of Xvfb.
    static const char* missingMessage();

    // Starts the server (depth 24, no TCP) and waits until it answers. Throws
    // std::runtime_error with Xvfb's own messages when it does not come up.
    explicit XvfbServer(const XvfbOptions& options = {});
    // Stops the server.
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // One server per process for the given size, started on first use and stopped at exit.
    static std::shared_ptr<XvfbServer> shared(const XvfbOptions& options = {});

    const std::string& displayName() const { return displayName_; } // ":N"
    int displayNumber() const { return displayNumber_; }
    int width() const { return options_.width; }
    int height() const { return options_.height; }
    bool running() const { return pid_ > 0; }
    void stop();

private:
    std::string readLog() const;

    XvfbOptions options_;
    int pid_ = -1;
    int displayNumber_ = -1;
    std::string displayName_;
    std::string logPath_;
    std::optional<std::string> previousDisplay_;
};

} // namespace vst3host::x11
