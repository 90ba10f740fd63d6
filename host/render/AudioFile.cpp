/*
 * Reads audio files into blocks of double samples and writes such blocks back through libsndfile,
 * after settling which container and codec an output gets. chooseOutputFormat looks up the
 * extension and the sample format in two tables, tries the pair against libsndfile and returns an
 * OutputFormat; AudioWriter opens that format on the descriptor released by a PendingFile. Reader
 * and writer both own a descriptor beside the libsndfile handle and close the handle first.
 * Samples are interleaved on the file side and held in one vector per channel on the caller's
 * side.
 */
#include "AudioFile.h"

#include "RenderError.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrane_render {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for a negative char, which the
// bytes of a non-ASCII name can be.
std::string lower(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A row maps an extension to libsndfile's major format. A non-zero fixedSubtype also marks the
// container as lossy and makes chooseOutputFormat refuse a requested sample format.
struct Container {
    const char* extension;
    int major;
    const char* name;
    int fixedSubtype; // the codec of a lossy container; 0 when --format chooses
};

// Extensions are stored in lower case without the dot, since chooseOutputFormat lowers the file
// name's extension and adds the dot itself. The order here is the order in which knownExtensions
// lists them.
constexpr std::array kContainers{
    Container{"wav", SF_FORMAT_WAV, "WAV", 0},
    Container{"wave", SF_FORMAT_WAV, "WAV", 0},
    Container{"aiff", SF_FORMAT_AIFF, "AIFF", 0},
    Container{"aif", SF_FORMAT_AIFF, "AIFF", 0},
    Container{"flac", SF_FORMAT_FLAC, "FLAC", 0},
    Container{"caf", SF_FORMAT_CAF, "CAF", 0},
    Container{"w64", SF_FORMAT_W64, "Wave64", 0},
    Container{"rf64", SF_FORMAT_RF64, "RF64", 0},
    Container{"au", SF_FORMAT_AU, "AU", 0},
    Container{"ogg", SF_FORMAT_OGG, "Ogg Vorbis", SF_FORMAT_VORBIS},
    Container{"oga", SF_FORMAT_OGG, "Ogg Vorbis", SF_FORMAT_VORBIS},
    Container{"opus", SF_FORMAT_OGG, "Ogg Opus", SF_FORMAT_OPUS},
    Container{"mp3", SF_FORMAT_MPEG, "MP3", SF_FORMAT_MPEG_LAYER_III},
};

// The name is what --format is compared with, the description goes into summaries, and integer
// makes AudioWriter switch clipping on.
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

// Asks libsndfile whether the combination is valid without opening anything. For the lossy
// containers this is only the first test; encoderStarts follows it.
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

// Builds the callbacks libsndfile uses in place of a file. The lambdas capture nothing, so they
// convert to plain function pointers, and their state comes through the user pointer, which must
// be a NullSink that outlives the handle.
SF_VIRTUAL_IO nullSinkIo()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* s) { return static_cast<NullSink*>(s)->length; };
    io.seek = [](sf_count_t offset, int whence, void* s) {
        auto* sink = static_cast<NullSink*>(s);
        const sf_count_t base = whence == SEEK_CUR   ? sink->position
                                : whence == SEEK_END ? sink->length
                                                     : 0;
        // The result is held at zero or above: from position 100, an offset of -30 with SEEK_CUR
        // gives 70, and an offset of -130 gives 0.
        sink->position = std::max<sf_count_t>(0, base + offset);
        return sink->position;
    };
    io.read = [](void*, sf_count_t, void*) { return sf_count_t{0}; };
    io.write = [](const void*, sf_count_t count, void* s) {
        auto* sink = static_cast<NullSink*>(s);
        // Length grows only when a write passes the old end. Rewriting 44 bytes at the start of a
        // 1000-byte output leaves the length at 1000, as in a real file.
        sink->position += count;
        sink->length = std::max(sink->length, sink->position);
        return count;
    };
    io.tell = [](void* s) { return static_cast<NullSink*>(s)->position; };
    return io;
}

// Opens the encoder on a NullSink, feeds it 64 frames of silence and closes it. Open, write and
// close must all succeed, so a refusal at whichever stage gives false and the real output file is
// not touched.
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
    return sf_close(f) == 0 && wrote;
}

// Looks in kSampleFormats first, so that an input is described in the same words as an output of
// that format; only other codecs get libsndfile's own name.
std::string describeSubtype(int format)
{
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

// The mask leaves only the container bits, because SFC_GET_FORMAT_INFO looks up a major format or
// a subtype, not the two combined.
std::string describeMajor(int format)
{
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
        return info.name;
    return "audio";
}

} // namespace

AudioReader::AudioReader(const std::filesystem::path& path) : path_(path)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        throw RenderError(shown(path) + ": no such file");
    if (std::filesystem::is_directory(path, ec))
        throw RenderError(shown(path) + ": is a folder, not an audio file");
    // The reader opens the descriptor itself and keeps it, so that fstat can later examine the
    // same open file even if the path has come to name another one.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        throw RenderError("cannot read " + shown(path) + ": " + std::strerror(errno));
    struct stat st {};
    // Only a regular file has a size worth comparing later. For a pipe regular_ stays false, and
    // read then accepts an early end.
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
        regular_ = true;
        sizeAtOpen_ = static_cast<std::int64_t>(st.st_size);
    }
    SF_INFO info{};
    // SF_FALSE leaves the descriptor with the reader: sf_close does not close it, so the failure
    // paths and the destructor do so separately.
    file_ = sf_open_fd(fd_, SFM_READ, &info, SF_FALSE);
    if (!file_) {
        const std::string why = sf_strerror(nullptr);
        ::close(fd_);
        fd_ = -1;
        throw RenderError("cannot read " + shown(path) + ": " + why);
    }
    channels_ = info.channels;
    sampleRate_ = info.samplerate;
    // SF_COUNT_MAX is libsndfile's mark for an unknown length. It becomes -1, which also switches
    // off the length check in read.
    frames_ = info.frames == SF_COUNT_MAX ? -1 : static_cast<std::int64_t>(info.frames);
    seekable_ = info.seekable != 0;
    exactLength_ = (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG;
    description_ = describeMajor(info.format) + ", " + describeSubtype(info.format);
    std::string refused;
    if (channels_ < 1 || channels_ > 2)
        refused = shown(path) + " has " + std::to_string(channels_) +
                  " channels; tovrane-render takes mono or stereo files";
    else if (sampleRate_ <= 0)
        refused = shown(path) + " has no valid sample rate";
    // A constructor that throws gets no destructor call, so both handles have to be released here
    // before the exception leaves.
    if (!refused.empty()) {
        sf_close(file_);
        ::close(fd_);
        throw RenderError(refused);
    }
}

AudioReader::~AudioReader()
{
    if (file_)
        sf_close(file_);
    if (fd_ >= 0)
        ::close(fd_);
}

// Compares the current size of the open file with the size at opening. A failed fstat counts as
// not shrunk, so it cannot by itself turn a short read into an error.
bool AudioReader::shrunk() const
{
    struct stat st {};
    return ::fstat(fd_, &st) == 0 && static_cast<std::int64_t>(st.st_size) < sizeAtOpen_;
}

// Reads interleaved frames into a scratch buffer that is reused between calls, then spreads them
// over the channel vectors. A negative count is treated as zero. A return value below the
// requested count means the input has ended, which is how the block loop detects the end.
std::int64_t AudioReader::read(std::vector<std::vector<double>>& channels, std::int64_t frames)
{
    const auto n = static_cast<size_t>(std::max<std::int64_t>(frames, 0));
    interleaved_.resize(n * static_cast<size_t>(channels_));
    sf_count_t got = 0;
    // One call may deliver fewer frames than asked, so reading goes on until the block is full or
    // nothing more comes. The sf_error test after the loop tells a decoding failure from a normal
    // end.
    while (static_cast<size_t>(got) < n) {
        const sf_count_t r = sf_readf_double(file_, interleaved_.data() + got * channels_,
                                             static_cast<sf_count_t>(n) - got);
        if (r <= 0)
            break;
        got += r;
    }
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
        // Zeroing the whole vector first also clears what the previous block left, so the part
        // after the last frame read is silence.
        ch.assign(n, 0.0);
        // Frame i of channel c sits at i * channels_ + c: in a stereo file, frame 3 of the right
        // channel is element 7.
        for (sf_count_t i = 0; i < got; ++i)
            ch[static_cast<size_t>(i)] = interleaved_[static_cast<size_t>(i * channels_ + c)];
    }
    return got;
}

void AudioReader::rewind()
{
    // Nothing read means nothing to undo, and returning before the seekable test lets a pipe
    // through at this point.
    if (position_ == 0)
        return;
    if (!seekable_)
        throw RenderError(shown(path_) + " cannot be read a second time (it is a pipe)");
    if (sf_seek(file_, 0, SEEK_SET) != 0)
        throw RenderError("cannot read " + shown(path_) + " again: " + sf_strerror(file_));
    position_ = 0;
}

// The list is built on the first call and kept for the program's lifetime, so the returned
// reference stays valid.
const std::vector<std::string>& sampleFormatNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> r;
        for (auto& s : kSampleFormats)
            r.emplace_back(s.name);
        return r;
    }();
    return names;
}

std::string knownExtensions()
{
    std::string r;
    for (auto& c : kContainers)
        r += (r.empty() ? "." : ", .") + std::string(c.extension);
    return r;
}

// Bad requests, meaning an unknown extension, an unknown sample format or one the container cannot
// hold, end in usageError; limits set by the rate or channel count end in RenderError. Nothing is
// written to the target here.
OutputFormat chooseOutputFormat(const std::filesystem::path& target,
                                const std::optional<std::string>& sampleFormat, int channels,
                                int sampleRate)
{
    // Lowering makes "Mix.WAV" match the "wav" row. A name without an extension gives an empty
    // string, which matches no row because the compared text starts with a dot.
    const std::string ext = lower(target.extension().string());
    const Container* container = nullptr;
    for (auto& c : kContainers)
        if (ext == std::string(".") + c.extension)
            container = &c;
    if (!container)
        throw usageError("cannot tell the output format of " + shown(target) +
                         " from its extension; use one of " + knownExtensions());

    if (sampleFormat) {
        auto it = std::find_if(kSampleFormats.begin(), kSampleFormats.end(),
                               [&](const SampleFormat& s) { return *sampleFormat == s.name; });
        if (it == kSampleFormats.end())
            throw usageError("unknown sample format " + quoted(*sampleFormat) +
                             "; --format takes float, pcm16, pcm24, pcm32 or double");
    }

    OutputFormat out;
    // A lossy container brings its own codec, so this branch settles everything and returns; the
    // sample format table is used only for the containers below it.
    if (container->fixedSubtype) {
        if (sampleFormat)
            throw usageError(std::string(".") + container->extension + " files hold " +
                             container->name +
                             " audio; --format applies to uncompressed and FLAC outputs only");
        out.format = container->major | container->fixedSubtype;
        out.description = container->name;
        out.lossy = true;
        if (!canWrite(out.format, channels, sampleRate))
            throw RenderError("this libsndfile cannot write " + std::string(container->name) +
                              " at " + std::to_string(sampleRate) + " Hz with " +
                              std::to_string(channels) + " channel(s)");
        // The encoder itself may refuse what the container allows.
        if (!encoderStarts(out.format, channels, sampleRate)) {
            // A second try at 48000 Hz finds out what to blame. If the encoder starts there with
            // the same channel count, the requested rate was the obstacle; otherwise the message
            // names the channels.
            const bool rate = encoderStarts(out.format, channels, 48000);
            throw RenderError("cannot write " + shown(target) + ": the " + container->name +
                              " encoder does not take " +
                              (rate ? std::to_string(sampleRate) + " Hz"
                                    : std::to_string(channels) + " channel(s)"));
        }
        return out;
    }

    // Collects what this container takes at this rate and channel count. The list serves the error
    // messages, and an empty one means that no sample format could help, so that case is reported
    // first.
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
    // Looks for one name only, the requested one or "float", and takes it only if libsndfile can
    // write it. A requested format that fails here is not replaced by another.
    for (auto& s : kSampleFormats) {
        const bool wanted = sampleFormat ? *sampleFormat == s.name : std::string(s.name) == "float";
        if (wanted && canWrite(container->major | s.subtype, channels, sampleRate))
            chosen = &s;
    }
    // Reached when no format was requested and float did not fit: for FLAC, "pcm24" is then tried.
    if (!chosen && !sampleFormat) {
        for (auto& s : kSampleFormats)
            if (std::string(s.name) == "pcm24" &&
                canWrite(container->major | s.subtype, channels, sampleRate))
                chosen = &s;
    }
    if (!chosen && sampleFormat)
        throw usageError(std::string(container->name) + " files cannot hold " + *sampleFormat +
                         " samples; " + container->name + " takes " + accepted);
    if (!chosen)
        throw RenderError("no default sample format for " + std::string(container->name) +
                          "; choose one of " + accepted + " with --format");
    out.format = container->major | chosen->subtype;
    out.description = std::string(chosen->description) + " " + container->name;
    out.integer = chosen->integer;
    return out;
}

// file.release() hands the descriptor over in the initializer list, so from here on closing it
// falls to the writer, also when opening fails. The PendingFile is held by reference for its
// target name in messages and must outlive the writer.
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
        throw RenderError("cannot write " + shown(file.target()) + ": " + why);
    }
    // Integer samples beyond full scale clip rather than wrap around.
    if (format.integer)
        sf_command(sf_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

// Covers a writer dropped without close, such as when an exception unwinds. Errors are ignored
// here, so only a successful close shows that the file is complete. After that both handles are
// cleared and nothing is left to do.
AudioWriter::~AudioWriter()
{
    if (sf_)
        sf_close(sf_);
    if (fd_ >= 0)
        ::close(fd_);
}

// Picks the first cause available: libsndfile's own error, then errno, then a general text.
// Callers set errno to zero beforehand, or an old value could be reported as the reason.
std::string AudioWriter::failure(const std::string& what) const
{
    // libsndfile keeps no error of its own when the system refused a write.
    std::string why = sf_ && sf_error(sf_) != SF_ERR_NO_ERROR ? sf_strerror(sf_) : "";
    if (why.empty())
        why = errno != 0 ? std::strerror(errno) : "the encoder refused the samples";
    return "cannot " + what + " " + shown(file_.target()) + ": " + why;
}

// Interleaves the chosen range into a scratch buffer, correcting samples on the way; the caller's
// vectors stay unchanged. Each channel vector must hold at least offset + frames samples.
void AudioWriter::write(const std::vector<std::vector<double>>& channels, std::int64_t offset,
                        std::int64_t frames)
{
    if (frames <= 0)
        return;
    interleaved_.resize(static_cast<size_t>(frames) * static_cast<size_t>(channels_));
    for (int c = 0; c < channels_; ++c)
        for (std::int64_t i = 0; i < frames; ++i) {
            double x = channels[static_cast<size_t>(c)][static_cast<size_t>(offset + i)];
            // The finite test comes first, so an infinity becomes silence and is counted in
            // nonFinite_ instead of being limited to 1. With limit_ set, -1.7 becomes -1.0. Both
            // counters count samples, not frames: a stereo frame with two NaNs adds 2.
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

// Shuts down in two steps, handle then descriptor, since either can report a late write error. A
// call after a successful close does nothing.
void AudioWriter::close()
{
    if (!sf_)
        return;
    errno = 0;
    sf_write_sync(sf_);
    const int err = sf_close(sf_);
    // Cleared before the error test because sf_close has already freed the handle; otherwise the
    // destructor would close it again. The message therefore comes from the error number.
    sf_ = nullptr;
    if (err != 0)
        throw RenderError("cannot finish " + shown(file_.target()) + ": " + sf_error_number(err));
    const int fd = fd_;
    // Cleared before closing for the same reason: the number may soon belong to another open file,
    // and the destructor must not close that one.
    fd_ = -1;
    if (::close(fd) != 0)
        throw RenderError(failure("finish"));
}

} // namespace tovrane_render
