// The tests' JACK servers register in this process's own /dev/shm, never in the machine's,
// where servers left by other processes could have filled JACK's registry.
#include "PlayHarness.h"

using namespace play_test;

TEST(OwnShm, TheTestsServersRegisterWhereNoOtherProcessLooks)
{
    if (!gOwnShm)
        GTEST_SKIP() << "the kernel gave this process no /dev/shm of its own";
    JackServer server(48000, 128);
    ASSERT_TRUE(server.up());
    const std::string ours = slurp("/dev/shm/jack-shm-registry");
    EXPECT_NE(ours.find(server.name()), std::string::npos);
    // The parent (ctest, or the shell) sees the machine's /dev/shm.
    const fs::path theirs =
        "/proc/" + std::to_string(::getppid()) + "/root/dev/shm/jack-shm-registry";
    std::error_code ec;
    if (fs::exists(theirs, ec)) {
        EXPECT_EQ(slurp(theirs).find(server.name()), std::string::npos);
    }
    EXPECT_NE(fs::read_symlink("/proc/self/ns/mnt", ec),
              fs::read_symlink("/proc/" + std::to_string(::getppid()) + "/ns/mnt", ec));
}
