// play_tests' main. Before any test, this process takes a /dev/shm of its own (a mount
// namespace, inside a user namespace when not root), which jackd, tovrane-play and the test's
// own clients then share. JACK keeps its machine-wide server registry (eight entries), its
// sockets and its semaphores there: servers that other processes left on this machine cannot
// fill the registry under the tests, and nothing a test leaves behind outlives it. Where the
// kernel refuses, the tests run on the machine's /dev/shm and say so.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool writeFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// Enters the new namespaces; an empty answer when it did, else what failed.
std::string privateShm()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNS) != 0) {
        // Unprivileged: a user namespace that maps this user to itself gives the right to mount.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("unshare: ") + std::strerror(errno);
        const std::string uidMap = std::to_string(uid) + " " + std::to_string(uid) + " 1";
        const std::string gidMap = std::to_string(gid) + " " + std::to_string(gid) + " 1";
        if (!writeFile("/proc/self/uid_map", uidMap) ||
            !writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/gid_map", gidMap))
            return std::string("the user namespace's maps: ") + std::strerror(errno);
    }
    // Mounts made here stay here.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making / private: ") + std::strerror(errno);
    if (::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return std::string("mounting /dev/shm: ") + std::strerror(errno);
    return {};
}

} // namespace

namespace play_test {
bool gOwnShm = false;
}

int main(int argc, char** argv)
{
    // Threads started later (JACK's, the tests') share the main thread's namespaces.
    const std::string failed = privateShm();
    play_test::gOwnShm = failed.empty();
    if (!play_test::gOwnShm)
        std::fprintf(stderr, "note: the tests share this machine's /dev/shm (%s)\n",
                     failed.c_str());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
