#include "PendingFile.h"

#include "RenderError.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrane_render {

namespace fs = std::filesystem;

namespace {

// Paths of the temporary files in flight, readable from a signal handler: enough for the
// outputs and plots of the most files rendered at once, and the state, preset and picture.
constexpr int kSlots = 160;
constexpr size_t kPathCapacity = 4096;
std::array<char[kPathCapacity], kSlots> gPaths{};
std::array<std::atomic<bool>, kSlots> gUsed{};
// Threads between creating a temporary file and registering it, and whether a cleanup signal
// has arrived: the handler waits for the first to reach 0, and no file is created after it
// began, so none escapes it on another thread.
std::atomic<int> gCreating{0};
std::atomic<bool> gDying{false};

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Returns -1 when the path does not fit or all 16 slots are taken. The output still works then,
// but a signal will not remove its temporary file.
int claimSlot(const std::string& path)
{
    if (path.size() >= kPathCapacity)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        // The exchange lets one thread win a slot. The flag goes up before the path is copied,
        // which is why the constructor blocks the cleanup signals around this call.
        if (!gUsed[static_cast<size_t>(i)].compare_exchange_strong(expected, true))
            continue;
        // The extra byte is the terminating NUL that unlink() needs; the check above leaves room
        // for it, as 4095 characters and the NUL fill the 4096 bytes.
        std::memcpy(gPaths[static_cast<size_t>(i)], path.c_str(), path.size() + 1);
        return i;
    }
    return -1;
}

void freeSlot(int slot)
{
    if (slot >= 0)
        gUsed[static_cast<size_t>(slot)].store(false);
}

extern "C" void removePendingAndExit(int sig)
{
    gDying.store(true);
    // A thread inside its creation window holds the cleanup signals back, so this handler
    // never runs on it and the wait ends.
    while (gCreating.load() > 0) {
    }
    for (int i = 0; i < kSlots; ++i)
        if (gUsed[static_cast<size_t>(i)].load())
            ::unlink(gPaths[static_cast<size_t>(i)]);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Holds the cleanup signals back while a temporary file is created and registered, so none
// can slip between the two.
class CleanupSignalsHeld {
public:
    CleanupSignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int sig : kCleanupSignals)
            sigaddset(&held, sig);
        // Saves the old mask, so the destructor leaves a signal blocked if the caller had it
        // blocked. A signal that arrives meanwhile stays pending until then.
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~CleanupSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

// The process's umask, read once: reading it means setting it, which would race with files
// created on other threads.
mode_t currentUmask()
{
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

std::string cannotWrite(const fs::path& target, const std::string& why)
{
    return "cannot write " + shownOutput(target) + ": " + why;
}

// The temporary file's name beside `target`: hidden, and cut short where the target's name
// is so long that the suffix would take it over the folder's limit.
std::string temporaryPattern(const fs::path& target)
{
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string suffix = ".tmp-XXXXXX";
    long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (most <= 0)
        most = 255;
    std::string name = target.filename().string();
    // Room for the leading dot and the 11 characters of the suffix: with a limit of 255 bytes, 243
    // remain for the name.
    const size_t room = static_cast<size_t>(most) - 1 - suffix.size();
    if (name.size() > room) {
        name.resize(room);
        // Not in the middle of a UTF-8 sequence.
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xc0) == 0x80)
            name.pop_back();
        // The loop stopped at a lead byte whose continuation bytes are gone, so it goes too. A
        // character that ended exactly at the cut is also dropped, which merely shortens the name.
        if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xc0)
            name.pop_back();
    }
    return (folder / ("." + name + suffix)).string();
}

} // namespace

OutputTarget outputTarget(const fs::path& name)
{
    OutputTarget t;
    t.path = name;
    if (isStandardStream(name)) {
        struct stat st {};
        if (::fstat(STDOUT_FILENO, &st) != 0)
            throw RenderError(cannotWrite(name, std::strerror(errno)));
        if (::isatty(STDOUT_FILENO))
            throw RenderError(cannotWrite(name, "it is a terminal; send it into a pipe or a file "
                                                "(| program, > file)"));
        t.kind = OutputTarget::Kind::Direct;
        t.characterDevice = S_ISCHR(st.st_mode);
        t.pipe = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
        return t;
    }
    // Symlinks are followed one by one, so a dangling one leads to the name it points at.
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(t.path.c_str(), &st) != 0) {
            if (errno != ENOENT)
                throw RenderError(cannotWrite(name, std::strerror(errno)));
            t.kind = OutputTarget::Kind::Absent;
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            if (hops >= 40)
                throw RenderError(cannotWrite(name, std::strerror(ELOOP)));
            std::error_code ec;
            const fs::path next = fs::read_symlink(t.path, ec);
            if (ec)
                throw RenderError(cannotWrite(name, ec.message()));
            t.path = next.is_absolute() ? next : t.path.parent_path() / next;
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            t.kind = OutputTarget::Kind::Regular;
        } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode)) {
            t.kind = OutputTarget::Kind::Direct;
            t.characterDevice = S_ISCHR(st.st_mode);
            t.pipe = S_ISFIFO(st.st_mode);
        } else if (S_ISDIR(st.st_mode)) {
            throw RenderError(cannotWrite(name, "is a folder"));
        } else {
            throw RenderError(cannotWrite(name, "is not a file, a device or a FIFO"));
        }
        break;
    }
    if (t.kind != OutputTarget::Kind::Direct) {
        const fs::path folder = t.path.has_parent_path() ? t.path.parent_path() : fs::path(".");
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            throw RenderError(cannotWrite(name, "no folder " + shown(folder)));
    }
    return t;
}

void checkWritable(const fs::path& target)
{
    if (outputTarget(target).kind != OutputTarget::Kind::Direct)
        PendingFile probe(target);
}

void installCleanupHandlers()
{
    static const bool installed = [] {
        struct sigaction cleanup {};
        cleanup.sa_handler = removePendingAndExit;
        sigemptyset(&cleanup.sa_mask);
        for (int sig : kCleanupSignals)
            sigaddset(&cleanup.sa_mask, sig);
        for (int sig : kCleanupSignals) {
            struct sigaction current {};
            if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
                continue;
            sigaction(sig, &cleanup, nullptr);
        }
        std::signal(SIGPIPE, SIG_IGN);
        currentUmask();
        return true;
    }();
    (void)installed;
}

PendingFile::PendingFile(fs::path target) : target_(std::move(target))
{
    resolved_ = outputTarget(target_);
    if (resolved_.kind == OutputTarget::Kind::Direct) {
        fd_ = isStandardStream(target_)
                  ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)
                  : ::open(resolved_.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0)
            throw RenderError(cannotWrite(target_, std::strerror(errno)));
        return;
    }
    std::string pattern = temporaryPattern(resolved_.path);
    {
        const CleanupSignalsHeld held;
        gCreating.fetch_add(1);
        if (gDying.load()) {
            // The process is being ended: create nothing the handler could miss.
            gCreating.fetch_sub(1);
            throw RenderError(cannotWrite(target_, "interrupted"));
        }
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        const int error = errno;
        if (fd_ >= 0)
            slot_ = claimSlot(pattern);
        gCreating.fetch_sub(1);
        if (fd_ < 0)
            throw RenderError(cannotWrite(target_, std::strerror(error)));
    }
    temporary_ = pattern;
    // mkstemp makes the file private; outputs get the permissions a plain create would give.
    ::fchmod(fd_, 0666 & ~currentUmask());
}

// The slot is freed last, so a signal during the steps before still finds the path.
PendingFile::~PendingFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !temporary_.empty())
        ::unlink(temporary_.c_str());
    freeSlot(slot_);
}

// Clearing the member keeps commit() and the destructor from closing a descriptor the caller now
// owns.
int PendingFile::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void PendingFile::write(std::span<const std::uint8_t> bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw RenderError(cannotWrite(target_, std::strerror(n < 0 ? errno : EIO)));
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
        done += static_cast<size_t>(n);
    }
}

void PendingFile::commit()
{
    if (fd_ >= 0) {
        const int fd = release();
        // Some file systems report a failed write only on close, so this is checked before the
        // rename. release() has cleared the member, so the destructor does not close it twice.
        if (::close(fd) != 0)
            throw RenderError(cannotWrite(target_, std::strerror(errno)));
    }
    if (!temporary_.empty()) {
        std::error_code ec;
        // Both names are in the same folder, so the rename replaces the target in one step. It
        // goes to the resolved path, which leaves a symlink in place. On failure committed_ stays
        // false and the destructor removes the temporary file.
        fs::rename(temporary_, resolved_.path, ec);
        if (ec)
            throw RenderError(cannotWrite(target_, ec.message()));
    }
    committed_ = true;
}

} // namespace tovrane_render
