/*
 * Starts an Xvfb server as a child process, learns which display it took, and stops it again. The
 * constructor forks, reads the display number from a pipe, then tries connections until one
 * succeeds, and may export DISPLAY. stop() undoes all of this, both from the destructor and from
 * the constructor's timeout paths. shared() keeps one server per screen size for the whole
 * process.
 */
#include "vst3host/x11/Xvfb.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace vst3host::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// Owns a descriptor, with -1 for none. close() resets it, so closing early and then running the
// destructor closes it only once.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// Reads the display number Xvfb writes once it listens: digits and a newline.
std::optional<int> readDisplayNumber(int fd, Clock::time_point deadline)
{
    std::string text;
    while (text.find('\n') == std::string::npos) {
        // Recomputed each round, so partial reads and interrupted calls share one deadline. Less
        // than a full millisecond left truncates to 0 and counts as expired.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char buf[32];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt; // the server went away
        text.append(buf, static_cast<std::size_t>(n));
    }
    char* end = nullptr;
    // Parsing stops at the newline: "99\n" gives 99. If end has not moved, there were no digits.
    const long number = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || number < 0)
        return std::nullopt;
    return static_cast<int>(number);
}

// Opening a connection is the proof that the server accepts clients; it is closed again at once.
bool answers(const std::string& name)
{
    if (Display* d = XOpenDisplay(name.c_str())) {
        XCloseDisplay(d);
        return true;
    }
    return false;
}

} // namespace

std::optional<std::string> XvfbServer::executable()
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry stands for the current directory.
        const std::string candidate = (dir.empty() ? "." : dir) + "/Xvfb";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

const char* XvfbServer::missingMessage()
{
    return "Xvfb is not installed (Debian package xvfb): skipping this test of a real X11 window";
}

XvfbServer::XvfbServer(const XvfbOptions& options) : options_(options)
{
    const auto path = executable();
    if (!path)
        throw std::runtime_error(missingMessage());

    int pipeFds[2];
    // Close-on-exec keeps both ends out of any program started elsewhere in this process; the
    // child clears the flag on the write end alone.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    Fd readEnd(pipeFds[0]);
    Fd writeEnd(pipeFds[1]);

    char logTemplate[] = "/tmp/vst3host-xvfb-XXXXXX";
    Fd log(::mkostemp(logTemplate, O_CLOEXEC));
    if (log.fd < 0)
        throw std::runtime_error(std::string("log file: ") + std::strerror(errno));
    // mkostemp has replaced the X's in the array by now, so this is the real file name.
    logPath_ = logTemplate;

    // Everything the child needs is prepared before fork: after it, only exec-safe calls.
    const std::string screen =
        std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24";
    const std::string displayFd = std::to_string(writeEnd.fd);
    // With -displayfd the server picks a free display itself. -noreset keeps it from resetting
    // when its last client leaves, as happens after each probe by answers().
    std::vector<std::string> args = {*path,  "-displayfd", displayFd, "-screen", "0",
                                     screen, "-nolisten",  "tcp",     "-noreset"};
    // These pointers lead into the strings of args, which must stay unchanged until the exec.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // The server must not outlive a test process that dies.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal will come; the changed parent id
        // reveals it.
        if (::getppid() != parent)
            ::_exit(127);
        ::fcntl(writeEnd.fd, F_SETFD, 0);
        ::dup2(log.fd, STDOUT_FILENO);
        ::dup2(log.fd, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    pid_ = pid;
    // While the parent holds a write end, a server that exits early gives no end of file, and the
    // read would wait out the whole deadline.
    writeEnd.close();
    log.close();

    // One deadline covers both waits: for the number and for the first accepted connection.
    const auto deadline = Clock::now() + options_.startTimeout;
    const auto number = readDisplayNumber(readEnd.fd, deadline);
    if (!number) {
        // The log is read first because stop() deletes it. stop() is called by hand because a
        // constructor that throws gets no destructor call.
        const std::string why = readLog();
        stop();
        throw std::runtime_error("Xvfb did not report a display number; its output:\n" + why);
    }
    displayNumber_ = *number;
    displayName_ = ":" + std::to_string(displayNumber_);
    while (!answers(displayName_)) {
        if (Clock::now() >= deadline) {
            const std::string why = readLog();
            stop();
            throw std::runtime_error("Xvfb on " + std::to_string(displayNumber_) +
                                     " does not answer; its output:\n" + why);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (options_.exportDisplay) {
        // Copied before setenv, which may invalidate the pointer. With no old value,
        // previousDisplay_ stays empty and stop() unsets the variable.
        if (const char* old = std::getenv("DISPLAY"))
            previousDisplay_ = old;
        ::setenv("DISPLAY", displayName_.c_str(), 1);
    }
}

XvfbServer::~XvfbServer()
{
    stop();
}

// Each part resets its own field (pid_, displayName_, logPath_), so a repeated call, or one after
// a partial start, skips what is not there.
void XvfbServer::stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        // WNOHANG returns 0 while the child still runs. After five seconds SIGKILL follows, and
        // the blocking waitpid reaps the child so no zombie remains.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
    }
    if (options_.exportDisplay && !displayName_.empty()) {
        const char* now = std::getenv("DISPLAY");
        // DISPLAY is put back only if it still names this server; a value set by someone else
        // since then is kept.
        if (now && displayName_ == now) {
            if (previousDisplay_)
                ::setenv("DISPLAY", previousDisplay_->c_str(), 1);
            else
                ::unsetenv("DISPLAY");
        }
    }
    displayName_.clear();
    if (!logPath_.empty())
        ::unlink(logPath_.c_str());
    logPath_.clear();
}

std::string XvfbServer::readLog() const
{
    std::ifstream in(logPath_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only width and height form the key, so a running server of that size is returned whatever the
// other options say. The lock is held during startup, so concurrent callers wait instead of
// starting a second one.
std::shared_ptr<XvfbServer> XvfbServer::shared(const XvfbOptions& options)
{
    static std::mutex mutex;
    static std::map<std::pair<int, int>, std::shared_ptr<XvfbServer>> servers;
    std::lock_guard lock(mutex);
    // A new key yields a null pointer, which the check below treats like a server that has
    // stopped.
    auto& server = servers[{options.width, options.height}];
    if (!server || !server->running())
        server = std::make_shared<XvfbServer>(options);
    return server;
}

} // namespace vst3host::x11
