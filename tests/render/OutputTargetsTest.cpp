// What an output name may stand for: a regular file or nothing is replaced whole and only
// when complete; a FIFO or a device is written directly and stays what it is; a symlink is
// written through, to its target by the same rules; a folder is refused before anything
// runs. Long names stay within the file system's limit, temporary files included.
#include "RenderHarness.h"

#include <sys/sysmacros.h>

using namespace render_test;

namespace {

constexpr size_t kFrames = 6000;

class OutputTargets : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        writeAudio(work / "in.wav", material(2, kFrames, 31));
    }

    Outcome render(std::vector<std::string> extra)
    {
        std::vector<std::string> args{(work / "in.wav").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return runRender(args, logs);
    }

    // A character device node in the work folder with the numbers of a kernel device
    // (1,3 is null, 1,7 is full); skips the test where nodes cannot be made.
    void makeDevice(const fs::path& path, unsigned minor)
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "making a device node needs root";
        if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0)
            GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    }

    // The state a plain run stores, for comparison.
    std::vector<std::uint8_t> plainState()
    {
        const Outcome run =
            runRender({"--set", "Threshold=3", "--state-out", (logs / "plain.bin").string()}, logs);
        EXPECT_EQ(run.status, 0) << run.err;
        return bytesOf(logs / "plain.bin");
    }
};

TEST_F(OutputTargets, FifosAreWrittenDirectlyAndStayFifos)
{
    const auto expected = plainState();
    FifoReader state(work / "state.fifo");
    FifoReader audio(work / "out.au");
    FifoReader plot(work / "plot.png");
    const Outcome run =
        render({"-o", (work / "out.au").string(), "--plot", (work / "plot.png").string(), "--set",
                "Threshold=3", "--state-out", (work / "state.fifo").string()});
    const std::string stateBytes = state.take();
    const std::string audioBytes = audio.take();
    const std::string plotBytes = plot.take();
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"state.fifo", "out.au", "plot.png"})
        EXPECT_TRUE(isFifo(work / name)) << name << " was replaced";
    EXPECT_EQ(listing(work), (std::set<std::string>{"in.wav", "out.au", "plot.png", "state.fifo"}));
    EXPECT_EQ(std::vector<std::uint8_t>(stateBytes.begin(), stateBytes.end()), expected);
    EXPECT_EQ(plotBytes.substr(1, 3), "PNG");

    // The audio that went through the FIFO is the whole render.
    std::ofstream(logs / "copy.au", std::ios::binary) << audioBytes;
    const Audio out = readAudio(logs / "copy.au");
    ASSERT_EQ(out.channels.size(), 2u);
    EXPECT_EQ(out.channels[0].size(), kFrames);
}

TEST_F(OutputTargets, DevicesAreWrittenDirectlyAndStayDevices)
{
    const std::vector<std::string> nodes{"null.wav", "null.png", "null.bin"};
    for (auto& name : nodes) {
        makeDevice(work / name, 3);
        if (IsSkipped())
            return;
    }
    const Outcome run =
        render({"-o", (work / "null.wav").string(), "--plot", (work / "null.png").string(),
                "--state-out", (work / "null.bin").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    for (auto& name : nodes) {
        struct stat st {};
        ASSERT_EQ(::lstat((work / name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << name << " was replaced";
    }
    EXPECT_EQ(listing(work), (std::set<std::string>{"in.wav", "null.wav", "null.png", "null.bin"}));
}

TEST_F(OutputTargets, AFullDeviceIsAnErrorThatNamesTheCause)
{
    makeDevice(work / "full.png", 7);
    if (IsSkipped())
        return;
    const Outcome run =
        render({"-o", (work / "out.wav").string(), "--plot", (work / "full.png").string(),
                "--state-out", (work / "s.bin").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("full.png: No space left on device"), std::string::npos) << run.err;
    struct stat st {};
    ASSERT_EQ(::lstat((work / "full.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device node was replaced";
    EXPECT_EQ(listing(work), (std::set<std::string>{"in.wav", "full.png"}));
}

TEST_F(OutputTargets, SymlinksAreWrittenThroughToTheirTargets)
{
    fs::create_directories(work / "real");
    writeAudio(work / "real" / "old.wav", material(1, 100, 32));
    // An existing target, a dangling relative one, and a chain of two links.
    fs::create_symlink(work / "real" / "old.wav", work / "out.wav");
    fs::create_symlink(fs::path("real") / "plot.png", work / "plot.png");
    fs::create_symlink(work / "real" / "state.bin", work / "real" / "state-link");
    fs::create_symlink(work / "real" / "state-link", work / "state.bin");
    const Outcome run =
        render({"-o", (work / "out.wav").string(), "--plot", (work / "plot.png").string(), "--set",
                "Threshold=3", "--state-out", (work / "state.bin").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* link : {"out.wav", "plot.png", "state.bin", "real/state-link"})
        EXPECT_TRUE(fs::is_symlink(work / link)) << link << " was replaced";
    EXPECT_EQ(listing(work),
              (std::set<std::string>{"in.wav", "out.wav", "plot.png", "real", "state.bin"}));
    EXPECT_EQ(listing(work / "real"),
              (std::set<std::string>{"old.wav", "plot.png", "state-link", "state.bin"}));
    const Audio out = readAudio(work / "real" / "old.wav");
    ASSERT_EQ(out.channels.size(), 2u);
    EXPECT_EQ(out.channels[0].size(), kFrames);
    EXPECT_EQ(bytesOf(work / "real" / "state.bin"), plainState());
    EXPECT_EQ(slurp(work / "real" / "plot.png").substr(1, 3), "PNG");
}

TEST_F(OutputTargets, LongestLegalNamesAreWritten)
{
    const long most = ::pathconf(work.c_str(), _PC_NAME_MAX);
    ASSERT_GT(most, 16);
    const std::string audio = std::string(static_cast<size_t>(most) - 4, 'a') + ".wav";
    const std::string plot = std::string(static_cast<size_t>(most) - 4, 'p') + ".png";
    const std::string state = std::string(static_cast<size_t>(most), 's');
    const Outcome run = render({"-o", (work / audio).string(), "--plot", (work / plot).string(),
                                "--state-out", (work / state).string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(listing(work), (std::set<std::string>{"in.wav", audio, plot, state}));
}

} // namespace
