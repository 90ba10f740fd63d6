// The shell around the program: closed or failing standard streams, a reader that goes
// away, hang-ups with and without nohup, inputs and outputs that are pipes, and "-" for
// standard input and output.
#include "RenderHarness.h"

using namespace render_test;

namespace {

// Length of the ordinary inputs. At 4 bytes a sample, 6000 stereo frames come to 48000 bytes,
// which stays under the 65536 that FifoFeeder accepts, so a longer input here could break the
// tests that feed it through a pipe.
constexpr size_t kFrames = 6000;
// Long enough that its output fills a pipe many times over.
constexpr size_t kLongFrames = 96000;

// Shared fixture. The tests run the program on a stereo in.wav and, for batches, a mono b.wav.
// Files the program is judged on go mostly to work, while reference outputs and copies go to logs,
// so that checks on the contents of work are not disturbed by them.
class Shell : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        writeAudio(work / "in.wav", material(2, kFrames, 41));
        writeAudio(work / "b.wav", material(1, kFrames, 42));
    }

    // Temporary files are hidden; none may be left anywhere.
    static void expectNoTemporaries(const fs::path& dir)
    {
        // The walk is recursive, so a directory made by --out-dir is covered as well. Names of
        // directories are checked like names of files.
        for (auto& e : fs::recursive_directory_iterator(dir))
            EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
    }
};

TEST_F(Shell, ClosedStdoutKeepsTheSummaryOutOfTheFiles)
{
    // The positions matter: the second run below replaces element 2, the audio output, and the
    // last element, the state path. An option added at the end or before "-o" would redirect the
    // wrong argument.
    const std::vector<std::string> args{(work / "in.wav").string(),
                                        "-o",
                                        (work / "out.wav").string(),
                                        "--set",
                                        "Threshold=4",
                                        "--state-out",
                                        (work / "s.bin").string()};
    Streams closed;
    // With descriptor 1 closed, the next file a process opens gets that number, as POSIX hands out
    // the lowest free one. A summary printed to stdout would then land inside the audio or the
    // state file.
    closed.closeStdout = true;
    const Outcome run = runRender(args, logs, closed);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto state = bytesOf(work / "s.bin");
    // A fixed size catches text appended to the state even before the comparison with the second
    // run.
    EXPECT_EQ(state.size(), 96u);
    // The same bytes as with an open stdout.
    std::vector<std::string> open = args;
    open.back() = (logs / "s.bin").string();
    open[2] = (logs / "out.wav").string();
    ASSERT_EQ(runRender(open, logs).status, 0);
    EXPECT_EQ(state, bytesOf(logs / "s.bin"));
}

TEST_F(Shell, AFailedWriteToStdoutIsAnError)
{
    // /dev/full is a Linux device whose writes fail with "no space left"; elsewhere the test is
    // skipped.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    Streams full;
    full.stdoutTo = "/dev/full";
    // Two runs that only print and one that renders and then reports, so the error has to be
    // noticed on each of these paths.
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
    // The read end is closed before the program starts, so its very first write to the pipe fails
    // instead of resting in the pipe's buffer.
    ASSERT_EQ(::pipe(pipeFds), 0);
    ::close(pipeFds[0]); // the reader is gone, as after `| head -1`
    Streams piped;
    piped.stdoutFd = pipeFds[1];
    // Started and finished in two steps so that the test can drop its own copy of the write end in
    // between.
    const Running running =
        startRender({(work / "in.wav").string(), (work / "b.wav").string(), "--out-dir",
                     (work / "out").string(), "--state-out", (work / "s.bin").string()},
                    logs, piped);
    ::close(pipeFds[1]);
    const Outcome run = finish(running);
    // The default action of SIGPIPE would kill the program silently. No signal together with
    // status 1 shows that the failed write was handled as an error, which is what leaves room for
    // cleaning up.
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
    // The reader is set up in the initializer list, before the body starts the program that opens
    // the same path.
    HeldRender(const fs::path& work, const fs::path& logs, const Streams& streams)
        : output(work / "out.au", 4096)
    {
        // At 4 bytes a sample the output is 96000 * 2 * 4 = 768000 bytes, against the 65536 a
        // Linux pipe holds by default. The render therefore cannot finish while nobody reads.
        writeAudio(work / "long.wav", material(2, kLongFrames, 43));
        running = startRender({(work / "long.wav").string(), "-o", (work / "out.au").string(),
                               "--plot", (work / "plot.png").string()},
                              logs, streams);
    }
    // Declared before running, and members are initialized in that order.
    FifoReader output;
    Running running;
};

TEST_F(Shell, HangUpUnderNohupDoesNotStopTheRender)
{
    Streams nohup;
    // An ignored signal stays ignored across exec, which is how nohup works. A program that
    // installed its own SIGHUP handler regardless would undo it and fail this test.
    nohup.ignoreHangup = true;
    HeldRender held(work, logs, nohup);
    // The signal proves something only if it arrives mid-render, so the test waits until output
    // has begun and reading has paused.
    ASSERT_TRUE(held.output.paused()) << "the render never wrote its output";
    ASSERT_EQ(::kill(held.running.pid, SIGHUP), 0);
    // Must come before finish: with the pipe full and no reader, the render would stay blocked in
    // its write.
    held.output.resume();
    const Outcome run = finish(held.running);
    const std::string audio = held.output.take();
    EXPECT_EQ(run.signal, 0);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(work / "plot.png"));
    // The temporary stream is closed at the end of this statement, so the copy is complete when it
    // is read back.
    std::ofstream(logs / "copy.au", std::ios::binary) << audio;
    EXPECT_EQ(readAudio(logs / "copy.au").frames, static_cast<std::int64_t>(kLongFrames));
}

TEST_F(Shell, HangUpOtherwiseStopsTheRenderAndRemovesItsFiles)
{
    // Default streams, so the hang-up is not ignored. The output is not resumed before finish
    // either: the signal has to end a render that may be blocked writing.
    HeldRender held(work, logs, {});
    ASSERT_TRUE(held.output.paused()) << "the render never wrote its output";
    ASSERT_EQ(::kill(held.running.pid, SIGHUP), 0);
    const Outcome run = finish(held.running);
    held.output.take();
    // The parent sees death by SIGHUP, not an ordinary exit status, even though files were removed
    // first.
    EXPECT_EQ(run.signal, SIGHUP);
    // out.au is the test's own FIFO and stays. The plot and temporary files must be absent, since
    // an exact listing is compared.
    EXPECT_EQ(listing(work), (std::set<std::string>{"in.wav", "b.wav", "long.wav", "out.au"}));
}

// Feeds bytes into a FIFO once, for whoever opens it first; a program that opened it twice
// would wait for a second writer in vain. The bytes fit in the pipe, so the feeder never
// waits for a reader to drain it.
class FifoFeeder {
public:
    FifoFeeder(const fs::path& path, std::string bytes) : path_(path), bytes_(std::move(bytes))
    {
        // 65536 bytes is the default capacity of a Linux pipe. Expectations are used here because
        // the fatal assertions of GoogleTest cannot be used in a constructor.
        EXPECT_LT(bytes_.size(), 65536u);
        // Made before the thread starts and before the constructor returns, so both the feeder and
        // the program find it.
        EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
        // If the reader closes early, a write would raise SIGPIPE and kill the whole test program.
        // Ignored, it makes write return -1 and the loop ends. The setting is process-wide, hence
        // the saved previous action.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &previous_);
        // Opening a FIFO for writing blocks until someone opens it for reading, so it needs its
        // own thread. The thread uses this object's members, which is why the destructor joins it.
        thread_ = std::thread([this] {
            const int fd = ::open(path_.c_str(), O_WRONLY);
            if (fd < 0)
                return;
            size_t at = 0;
            while (at < bytes_.size()) {
                // write may accept fewer bytes than asked, so the loop goes on from where it
                // stopped.
                const ssize_t n = ::write(fd, bytes_.data() + at, bytes_.size() - at);
                if (n <= 0)
                    break;
                at += static_cast<size_t>(n);
            }
            ::close(fd);
        });
    }
    // A non-blocking open for reading succeeds at once and lets a waiting writer's open return.
    // The path must still exist here, so callers may remove the FIFO only after the feeder is
    // destroyed.
    ~FifoFeeder()
    {
        // Releases a feeder that nobody read from.
        const int unblock = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        // The read end stays open until the thread is done, so its bytes have somewhere to go.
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
    // Declared outside the block so that the result outlives the feeder, whose destructor runs at
    // the closing brace.
    Outcome run;
    {
        FifoFeeder feeder(work / "pipe.wav", slurp(work / "in.wav"));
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
    // -1 stands for no difference: the piped render must match the render from the file sample for
    // sample.
    EXPECT_EQ(firstDifference(readAudio(work / "out.wav").channels,
                              readAudio(work / "plain.wav").channels),
              -1);
}

TEST_F(Shell, APipedKeyKeysOneInputOnly)
{
    writeAudio(work / "key.wav", keyMaterial(1, kFrames));
    Outcome run;
    {
        // Two inputs would each need the whole key, but the FIFO delivers its bytes once. If the
        // program refuses without opening it, the feeder's destructor frees the thread.
        FifoFeeder feeder(work / "key.fifo", slurp(work / "key.wav"));
        run = finish(
            startRender({(work / "in.wav").string(), (work / "b.wav").string(), "--out-dir",
                         (work / "out").string(), "--sidechain", (work / "key.fifo").string()},
                        logs),
            std::chrono::seconds(20));
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("key.fifo is a pipe, which can be read once: it can key one input only"),
              std::string::npos)
        << run.err;
    // The refusal has to come before the output directory is created.
    EXPECT_FALSE(fs::exists(work / "out"));
}

TEST_F(Shell, StandardInputAndOutputCarryTheAudio)
{
    const Outcome plain = runRender(
        {(work / "in.wav").string(), "-o", (logs / "plain.wav").string(), "--set", "Threshold=4"},
        logs);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const Channels expected = readAudio(logs / "plain.wav").channels;

    // Pipes on both sides: the summary moves to stderr, out of the audio's way.
    Outcome run;
    std::string au;
    {
        FifoFeeder feeder(work / "in.fifo", slurp(work / "in.wav"));
        FifoReader reader(work / "out.fifo");
        Streams pipes;
        pipes.stdinFrom = work / "in.fifo";
        pipes.stdoutTo = work / "out.fifo";
        run = finish(
            startRender({"-", "-o", "-", "--out-type", "au", "--set", "Threshold=4"}, logs, pipes),
            std::chrono::seconds(20));
        // Taken inside the block, while the reader still exists.
        au = reader.take();
    }
    ASSERT_EQ(run.status, 0) << run.err;
    // Stdout carries the audio here, so the summary is looked for in stderr.
    EXPECT_NE(run.err.find("standard input -> standard output\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("stereo, 32-bit float AU"), std::string::npos) << run.err;
    std::ofstream(logs / "copy.au", std::ios::binary) << au;
    EXPECT_EQ(firstDifference(readAudio(logs / "copy.au").channels, expected), -1);

    // Files as the standard streams: a file takes any format, WAV too.
    std::ofstream(logs / "std.wav").flush();
    Streams files;
    files.stdinFrom = work / "in.wav";
    files.stdoutTo = logs / "std.wav";
    const Outcome fromFiles = runRender(
        {"-", "-o", "-", "--out-type", "wav", "--quiet", "--set", "Threshold=4"}, logs, files);
    ASSERT_EQ(fromFiles.status, 0) << fromFiles.err;
    // With --quiet even the summary that would have moved to stderr is gone.
    EXPECT_TRUE(fromFiles.err.empty()) << fromFiles.err;
    EXPECT_EQ(firstDifference(readAudio(logs / "std.wav").channels, expected), -1);
}

// "-" works for the key and the stored state too.
TEST_F(Shell, StandardStreamsForTheKeyAndTheState)
{
    writeAudio(work / "key.wav", keyMaterial(1, kFrames));
    const std::vector<std::string> settings{"--set", "Threshold=6"};
    std::vector<std::string> named{
        (work / "in.wav").string(),  "-o",          (logs / "named.wav").string(), "--sidechain",
        (work / "key.wav").string(), "--state-out", (logs / "named.bin").string()};
    // Both runs get the same settings, since their states are compared byte for byte.
    named.insert(named.end(), settings.begin(), settings.end());
    ASSERT_EQ(runRender(named, logs).status, 0);

    std::ofstream(logs / "std.bin").flush();
    Streams streams;
    // The key takes stdin and the state takes stdout, while the audio keeps named files on both
    // sides.
    streams.stdinFrom = work / "key.wav";
    streams.stdoutTo = logs / "std.bin";
    std::vector<std::string> standard{(work / "in.wav").string(),
                                      "-o",
                                      (logs / "std.wav").string(),
                                      "--sidechain",
                                      "-",
                                      "--state-out",
                                      "-"};
    standard.insert(standard.end(), settings.begin(), settings.end());
    const Outcome run = runRender(standard, logs, streams);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(", keyed from standard input\n"), std::string::npos) << run.err;
    // Equal bytes also show that no summary text got into the state on stdout.
    EXPECT_EQ(bytesOf(logs / "std.bin"), bytesOf(logs / "named.bin"));
    EXPECT_EQ(firstDifference(readAudio(logs / "std.wav").channels,
                              readAudio(logs / "named.wav").channels),
              -1);
}

struct PipeFormatCase {
    // Serves both as the file's extension and as the value of --out-type.
    const char* extension;
    const char* container; // as the refusal names it; null: it streams
    // Decides whether the frame count is checked; it has no effect for a refused container.
    bool lossless;
};

class PipeOutputs : public Shell, public ::testing::WithParamInterface<PipeFormatCase> {};

TEST_P(PipeOutputs, StreamOrAreRefusedBeforeAnythingIsWritten)
{
    const PipeFormatCase& c = GetParam();
    const std::string name = std::string("out.") + c.extension;
    // Each format is tried twice: as a FIFO named after -o, then as "-" with the FIFO as stdout.
    // "-" has no extension, so the second pass states the type.
    for (const bool standardOutput : {false, true}) {
        FifoReader reader(work / name);
        std::vector<std::string> args{(work / "in.wav").string(), "-o"};
        Streams streams;
        if (standardOutput) {
            args.insert(args.end(), {"-", "--out-type", c.extension});
            streams.stdoutTo = work / name;
        } else {
            args.push_back((work / name).string());
        }
        const Outcome run = runRender(args, logs, streams);
        const std::string bytes = reader.take();
        // Removed so that the next pass can set up a FIFO under the same name.
        fs::remove(work / name);
        if (c.container) {
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_NE(run.err.find(std::string(c.container) + " cannot be written into a pipe"),
                      std::string::npos)
                << run.err;
            // The advice depends on how the output was given: a named file can be renamed, whereas
            // stdout needs --out-type.
            EXPECT_NE(run.err.find(standardOutput ? "Into a pipe, write .flac, .au, .ogg or .opus "
                                                    "(--out-type au)"
                                                  : "(name it .au)"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(bytes.size(), 0u) << "written before the refusal";
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        const fs::path copy = logs / name;
        std::ofstream(copy, std::ios::binary) << bytes;
        const Audio out = readAudio(copy);
        EXPECT_EQ(out.channels.size(), 2u);
        // Lossy codecs may pad or trim, so for them only the channel count is checked.
        if (c.lossless) {
            EXPECT_EQ(out.frames, static_cast<std::int64_t>(kFrames));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, PipeOutputs,
    ::testing::Values(PipeFormatCase{"au", nullptr, true}, PipeFormatCase{"flac", nullptr, true},
                      PipeFormatCase{"ogg", nullptr, false}, PipeFormatCase{"opus", nullptr, false},
                      PipeFormatCase{"wav", "WAV", true}, PipeFormatCase{"aiff", "AIFF", true},
                      PipeFormatCase{"caf", "CAF", true}, PipeFormatCase{"w64", "Wave64", true},
                      PipeFormatCase{"rf64", "RF64", true}, PipeFormatCase{"mp3", "MP3", false}),
    [](const auto& info) { return std::string(info.param.extension); });

struct PipeInputCase {
    const char* name;
    // A libsndfile format word: the container and the sample encoding combined with a bitwise or.
    int format;
    const char* container;
};

class PipeInputs : public Shell, public ::testing::WithParamInterface<PipeInputCase> {};

TEST_P(PipeInputs, ThatLibsndfileCannotReadFromAPipeSaySoAndWhatToDo)
{
    const PipeInputCase& c = GetParam();
    // The same file is first rendered by name, so a later failure can only come from the pipe and
    // not from the contents.
    writeAudio(work / c.name, material(2, kFrames, 44, 0.5), kRate, c.format);
    // Read from a file, it renders.
    ASSERT_EQ(
        runRender({(work / c.name).string(), "-o", (logs / "file.wav").string()}, logs).status, 0);
    for (const bool standardInput : {false, true}) {
        Outcome run;
        {
            FifoFeeder feeder(work / "pipe", slurp(work / c.name));
            Streams streams;
            if (standardInput)
                streams.stdinFrom = work / "pipe";
            run = finish(startRender({standardInput ? "-" : (work / "pipe").string(), "-o",
                                      (work / "out.wav").string()},
                                     logs, streams),
                         std::chrono::seconds(20));
        }
        // Only after the block above: the feeder's destructor opens this path, and the next pass's
        // mkfifo would fail if it still existed.
        fs::remove(work / "pipe");
        EXPECT_EQ(run.status, 1) << run.err;
        // "/pipe" matches the end of the FIFO's full path, so the message must name the input as
        // the user gave it.
        EXPECT_NE(run.err.find(std::string(standardInput ? "standard input" : "/pipe") + " is " +
                               c.container +
                               " in a pipe, which libsndfile cannot decode: save it to a file "
                               "first and name the file"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(work / "out.wav"));
    }
}

// Tests are named after the container because GoogleTest does not allow the dot in "in.flac"
// within a test name.
INSTANTIATE_TEST_SUITE_P(
    Containers, PipeInputs,
    ::testing::Values(PipeInputCase{"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "FLAC"},
                      PipeInputCase{"in.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, "CAF"}),
    [](const auto& info) { return std::string(info.param.container); });

} // namespace
