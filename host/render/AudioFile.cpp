/*
 * Reads and writes audio files through libsndfile, with samples as one vector of doubles per
 * channel on the outside and interleaved inside. AudioReader opens a path or standard input,
 * rejects what it cannot handle before the first read, and can start over or open a second reader
 * on seekable input. For output, chooseOutputFormat turns a name and the options into an
 * OutputFormat, checkPipeOutput tests it against a pipe, and AudioWriter encodes with it into a
 * PendingFile. Two tables, of containers and of sample formats, drive both the choices and the
 * lists in the error messages. Both classes own their descriptor and close it themselves.
 */
#include "AudioFile.h"

#include "RenderError.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrane_render {

namespace {

std::string lower(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One row for each extension, written in lower case and without its dot, as chooseOutputFormat
// compares it.
struct Container {
    const char* extension;
    int major;
    const char* name;
    int fixedSubtype; // the codec of a lossy container; 0 when --format chooses
    // Whether libsndfile writes it front to back, so it can go into a pipe. The others go
    // back to the start to finish their header (MP3: its length frame).
    bool streams;
};

// Rows may share a format, as wav and wave do. Ogg appears with two codecs, so there the extension
// decides between Vorbis and Opus. The lists of extensions in messages follow this order.
constexpr std::array kContainers{
    Container{"wav", SF_FORMAT_WAV, "WAV", 0, false},
    Container{"wave", SF_FORMAT_WAV, "WAV", 0, false},
    Container{"aiff", SF_FORMAT_AIFF, "AIFF", 0, false},
    Container{"aif", SF_FORMAT_AIFF, "AIFF", 0, false},
    Container{"flac", SF_FORMAT_FLAC, "FLAC", 0, true},
    Container{"caf", SF_FORMAT_CAF, "CAF", 0, false},
    Container{"w64", SF_FORMAT_W64, "Wave64", 0, false},
    Container{"rf64", SF_FORMAT_RF64, "RF64", 0, false},
    Container{"au", SF_FORMAT_AU, "AU", 0, true},
    Container{"ogg", SF_FORMAT_OGG, "Ogg Vorbis", SF_FORMAT_VORBIS, true},
    Container{"oga", SF_FORMAT_OGG, "Ogg Vorbis", SF_FORMAT_VORBIS, true},
    Container{"opus", SF_FORMAT_OGG, "Ogg Opus", SF_FORMAT_OPUS, true},
    Container{"mp3", SF_FORMAT_MPEG, "MP3", SF_FORMAT_MPEG_LAYER_III, false},
};

// Containers that libsndfile cannot read from a pipe, by their first bytes: FLAC loses sync,
// and CAF reads as empty.
const char* unreadableFromPipe(std::string_view head)
{
    // A head shorter than four bytes, or an empty one, matches nothing and so lets the file
    // through to libsndfile.
    if (head.substr(0, 4) == "fLaC")
        return "FLAC";
    if (head.substr(0, 4) == "caff")
        return "CAF";
    return nullptr;
}

// The first bytes waiting in a pipe, left in it: tee() copies them into a pipe of our own.
// Fewer when the pipe ends first; none when the descriptor is not a pipe.
std::string peekPipe(int fd, size_t want)
{
    int scratch[2];
    // tee() only copies from pipe to pipe, so the bytes need a second pipe before they can be
    // read.
    if (::pipe2(scratch, O_CLOEXEC) != 0)
        return {};
    std::string seen;
    for (int wait = 1;;) {
        const ssize_t n = ::tee(fd, scratch[1], want, 0); // waits for the writer's first bytes
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means that the writer has closed the pipe with nothing left in it; a negative
        // result also covers a descriptor that is no pipe.
        if (n <= 0)
            break;
        // tee() consumes nothing, so each round starts again at the first byte and replaces what
        // was seen: perhaps "fL" first, then "fLaC". Reading the copy back out also empties the
        // scratch pipe for the next round.
        seen.resize(static_cast<size_t>(n));
        if (::read(scratch[0], seen.data(), seen.size()) != n) {
            seen.clear();
            break;
        }
        if (seen.size() >= want)
            break;
        // Fewer bytes than wanted so far: wait for more, unless the writer is gone.
        pollfd p{fd, POLLIN, 0};
        // The poll does not wait. A hang-up means that no writer is left, so a short head is all
        // there will be.
        if (::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        // The pauses grow as 1, 2, 4, 8, 16, 32 ms and then stay at 50, since tee() returns at
        // once while the same few bytes are waiting.
        wait = std::min(wait * 2, 50);
    }
    ::close(scratch[0]);
    ::close(scratch[1]);
    return seen;
}

// One choice of --format. The integer flag travels through OutputFormat to AudioWriter, which then
// has libsndfile clip.
struct SampleFormat {
    const char* name;
    int subtype;
    const char* description;
    bool integer;
};

constexpr std::array kSampleFormats{
    SampleFormat{"float", SF_FORMAT_FLOAT, "32-bit float", false},
    SampleFormat{"double", SF_FORMAT_DOUBLE, "64-bit float", false},
    SampleFormat{"pcm16", SF_FORMAT_PCM_16, "16-bit PCM", true},
    SampleFormat{"pcm24", SF_FORMAT_PCM_24, "24-bit PCM", true},
    SampleFormat{"pcm32", SF_FORMAT_PCM_32, "32-bit PCM", true},
};

// Asks libsndfile about the combination without opening anything. A yes is not final for the
// encoded formats; see encoderStarts.
bool canWrite(int format, int channels, int sampleRate)
{
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check(&info) == SF_TRUE;
}

// An output that discards what is written, for starting an encoder to see whether it
// takes a rate and a channel count: libsndfile's own check lets through what the encoder
// then refuses.
struct NullSink {
    sf_count_t length = 0;
    sf_count_t position = 0;
};

SF_VIRTUAL_IO nullSinkIo()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* s) { return static_cast<NullSink*>(s)->length; };
    io.seek = [](sf_count_t offset, int whence, void* s) {
        auto* sink = static_cast<NullSink*>(s);
        // SEEK_SET is the remaining case, with base 0. At a length of 100, SEEK_END with -10 lands
        // on 90; a target before the start is held at 0.
        const sf_count_t base = whence == SEEK_CUR   ? sink->position
                                : whence == SEEK_END ? sink->length
                                                     : 0;
        sink->position = std::max<sf_count_t>(0, base + offset);
        return sink->position;
    };
    // Reports the end of the file, as nothing was kept that could be read back.
    io.read = [](void*, sf_count_t, void*) { return sf_count_t{0}; };
    io.write = [](const void*, sf_count_t count, void* s) {
        auto* sink = static_cast<NullSink*>(s);
        sink->position += count;
        // The length only grows. If an encoder writes 1000 bytes, goes back to 0 and rewrites a
        // 44-byte header, the position is 44 and the length is still 1000.
        sink->length = std::max(sink->length, sink->position);
        return count;
    };
    io.tell = [](void* s) { return static_cast<NullSink*>(s)->position; };
    return io;
}

// Encodes 64 silent frames into a NullSink and reports whether opening, writing and closing all
// succeeded.
bool encoderStarts(int format, int channels, int sampleRate)
{
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    NullSink sink;
    SF_VIRTUAL_IO io = nullSinkIo();
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (!f)
        return false;
    // Some encoders start with the first samples.
    const std::vector<double> silence(64 * static_cast<size_t>(channels), 0.0);
    const bool wrote = sf_writef_double(f, silence.data(), 64) == 64;
    // sf_close stands first in the condition so that the handle is closed even when the write
    // failed.
    return sf_close(f) == 0 && wrote;
}

std::string describeSubtype(int format)
{
    // The low part of a format is its sample encoding. The table's own wording goes first, then
    // libsndfile's name, then a plain word, so the result is never empty.
    const int subtype = format & SF_FORMAT_SUBMASK;
    for (auto& s : kSampleFormats)
        if (s.subtype == subtype)
            return s.description;
    SF_FORMAT_INFO info{};
    info.format = subtype;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
        return info.name;
    return "encoded";
}

std::string describeMajor(int format)
{
    SF_FORMAT_INFO info{};
    // Only the container's bits are kept; with the encoding left in, the lookup would not be for
    // the container.
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
        return info.name;
    return "audio";
}

} // namespace

// Here the name shown in messages is also the path to open; another() passes two different ones.
AudioReader::AudioReader(const std::filesystem::path& path) : AudioReader(path, path) {}

// `path` is what messages show, `opened` is what is really opened. A constructor that throws runs
// no destructor, so every failure after the descriptor exists has to close it by hand.
AudioReader::AudioReader(const std::filesystem::path& path, const std::filesystem::path& opened)
    : path_(path)
{
    if (isStandardStream(opened)) {
        if (::isatty(STDIN_FILENO))
            throw RenderError("standard input is a terminal; send the audio into it "
                              "(program | tovrane-render -, < file) or name a file");
        // A duplicate, so that closing the reader leaves standard input itself open. It is
        // numbered 3 or higher and cannot take the place of a closed standard stream.
        fd_ = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    } else {
        std::error_code ec;
        if (!std::filesystem::exists(opened, ec))
            throw RenderError(shown(path) + ": no such file");
        if (std::filesystem::is_directory(opened, ec))
            throw RenderError(shown(path) + ": is a folder, not an audio file");
        fd_ = ::open(opened.c_str(), O_RDONLY | O_CLOEXEC);
    }
    // Covers both branches: errno comes from fcntl or from open.
    if (fd_ < 0)
        throw RenderError("cannot read " + shown(path) + ": " + std::strerror(errno));
    // Zeroed, so that after a failed fstat the mode matches no file type in the tests below.
    struct stat st {};
    const bool known = ::fstat(fd_, &st) == 0;
    if (known && S_ISREG(st.st_mode)) {
        regular_ = true;
        // Compared later by shrunk() to notice a file that was cut while being read.
        sizeAtOpen_ = static_cast<std::int64_t>(st.st_size);
    }
    // A socket is as unseekable as a pipe and gets the same advice when opening fails, but tee()
    // cannot look into it, so only a FIFO is peeked at below.
    const bool pipe = known && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    constexpr const char* kThroughPipes = "from a pipe libsndfile reads WAV, AIFF, AU, Wave64, "
                                          "RF64, Ogg (Vorbis, Opus) and MP3";
    // Four bytes are enough for both markers, and they stay in the pipe for libsndfile to read.
    if (const char* format =
            S_ISFIFO(st.st_mode) ? unreadableFromPipe(peekPipe(fd_, 4)) : nullptr) {
        ::close(fd_);
        fd_ = -1;
        throw RenderError(shown(path) + " is " + format + " in a pipe, which libsndfile cannot " +
                          "decode: save it to a file first and name the file (" + kThroughPipes +
                          ")");
    }
    SF_INFO info{};
    // SF_FALSE leaves the descriptor with the reader, so sf_close does not close it and each path
    // here does so separately.
    file_ = sf_open_fd(fd_, SFM_READ, &info, SF_FALSE);
    if (!file_) {
        // Fetched before anything else is called; with no handle, libsndfile gives the error of
        // the last open.
        std::string why = sf_strerror(nullptr);
        ::close(fd_);
        fd_ = -1;
        if (pipe) {
            // The final full stop would otherwise stand in front of the semicolon that joins the
            // advice.
            if (!why.empty() && why.back() == '.')
                why.pop_back();
            why += std::string("; ") + kThroughPipes +
                   ": save other formats to a file first and name the file";
        }
        throw RenderError("cannot read " + shown(path) + ": " + why);
    }
    channels_ = info.channels;
    sampleRate_ = info.samplerate;
    // -1 stands for an unknown length, and read() then has no end to check against.
    frames_ = info.frames == SF_COUNT_MAX ? -1 : static_cast<std::int64_t>(info.frames);
    seekable_ = info.seekable != 0;
    exactLength_ = (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG;
    description_ = describeMajor(info.format) + ", " + describeSubtype(info.format);
    // These limits can only be tested once the header has been read, so both the handle and the
    // descriptor are open and have to be closed before throwing.
    std::string refused;
    if (channels_ < 1 || channels_ > 2)
        refused = shown(path) + " has " + std::to_string(channels_) +
                  " channels; tovrane-render takes mono or stereo files";
    else if (sampleRate_ <= 0)
        refused = shown(path) + " has no valid sample rate";
    if (!refused.empty()) {
        sf_close(file_);
        ::close(fd_);
        throw RenderError(refused);
    }
}

AudioReader::~AudioReader()
{
    // The handle goes first, while the descriptor it works on is still open.
    if (file_)
        sf_close(file_);
    if (fd_ >= 0)
        ::close(fd_);
}

bool AudioReader::shrunk() const
{
    struct stat st {};
    // If fstat fails, the file does not count as shrunk.
    return ::fstat(fd_, &st) == 0 && static_cast<std::int64_t>(st.st_size) < sizeAtOpen_;
}

// Fills each channel with exactly `frames` samples, zeros after the end, and returns how many are
// real. Asked for 4 frames with 3 left in a stereo file, it splits L0 R0 L1 R1 L2 R2 into L0 L1 L2
// 0 and R0 R1 R2 0 and returns 3. A result below the request means the end.
std::int64_t AudioReader::read(std::vector<std::vector<double>>& channels, std::int64_t frames)
{
    const auto n = static_cast<size_t>(std::max<std::int64_t>(frames, 0));
    interleaved_.resize(n * static_cast<size_t>(channels_));
    sf_count_t got = 0;
    // A single call may deliver less than asked for, so it is repeated until the block is full or
    // nothing more comes.
    while (static_cast<size_t>(got) < n) {
        const sf_count_t r = sf_readf_double(file_, interleaved_.data() + got * channels_,
                                             static_cast<sf_count_t>(n) - got);
        if (r <= 0)
            break;
        got += r;
    }
    // A read that stops short looks the same at the end and on a decoding error; only sf_error
    // tells them apart.
    if (sf_error(file_) != SF_ERR_NO_ERROR)
        throw RenderError("cannot read " + shown(path_) + ": " + sf_strerror(file_));
    position_ += got;
    // A file ends where it said it would, unless it shrank while being read. (An MP3's
    // length is the decoder's estimate; there only a smaller file counts.)
    if (static_cast<size_t>(got) < n && regular_ && frames_ >= 0 && position_ < frames_ &&
        (exactLength_ || shrunk()))
        throw RenderError(shown(path_) + " ended after " + std::to_string(position_) + " of " +
                          std::to_string(frames_) + " frames: it changed while it was read");
    channels.resize(static_cast<size_t>(channels_));
    for (int c = 0; c < channels_; ++c) {
        auto& ch = channels[static_cast<size_t>(c)];
        ch.assign(n, 0.0);
        for (sf_count_t i = 0; i < got; ++i)
            ch[static_cast<size_t>(i)] = interleaved_[static_cast<size_t>(i * channels_ + c)];
    }
    return got;
}

// Opens the same file anew through its descriptor, which gives a position of its own, so the two
// readers do not disturb each other. It works even if the name now leads to another file.
std::shared_ptr<AudioReader> AudioReader::another() const
{
    if (!seekable_)
        throw RenderError(shown(path_) + " cannot be read a second time (it is a pipe)");
    return std::shared_ptr<AudioReader>(
        new AudioReader(path_, "/proc/self/fd/" + std::to_string(fd_)));
}

void AudioReader::rewind()
{
    // Nothing has been read yet, so this succeeds on a pipe too; only a pipe that has been read
    // from is refused.
    if (position_ == 0)
        return;
    if (!seekable_)
        throw RenderError(shown(path_) + " cannot be read a second time (it is a pipe)");
    if (sf_seek(file_, 0, SEEK_SET) != 0)
        throw RenderError("cannot read " + shown(path_) + " again: " + sf_strerror(file_));
    position_ = 0;
}

const std::vector<std::string>& sampleFormatNames()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> r;
        for (auto& s : kSampleFormats)
            r.emplace_back(s.name);
        return r;
    }();
    return names;
}

std::string streamingExtensions()
{
    std::vector<std::string> names;
    // oga is skipped as a second name for ogg. The table gives ".flac, .au, .ogg or .opus".
    for (auto& c : kContainers)
        if (c.streams && std::string(c.extension) != "oga")
            names.push_back(std::string(".") + c.extension);
    std::string r;
    for (size_t i = 0; i < names.size(); ++i)
        r += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return r;
}

std::string knownExtensions()
{
    std::string r;
    for (auto& c : kContainers)
        r += (r.empty() ? "." : ", .") + std::string(c.extension);
    return r;
}

OutputFormat chooseOutputFormat(const std::filesystem::path& target,
                                const std::optional<std::string>& type,
                                const std::optional<std::string>& sampleFormat, int channels,
                                int sampleRate)
{
    // An explicit type takes precedence over the target's extension. Case and a leading dot do not
    // matter: ".WAV" becomes "wav".
    std::string ext = lower(type ? *type : target.extension().string());
    if (!ext.empty() && ext.front() == '.')
        ext.erase(0, 1);
    const Container* container = nullptr;
    for (auto& c : kContainers)
        if (ext == c.extension)
            container = &c;
    // Three messages for three causes: a type that is unknown, a target without an extension, and
    // an extension that is unknown.
    if (!container && type)
        throw usageError("unknown output type " + quoted(*type) + "; --out-type takes one of " +
                         knownExtensions());
    if (!container && target.extension().empty())
        throw usageError("cannot tell the output format of " + shownOutput(target) +
                         ", which has no extension; name it with --out-type, one of " +
                         knownExtensions() + " (through a pipe: " + streamingExtensions() + ")");
    if (!container)
        throw usageError("cannot tell the output format of " + shownOutput(target) +
                         " from its extension; use one of " + knownExtensions());

    // A misspelt format is reported as such before the container is considered, so it is not
    // mistaken for one that the container cannot hold.
    if (sampleFormat) {
        auto it = std::find_if(kSampleFormats.begin(), kSampleFormats.end(),
                               [&](const SampleFormat& s) { return *sampleFormat == s.name; });
        if (it == kSampleFormats.end())
            throw usageError("unknown sample format " + quoted(*sampleFormat) +
                             "; --format takes float, pcm16, pcm24, pcm32 or double");
    }

    OutputFormat out;
    // Containers with a codec of their own leave nothing for --format to choose. They are marked
    // lossy, which makes AudioWriter limit samples to full scale.
    if (container->fixedSubtype) {
        if (sampleFormat)
            throw usageError(std::string(".") + container->extension + " files hold " +
                             container->name +
                             " audio; --format applies to uncompressed and FLAC outputs only");
        out.format = container->major | container->fixedSubtype;
        out.description = container->name;
        out.container = container->name;
        out.streams = container->streams;
        out.lossy = true;
        if (!canWrite(out.format, channels, sampleRate))
            throw RenderError("this libsndfile cannot write " + std::string(container->name) +
                              " at " + std::to_string(sampleRate) + " Hz with " +
                              std::to_string(channels) + " channel(s)");
        // The encoder itself may refuse what the container allows.
        if (!encoderStarts(out.format, channels, sampleRate)) {
            // A second start at 48000 Hz finds the cause. If that works with the same channels,
            // the requested rate is to blame; if not, the channel count is named.
            const bool rate = encoderStarts(out.format, channels, 48000);
            throw RenderError("cannot write " + shownOutput(target) + ": the " + container->name +
                              " encoder does not take " +
                              (rate ? std::to_string(sampleRate) + " Hz"
                                    : std::to_string(channels) + " channel(s)"));
        }
        return out;
    }

    // Gathered before choosing, because the two messages further down list what the container does
    // take.
    std::string accepted;
    for (auto& s : kSampleFormats)
        if (canWrite(container->major | s.subtype, channels, sampleRate))
            accepted += (accepted.empty() ? "" : ", ") + std::string(s.name);
    if (accepted.empty())
        throw RenderError("this libsndfile cannot write " + std::string(container->name) + " at " +
                          std::to_string(sampleRate) + " Hz with " + std::to_string(channels) +
                          " channel(s)");

    // The default is 32-bit float where the container takes it, else 24-bit PCM (FLAC).
    const SampleFormat* chosen = nullptr;
    for (auto& s : kSampleFormats) {
        // Without --format the wanted entry is float. An entry that the container refuses leaves
        // `chosen` null, and the code below tells the two cases apart.
        const bool wanted = sampleFormat ? *sampleFormat == s.name : std::string(s.name) == "float";
        if (wanted && canWrite(container->major | s.subtype, channels, sampleRate))
            chosen = &s;
    }
    // The fallback applies only when no format was asked for: an explicit request is refused,
    // never replaced.
    if (!chosen && !sampleFormat) {
        for (auto& s : kSampleFormats)
            if (std::string(s.name) == "pcm24" &&
                canWrite(container->major | s.subtype, channels, sampleRate))
                chosen = &s;
    }
    if (!chosen && sampleFormat)
        throw usageError(std::string(container->name) + " files cannot hold " + *sampleFormat +
                         " samples; " + container->name + " takes " + accepted);
    // Reached only without --format, when neither float nor pcm24 fits but something else does.
    if (!chosen)
        throw RenderError("no default sample format for " + std::string(container->name) +
                          "; choose one of " + accepted + " with --format");
    out.format = container->major | chosen->subtype;
    out.description = std::string(chosen->description) + " " + container->name;
    out.container = container->name;
    out.streams = container->streams;
    out.integer = chosen->integer;
    return out;
}

// To be called only when the target is a pipe: it looks at the format alone and does not test the
// target.
void checkPipeOutput(const std::filesystem::path& target, const OutputFormat& format)
{
    if (format.streams)
        return;
    throw usageError(format.container + " cannot be written into a pipe, and " +
                     shownOutput(target) + " is one: libsndfile goes back to the start of " +
                     format.container + " files to finish them. Into a pipe, write " +
                     streamingExtensions() +
                     (isStandardStream(target) ? " (--out-type au)" : " (name it .au)"));
}

// Takes the descriptor over from the pending file and closes it itself. The file object is kept by
// reference for its name in messages, so it has to outlive the writer.
AudioWriter::AudioWriter(PendingFile& file, const OutputFormat& format, int channels,
                         int sampleRate)
    : file_(file), fd_(file.release()), channels_(channels), limit_(format.lossy)
{
    SF_INFO info{};
    info.format = format.format;
    info.channels = channels;
    info.samplerate = sampleRate;
    sf_ = sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
    if (!sf_) {
        const std::string why = sf_strerror(nullptr);
        ::close(fd_);
        fd_ = -1;
        throw RenderError("cannot write " + shownOutput(file.target()) + ": " + why);
    }
    // Integer samples beyond full scale clip rather than wrap around.
    if (format.integer)
        sf_command(sf_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter()
{
    // After a successful close() both members are cleared and nothing happens here. Otherwise the
    // handles are released without reporting errors, as a destructor should not throw.
    if (sf_)
        sf_close(sf_);
    if (fd_ >= 0)
        ::close(fd_);
}

// Builds the message from libsndfile's error if it has one, else from errno. Callers therefore set
// errno to 0 before the operation, or an older error could be shown as the cause.
std::string AudioWriter::failure(const std::string& what) const
{
    // libsndfile keeps no error of its own when the system refused a write.
    std::string why = sf_ && sf_error(sf_) != SF_ERR_NO_ERROR ? sf_strerror(sf_) : "";
    if (why.empty())
        why = errno != 0 ? std::strerror(errno) : "the encoder refused the samples";
    return "cannot " + what + " " + shownOutput(file_.target()) + ": " + why;
}

// Writes `frames` frames starting at `offset` in each channel. With offset 64 and 2 stereo frames
// the interleaved buffer holds L64 R64 L65 R65.
void AudioWriter::write(const std::vector<std::vector<double>>& channels, std::int64_t offset,
                        std::int64_t frames)
{
    if (frames <= 0)
        return;
    interleaved_.resize(static_cast<size_t>(frames) * static_cast<size_t>(channels_));
    for (int c = 0; c < channels_; ++c)
        for (std::int64_t i = 0; i < frames; ++i) {
            double x = channels[static_cast<size_t>(c)][static_cast<size_t>(offset + i)];
            // NaN and infinities become silence and are counted apart from limited samples. This
            // test comes first, so an infinity is not turned into full scale.
            if (!std::isfinite(x)) {
                x = 0.0;
                ++nonFinite_;
            } else if (limit_ && std::fabs(x) > 1.0) {
                x = std::copysign(1.0, x);
                ++limited_;
            }
            interleaved_[static_cast<size_t>(i * channels_ + c)] = x;
        }
    errno = 0;
    if (sf_writef_double(sf_, interleaved_.data(), frames) != frames)
        throw RenderError(failure("write"));
}

// Finishes the file and reports failures that the destructor would swallow, so it has to be called
// before the output counts as complete. A second call does nothing.
void AudioWriter::close()
{
    if (!sf_)
        return;
    errno = 0;
    sf_write_sync(sf_);
    // Closing may still write data and complete the header, so its result counts as much as that
    // of a write.
    const int err = sf_close(sf_);
    // Cleared before the throw, or the destructor would close the handle a second time.
    sf_ = nullptr;
    if (err != 0)
        throw RenderError("cannot finish " + shownOutput(file_.target()) + ": " +
                          sf_error_number(err));
    const int fd = fd_;
    // Given up before closing for the same reason. The system may report a delayed write error
    // only at this point, and with sf_ already null, failure() takes its text from errno.
    fd_ = -1;
    if (::close(fd) != 0)
        throw RenderError(failure("finish"));
}

} // namespace tovrane_render
