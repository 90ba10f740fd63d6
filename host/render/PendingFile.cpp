#include "PendingFile.h"

#include "RenderError.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace tovrane_render {

namespace {

// Paths of the temporary files in flight, readable from a signal handler.
constexpr int kSlots = 16;
constexpr size_t kPathCapacity = 4096;
std::array<char[kPathCapacity], kSlots> gPaths{};
std::array<std::atomic<bool>, kSlots> gUsed{};

int claimSlot(const std::string& path)
{
    if (path.size() >= kPathCapacity)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (!gUsed[static_cast<size_t>(i)].compare_exchange_strong(expected, true))
            continue;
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
    for (int i = 0; i < kSlots; ++i)
        if (gUsed[static_cast<size_t>(i)].load())
            ::unlink(gPaths[static_cast<size_t>(i)]);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

void installCleanupHandlers()
{
    static const bool installed = [] {
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            std::signal(sig, removePendingAndExit);
        return true;
    }();
    (void)installed;
}

PendingFile::PendingFile(std::filesystem::path target) : target_(std::move(target))
{
    const auto folder =
        target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
    std::string name = ".";
    name += target_.filename().string();
    name += ".tmp-XXXXXX";
    std::string pattern = (folder / name).string();
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0)
        throw RenderError("cannot write " + target_.string() + ": " + std::strerror(errno));
    temporary_ = pattern;
    slot_ = claimSlot(pattern);
    // mkstemp makes the file private; outputs get the permissions a plain create would give.
    ::fchmod(fd_, 0666 & ~currentUmask());
}

PendingFile::~PendingFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_)
        ::unlink(temporary_.c_str());
    freeSlot(slot_);
}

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
            throw RenderError("cannot write " + target_.string() + ": " +
                              std::strerror(n < 0 ? errno : EIO));
        done += static_cast<size_t>(n);
    }
}

void PendingFile::commit()
{
    if (fd_ >= 0) {
        const int fd = release();
        if (::close(fd) != 0)
            throw RenderError("cannot write " + target_.string() + ": " + std::strerror(errno));
    }
    std::error_code ec;
    std::filesystem::rename(temporary_, target_, ec);
    if (ec)
        throw RenderError("cannot write " + target_.string() + ": " + ec.message());
    committed_ = true;
}

} // namespace tovrane_render
