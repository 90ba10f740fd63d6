// Shared pieces of the tovrane-render tests: a scratch folder, small generated audio files,
// running the program with an argument vector, and the same processing done directly
// through the host library for comparison.
#pragma once

#include "TovraneHost.h"

#include "vst3host/vst3host.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace render_test {

namespace fs = std::filesystem;
using Channels = std::vector<std::vector<double>>;
using Steinberg::Vst::ParamID;
using vst3host::SampleSize;

// Host parameter IDs.
namespace Id = tovrane_test::Id;

constexpr int kRate = 48000;
constexpr int kLatency = 64;

// A folder of its own for each test, removed afterwards. `work` holds the files under test;
// the program's stdout and stderr go to `logs`, so listing `work` shows exactly what it wrote.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tovrane-render-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        work = root / "work";
        logs = root / "logs";
        fs::create_directories(work);
        fs::create_directories(logs);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path root, work, logs;
};

struct Outcome {
    int status = -1; // exit status; -1 when the program did not exit normally
    int signal = 0;  // the signal that ended it, if one did
    std::string out;
    std::string err;
};

inline std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<std::uint8_t> bytesOf(const fs::path& p)
{
    const std::string s = slurp(p);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// How the program's standard streams and signals are set up. By default stdin reads
// /dev/null (or the file or FIFO named), stdout and stderr go to files in the log folder, and every signal the
// program handles has its default action.
struct Streams {
    std::optional<fs::path> stdinFrom; // a file or a FIFO, opened for reading
    bool closeStdout = false;
    std::optional<fs::path> stdoutTo; // an existing file or device, opened for writing
    int stdoutFd = -1;                // a descriptor of the test's, e.g. a pipe's end
    bool ignoreHangup = false;        // as under nohup
};

// A running program.
struct Running {
    pid_t pid = -1;
    fs::path logs;
};

// Starts a program with these arguments, no shell involved, in this process's environment.
inline Running startProgram(const char* program, const std::vector<std::string>& args,
                            const fs::path& logs, const Streams& streams = {})
{
    const fs::path outPath = logs / "stdout.txt";
    const fs::path errPath = logs / "stderr.txt";
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO,
                                     streams.stdinFrom ? streams.stdinFrom->c_str() : "/dev/null",
                                     O_RDONLY, 0);
    if (streams.closeStdout)
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    else if (streams.stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, streams.stdoutFd, STDOUT_FILENO);
    else if (streams.stdoutTo)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, streams.stdoutTo->c_str(),
                                         O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::ofstream(outPath, std::ios::trunc).flush();

    // Signals keep their default action, except a hang-up ignored as nohup does: an ignored
    // signal stays ignored across exec.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        if (!(sig == SIGHUP && streams.ignoreHangup))
            sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    struct sigaction previous {};
    if (streams.ignoreHangup) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGHUP, &ignore, &previous);
    }
    Running r;
    r.logs = logs;
    const int spawned = posix_spawn(&r.pid, program, &actions, &attributes, argv.data(), environ);
    if (streams.ignoreHangup)
        sigaction(SIGHUP, &previous, nullptr);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
        r.pid = -1;
    }
    return r;
}

// Starts tovrane-render with these arguments.
inline Running startRender(const std::vector<std::string>& args, const fs::path& logs,
                           const Streams& streams = {})
{
    return startProgram(TOVRANE_RENDER, args, logs, streams);
}

// Waits for the program to end; after `limit` it is killed and the test fails, so a run
// that blocks for good cannot hang the suite.
inline Outcome finish(const Running& running,
                      std::chrono::milliseconds limit = std::chrono::seconds(120))
{
    Outcome r;
    if (running.pid < 0)
        return r;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const pid_t done = ::waitpid(running.pid, &status, WNOHANG);
        if (done == running.pid || (done < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the program still runs after " << limit.count() << " ms";
            ::kill(running.pid, SIGKILL);
            ::waitpid(running.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.out = slurp(running.logs / "stdout.txt");
    r.err = slurp(running.logs / "stderr.txt");
    return r;
}

// Runs tovrane-render with these arguments to its end.
inline Outcome runRender(const std::vector<std::string>& args, const fs::path& logs,
                         const Streams& streams = {})
{
    return finish(startRender(args, logs, streams));
}

// The reading end of a FIFO in the work folder, collecting whatever the program writes into
// it. The FIFO is opened without waiting for a writer, and a writer of the test's own keeps
// it from reading as ended before the program has opened it. After `pauseAfter` bytes the
// reader stops until resume(), so a program writing more than the pipe holds is held
// mid-way.
class FifoReader {
public:
    explicit FifoReader(const fs::path& path, size_t pauseAfter = SIZE_MAX)
        : pauseAfter_(pauseAfter)
    {
        if (::mkfifo(path.c_str(), 0644) != 0) {
            ADD_FAILURE() << "mkfifo " << path << ": " << std::strerror(errno);
            return;
        }
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        holder_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        thread_ = std::thread([this] { collect(); });
    }
    ~FifoReader() { take(); }

    // Whether `pauseAfter` bytes have arrived, waiting up to `limit` for them.
    bool paused(std::chrono::milliseconds limit = std::chrono::seconds(20)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!paused_.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return paused_.load();
    }
    void resume() { resume_.store(true); }

    // Everything written, once the writers have closed: call after the program has ended.
    std::string take()
    {
        resume();
        if (holder_ >= 0)
            ::close(holder_);
        holder_ = -1;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        return data_;
    }

private:
    void collect()
    {
        char buf[4096];
        while (true) {
            if (data_.size() >= pauseAfter_ && !resume_.load()) {
                paused_.store(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const size_t want = std::min(
                sizeof buf, data_.size() < pauseAfter_ ? pauseAfter_ - data_.size() : sizeof buf);
            const ssize_t n = ::read(fd_, buf, want);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            data_.append(buf, static_cast<size_t>(n));
        }
    }

    size_t pauseAfter_;
    int fd_ = -1;
    int holder_ = -1;
    std::thread thread_;
    std::string data_;
    std::atomic<bool> paused_{false};
    std::atomic<bool> resume_{false};
};

inline bool isFifo(const fs::path& p)
{
    return fs::is_fifo(fs::symlink_status(p));
}

// Everything in a folder, by name.
inline std::set<std::string> listing(const fs::path& dir)
{
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// The arguments with "@" standing for the folder.
inline std::vector<std::string> inFolder(const std::vector<std::string>& args,
                                         const fs::path& folder)
{
    std::vector<std::string> r;
    for (auto a : args) {
        if (const auto at = a.find('@'); at != std::string::npos)
            a.replace(at, 1, folder.string());
        r.push_back(a);
    }
    return r;
}

// What every failure gives: its status, one line "tovrane-render: error: ..." that holds
// `message`, nothing on stdout, and the folder as it was before.
inline void expectCleanFailure(const Outcome& run, int status, const std::string& message,
                               const std::set<std::string>& before, const fs::path& folder)
{
    EXPECT_EQ(run.status, status) << run.err;
    EXPECT_EQ(run.err.rfind("tovrane-render: error: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos)
        << "expected \"" << message << "\" in: " << run.err;
    EXPECT_EQ(listing(folder), before);
    EXPECT_TRUE(run.out.empty()) << run.out;
}

// Writes a WAV file (32-bit float unless told otherwise).
inline void writeAudio(const fs::path& path, const Channels& channels, int rate = kRate,
                       int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = static_cast<int>(channels.size());
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const size_t frames = channels.empty() ? 0 : channels[0].size();
    std::vector<double> inter(frames * channels.size());
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels.size(); ++c)
            inter[i * channels.size() + c] = channels[c][i];
    EXPECT_EQ(sf_writef_double(f, inter.data(), static_cast<sf_count_t>(frames)),
              static_cast<sf_count_t>(frames));
    sf_close(f);
}

struct Audio {
    Channels channels;
    int rate = 0;
    int format = 0;
    std::int64_t frames = 0;
};

inline Audio readAudio(const fs::path& path)
{
    Audio a;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    if (!f)
        return a;
    a.rate = info.samplerate;
    a.format = info.format;
    // A stream written into a pipe may not state its length: read to its end.
    std::vector<double> inter;
    std::vector<double> chunk(4096 * static_cast<size_t>(info.channels));
    sf_count_t n = 0;
    while ((n = sf_readf_double(f, chunk.data(), 4096)) > 0)
        inter.insert(inter.end(), chunk.begin(), chunk.begin() + n * info.channels);
    info.frames = static_cast<sf_count_t>(inter.size()) / info.channels;
    a.frames = info.frames;
    sf_close(f);
    a.channels.assign(static_cast<size_t>(info.channels),
                      std::vector<double>(static_cast<size_t>(info.frames)));
    for (sf_count_t i = 0; i < info.frames; ++i)
        for (int c = 0; c < info.channels; ++c)
            a.channels[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                inter[static_cast<size_t>(i * info.channels + c)];
    return a;
}

// Music-like test material, exact in single precision: a tone with a pulsing level, some
// noise, and a different phase per channel.
inline Channels material(int channels, size_t frames, unsigned seed, double amplitude = 0.6)
{
    Channels r(static_cast<size_t>(channels), std::vector<double>(frames));
    std::uint32_t state = 2463534242u + seed;
    for (size_t i = 0; i < frames; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const double noise = static_cast<double>(state) / 4294967296.0 * 2.0 - 1.0;
        const double t = static_cast<double>(i) / kRate;
        const double pulse =
            0.35 + 0.65 * std::pow(0.5 + 0.5 * std::sin(2.0 * M_PI * (3.0 + seed) * t), 4.0);
        for (int c = 0; c < channels; ++c) {
            const double tone = std::sin(2.0 * M_PI * (110.0 + 40.0 * seed) * t + c * 0.7);
            r[static_cast<size_t>(c)][i] =
                static_cast<float>(amplitude * pulse * (0.85 * tone + 0.15 * noise));
        }
    }
    return r;
}

// A drum-like key: short decaying bursts four times a second.
inline Channels keyMaterial(int channels, size_t frames)
{
    Channels r(static_cast<size_t>(channels), std::vector<double>(frames));
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i % (kRate / 4)) / kRate;
        const double s = 0.9 * std::exp(-t * 20.0) * std::sin(2.0 * M_PI * 60.0 * t);
        for (int c = 0; c < channels; ++c)
            r[static_cast<size_t>(c)][i] = static_cast<float>(c == 0 ? s : 0.8 * s);
    }
    return r;
}

// Writes a stereo float WAV and then changes the sample rate its header states.
inline void writeForgedRate(const fs::path& path, std::uint32_t rate, size_t frames = 2048)
{
    writeAudio(path, material(2, frames, 9));
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    const std::uint32_t bytesPerSecond = rate * 8u;
    f.seekp(24);
    f.write(reinterpret_cast<const char*>(&rate), 4);
    f.write(reinterpret_cast<const char*>(&bytesPerSecond), 4);
}

// A PNG picture as cairo reads it.
struct Png {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb; // premultiplied, as cairo reads it

    std::uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y * width + x)]; }
};

inline Png readPng(const fs::path& path)
{
    Png png;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        png.width = cairo_image_surface_get_width(s);
        png.height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < png.height; ++y)
            for (int x = 0; x < png.width; ++x) {
                std::uint32_t p;
                std::memcpy(&p, data + y * stride + x * 4, 4);
                png.argb.push_back(p);
            }
    }
    cairo_surface_destroy(s);
    return png;
}

// The built bundle, loaded once.
inline std::shared_ptr<vst3host::Module> bundle()
{
    return tovrane_test::tovraneModule();
}

// The processing a host does for one file, directly through the host library.
struct Direct {
    Channels main;
    Channels sidechain;                               // empty: none routed
    std::vector<std::pair<ParamID, double>> settings; // normalized, in order
    std::vector<std::uint8_t> state;                  // restored first when not empty
    SampleSize size = SampleSize::Float64;
    Steinberg::int32 block = 512;
    std::int64_t frames = -1; // defaults to the main input's length
};

// Also gives the meter's reading when the processing ended, as the editor would show it.
inline Channels renderDirect(const Direct& d, std::optional<double>* meterReading = nullptr)
{
    using namespace Steinberg::Vst;
    auto p = vst3host::Plugin::create(bundle());
    const int mainChannels = static_cast<int>(d.main.size());
    const int keyChannels = static_cast<int>(d.sidechain.size());
    if (mainChannels == 1) {
        std::vector<SpeakerArrangement> in{SpeakerArr::kMono};
        if (keyChannels > 0)
            in.push_back(keyChannels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo);
        EXPECT_EQ(p->setBusArrangements(in, {SpeakerArr::kMono}), Steinberg::kResultOk);
    }
    if (keyChannels > 0) {
        EXPECT_EQ(p->activateBus(kInput, 1, true), Steinberg::kResultOk);
    }
    if (!d.state.empty()) {
        EXPECT_EQ(p->setState(d.state), Steinberg::kResultOk);
    }
    for (auto [id, v] : d.settings)
        p->setParamNormalized(id, v);
    EXPECT_EQ(p->setupProcessing(kRate, d.block, d.size), Steinberg::kResultOk);
    EXPECT_EQ(p->setActive(true), Steinberg::kResultOk);
    EXPECT_EQ(p->setProcessing(true), Steinberg::kResultOk);
    if (!d.settings.empty()) {
        auto changes = vst3host::ParameterChanges::create();
        for (auto [id, v] : d.settings)
            changes->add(id, v);
        EXPECT_EQ(p->flush(changes.get()), Steinberg::kResultOk);
    }
    vst3host::RenderRequest request;
    request.inputs.push_back(d.main);
    if (keyChannels > 0) {
        // A mono key reaches both channels of a stereo main input's aux bus.
        Channels aux = d.sidechain;
        if (mainChannels == 2 && keyChannels == 1)
            aux.push_back(aux[0]);
        request.inputs.push_back(aux);
    }
    request.frames = d.frames;
    request.blockSizes = {d.block};
    auto result = vst3host::render(*p, request);
    EXPECT_EQ(result.result, Steinberg::kResultOk);
    if (meterReading)
        *meterReading = vst3host::lastEditorValue(p->controller(), Id::Meter);
    return result.outputs.at(0);
}

inline Channels roundedToFloat(Channels c)
{
    for (auto& ch : c)
        for (auto& v : ch)
            v = static_cast<float>(v);
    return c;
}

// Index of the first sample that differs, or -1.
inline std::int64_t firstDifference(const Channels& a, const Channels& b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t c = 0; c < a.size(); ++c) {
        if (a[c].size() != b[c].size())
            return 0;
        for (size_t i = 0; i < a[c].size(); ++i)
            if (a[c][i] != b[c][i])
                return static_cast<std::int64_t>(i);
    }
    return -1;
}

// The 96 stored bytes, slot `slot`'s value.
inline double storedSlot(const std::vector<std::uint8_t>& state, int slot)
{
    double v = 0.0;
    if (state.size() >= static_cast<size_t>(12 + 8 * slot + 8))
        std::memcpy(&v, state.data() + 12 + 8 * slot, 8);
    return v;
}

} // namespace render_test
