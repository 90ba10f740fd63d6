// The shell around the program: closed or failing standard streams, a reader that goes
// away, hang-ups with and without nohup, and an input that is a pipe.
#include "RenderHarness.h"

using namespace render_test;

namespace {

// Runs the renderer under awkward surroundings and checks its exit status or signal, its messages
// and the files it leaves. Streams describes what the child gets as standard output and whether it
// ignores hang-ups; startRender and finish are used apart where the test must act while the child
// lives. Two FIFO helpers set the timing: HeldRender stalls a render in the middle of its output,
// and FifoFeeder supplies an input that can be read just once. In both, the FIFO has to be in
// place before the program starts.
constexpr size_t kFrames = 6000;
// Long enough that its output fills a pipe many times over.
constexpr size_t kLongFrames = 96000;

// Every test starts with a stereo in.wav and a mono b.wav in the work directory, so exact listings
// must include both.
class Shell : public RenderTest {
protected:
    void SetUp() override
    {
        // GoogleTest calls only the most derived SetUp, so the base version has to be called by
        // hand.
        RenderTest::SetUp();
        writeAudio(work / "in.wav", material(2, kFrames, 41));
        writeAudio(work / "b.wav", material(1, kFrames, 42));
    }

    // Temporary files are hidden; none may be left anywhere.
    static void expectNoTemporaries(const fs::path& dir)
    {
        for (auto& e : fs::recursive_directory_iterator(dir))
            EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
    }
};

TEST_F(Shell, ClosedStdoutKeepsTheSummaryOutOfTheFiles)
{
    const std::vector<std::string> args{(work / "in.wav").string(),
                                        "-o",
                                        (work / "out.wav").string(),
                                        "--set",
                                        "Threshold=4",
                                        "--state-out",
                                        (work / "s.bin").string()};
    Streams closed;
    // With descriptor 1 closed, the next file a process opens can receive that number, and text
    // meant for standard output would then land in it.
    closed.closeStdout = true;
    const Outcome run = runRender(args, logs, closed);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto state = bytesOf(work / "s.bin");
    EXPECT_EQ(state.size(), 96u);
    // The same bytes as with an open stdout.
    std::vector<std::string> open = args;
    // The second run writes into logs so that it doesn't replace the files of the first. The two
    // paths are found by position, last and third, so changes to args must keep them there.
    open.back() = (logs / "s.bin").string();
    open[2] = (logs / "out.wav").string();
    ASSERT_EQ(runRender(open, logs).status, 0);
    EXPECT_EQ(state, bytesOf(logs / "s.bin"));
}

TEST_F(Shell, AFailedWriteToStdoutIsAnError)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    Streams full;
    full.stdoutTo = "/dev/full";
    // Three sources of text: the parameter table, the help and the summary after a render. Output
    // to a device like this may be buffered, so the failure can appear as late as the final flush.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--list-params"},
             {"--help"},
             {(work / "in.wav").string(), "-o", (work / "out.wav").string()}}) {
        const Outcome run = runRender(args, logs, full);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_NE(run.err.find("error: cannot write to standard output: No space left on device"),
                  std::string::npos)
            << run.err;
    }
}

TEST_F(Shell, AClosedPipeEndsTheBatchWithAnErrorAndNoTemporaryFiles)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ::close(pipeFds[0]); // the reader is gone, as after `| head -1`
    Streams piped;
    // The test closes its own copy of the write end only after the start, since the child needs it
    // until then.
    piped.stdoutFd = pipeFds[1];
    const Running running =
        startRender({(work / "in.wav").string(), (work / "b.wav").string(), "--out-dir",
                     (work / "out").string(), "--state-out", (work / "s.bin").string()},
                    logs, piped);
    ::close(pipeFds[1]);
    const Outcome run = finish(running);
    // Writing to a pipe without a reader raises SIGPIPE, which kills a process by default. The
    // program must instead see the failed write, report it and exit with 1.
    EXPECT_EQ(run.signal, 0) << "killed by signal " << run.signal;
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("error: cannot write to standard output: Broken pipe"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(work / "s.bin"));
    expectNoTemporaries(work);
}

// A render held mid-way: its output is a FIFO the test stops reading after a few blocks.
struct HeldRender {
    HeldRender(const fs::path& work, const fs::path& logs, const Streams& streams)
        : output(work / "out.au", 4096)
    {
        // Two channels of 96000 frames take 384000 bytes even at 16 bits, while a Linux pipe holds
        // 65536 by default. The render therefore can't finish until someone reads on.
        writeAudio(work / "long.wav", material(2, kLongFrames, 43));
        running = startRender({(work / "long.wav").string(), "-o", (work / "out.au").string(),
                               "--plot", (work / "plot.png").string()},
                              logs, streams);
    }
    FifoReader output;
    Running running;
};

TEST_F(Shell, HangUpUnderNohupDoesNotStopTheRender)
{
    Streams nohup;
    nohup.ignoreHangup = true;
    HeldRender held(work, logs, nohup);
    // Waits until the render has begun to write, so that the signal arrives in mid-render and not
    // during start-up.
    ASSERT_TRUE(held.output.paused()) << "the render never wrote its output";
    ASSERT_EQ(::kill(held.running.pid, SIGHUP), 0);
    // Has to come before finish, because a render blocked on a full pipe would never end.
    held.output.resume();
    const Outcome run = finish(held.running);
    const std::string audio = held.output.take();
    EXPECT_EQ(run.signal, 0);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(work / "plot.png"));
    // The FIFO's bytes can't be read twice, so they go into a regular file. The unnamed stream
    // closes at the end of this statement, before the file is read back.
    std::ofstream(logs / "copy.au", std::ios::binary) << audio;
    EXPECT_EQ(readAudio(logs / "copy.au").frames, static_cast<std::int64_t>(kLongFrames));
}

TEST_F(Shell, HangUpOtherwiseStopsTheRenderAndRemovesItsFiles)
{
    HeldRender held(work, logs, {});
    ASSERT_TRUE(held.output.paused()) << "the render never wrote its output";
    ASSERT_EQ(::kill(held.running.pid, SIGHUP), 0);
    // The output isn't resumed first: the program has to react to the signal even while its write
    // is blocked.
    const Outcome run = finish(held.running);
    held.output.take();
    // The process must end by the signal itself, not with an ordinary exit code, so that its
    // parent can see the cause.
    EXPECT_EQ(run.signal, SIGHUP);
    // The FIFO out.au remains, but neither the plot nor a temporary file may.
    EXPECT_EQ(listing(work), (std::set<std::string>{"in.wav", "b.wav", "long.wav", "out.au"}));
}

// Feeds bytes into a FIFO once, for whoever opens it first; a program that opened it twice
// would wait for a second writer in vain. The bytes fit in the pipe, so the feeder never
// waits for a reader to drain it.
class FifoFeeder {
public:
    FifoFeeder(const fs::path& path, std::string bytes) : path_(path), bytes_(std::move(bytes))
    {
        // At four bytes a sample, 6000 stereo frames come to 48000 bytes plus a header, so a
        // larger kFrames soon reaches this limit.
        EXPECT_LT(bytes_.size(), 65536u);
        EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
        struct sigaction ignore {};
        // If the reader leaves early, write then returns an error and the loop ends, where the
        // default action would kill the whole test program.
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &previous_);
        // Opening a FIFO for writing blocks until a reader opens it, hence the separate thread. It
        // starts last, when the path and bytes it uses are ready.
        thread_ = std::thread([this] {
            const int fd = ::open(path_.c_str(), O_WRONLY);
            if (fd < 0)
                return;
            size_t at = 0;
            while (at < bytes_.size()) {
                const ssize_t n = ::write(fd, bytes_.data() + at, bytes_.size() - at);
                if (n <= 0)
                    break;
                // A write may take only part of the data, so the next one continues behind it.
                at += static_cast<size_t>(n);
            }
            ::close(fd);
        });
    }
    ~FifoFeeder()
    {
        // Releases a feeder that nobody read from.
        const int unblock = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        // The read end opened above stays open until the thread is done, so that a late feeder
        // still finds a reader.
        thread_.join();
        ::close(unblock);
        // Restored only after the join, when the thread can no longer write.
        sigaction(SIGPIPE, &previous_, nullptr);
    }

private:
    fs::path path_;
    std::string bytes_;
    std::thread thread_;
    struct sigaction previous_ {};
};

TEST_F(Shell, APipeAsInputIsRead)
{
    Outcome run;
    {
        FifoFeeder feeder(work / "pipe.wav", slurp(work / "in.wav"));
        // The time limit ends the wait for a program that opens the pipe a second time and hangs.
        run = finish(startRender({(work / "pipe.wav").string(), "-o", (work / "out.wav").string(),
                                  "--set", "Threshold=4"},
                                 logs),
                     std::chrono::seconds(20));
    }
    ASSERT_EQ(run.status, 0) << run.err;
    const Outcome plain = runRender(
        {(work / "in.wav").string(), "-o", (work / "plain.wav").string(), "--set", "Threshold=4"},
        logs);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(firstDifference(readAudio(work / "out.wav").channels,
                              readAudio(work / "plain.wav").channels),
              -1);
}

TEST_F(Shell, APipedKeyKeysOneInputOnly)
{
    writeAudio(work / "key.wav", keyMaterial(1, kFrames));
    Outcome run;
    {
        // The program is expected to refuse before using the key, so the feeder may find no
        // reader; its destructor then releases it.
        FifoFeeder feeder(work / "key.fifo", slurp(work / "key.wav"));
        run = finish(
            startRender({(work / "in.wav").string(), (work / "b.wav").string(), "--out-dir",
                         (work / "out").string(), "--sidechain", (work / "key.fifo").string()},
                        logs),
            std::chrono::seconds(20));
    }
    // A request that can't be carried out gives 2, unlike the failed writes above, which give 1.
    // The refusal comes before the output directory is made.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("key.fifo is a pipe, which can be read once: it can key one input only"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(work / "out"));
}

} // namespace
