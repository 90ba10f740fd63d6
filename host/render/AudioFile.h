// Audio files through libsndfile: a reader that streams a mono or stereo file in blocks, the
// choice of output container and sample format, and a writer into a PendingFile.
#pragma once

#include "PendingFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;

namespace tovrane_render {

// A file opened once: a pipe, or a file that changes, cannot be opened again to the same
// effect, so checking a job and rendering it read through the same reader.
class AudioReader {
public:
    // Opens the file ("-": standard input); throws RenderError when it is missing, unreadable,
    // in a pipe in a format that libsndfile cannot read from one, or has more than two
    // channels.
    explicit AudioReader(const std::filesystem::path& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    const std::filesystem::path& path() const { return path_; }
    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }
    // Number of frames; -1 when the file does not say.
    std::int64_t frames() const { return frames_; }
    // Container and sample format, e.g. "WAV, 16-bit PCM".
    std::string description() const { return description_; }

    // Whether the reader can go back to the start: false for a pipe.
    bool seekable() const { return seekable_; }

    // Reads up to `frames` frames into one vector per channel (resized to `frames`, the part
    // beyond the end of the file filled with zeros). Returns the number of frames read.
    // Throws RenderError when a file ends before the length it stated at opening: it has
    // shrunk while being read.
    std::int64_t read(std::vector<std::vector<double>>& channels, std::int64_t frames);

    // Goes back to the first frame, unless nothing has been read yet. Throws RenderError
    // for a reader that cannot.
    void rewind();

    // Another reader of the same file with a position of its own, for a key that keys
    // several inputs at once. It opens the file anew through this reader's descriptor, so it
    // is the same file even if its name now leads elsewhere. Throws RenderError for a pipe.
    std::shared_ptr<AudioReader> another() const;

private:
    // Opens `opened`, naming it `path` in messages.
    AudioReader(const std::filesystem::path& path, const std::filesystem::path& opened);
    bool shrunk() const;

    std::filesystem::path path_;
    int fd_ = -1;
    sf_private_tag* file_ = nullptr;
    int channels_ = 0;
    int sampleRate_ = 0;
    std::int64_t frames_ = -1;
    std::int64_t position_ = 0;
    bool seekable_ = false;
    bool regular_ = false;    // a regular file, whose stated length is checked
    bool exactLength_ = true; // false where the decoder estimates the length (MP3)
    std::int64_t sizeAtOpen_ = 0;
    std::string description_;
    std::vector<double> interleaved_;
};

// What libsndfile will write: the format word and how the summary names it.
struct OutputFormat {
    int format = 0;
    std::string description; // e.g. "32-bit float WAV"
    std::string container;   // e.g. "WAV"
    bool streams = false;    // can be written into a pipe
    bool integer = false;    // samples beyond full scale clip
    bool lossy = false;      // an encoder (Vorbis, Opus, MP3): samples are limited to ±1
    bool clips() const { return integer || lossy; }
};

// The sample formats --format accepts.
const std::vector<std::string>& sampleFormatNames();

// Picks the container from `type` (an extension: "au"), else from the file name's
// extension, and the sample format from `sampleFormat` (or the container's default), and
// checks that libsndfile can write them with this many channels at this rate, for an
// encoder by starting one. Throws RenderError naming what is accepted: a usage error for an
// extension or a sample format that does not fit, a plain one for what the file's rate or
// channels rule out.
OutputFormat chooseOutputFormat(const std::filesystem::path& target,
                                const std::optional<std::string>& type,
                                const std::optional<std::string>& sampleFormat, int channels,
                                int sampleRate);

// Refuses, as a usage error naming the formats that can, a format that cannot be written
// into the pipe `target` is.
void checkPipeOutput(const std::filesystem::path& target, const OutputFormat& format);

// The extensions chooseOutputFormat knows, for messages and help.
std::string knownExtensions();
// Those of the containers that can be written into a pipe.
std::string streamingExtensions();

// Writes the audio through libsndfile. No sample that is not finite reaches the file: such
// samples are written as silence. For a lossy encoder, samples are limited to ±1 (the
// encoders are not made for more, and one of them aborts); integer formats clip at full
// scale; float formats keep what is beyond it.
class AudioWriter {
public:
    // Takes over the pending file's descriptor. Throws RenderError.
    AudioWriter(PendingFile& file, const OutputFormat& format, int channels, int sampleRate);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Writes `frames` frames from one span per channel, starting at `offset` in each.
    void write(const std::vector<std::vector<double>>& channels, std::int64_t offset,
               std::int64_t frames);
    // Finishes the file (headers, encoder flush); then the pending file can be committed.
    void close();

    // Samples written as silence because they were not finite.
    std::int64_t nonFinite() const { return nonFinite_; }
    // Samples limited to ±1 for a lossy encoder.
    std::int64_t limited() const { return limited_; }

private:
    std::string failure(const std::string& what) const;

    PendingFile& file_;
    int fd_ = -1;
    sf_private_tag* sf_ = nullptr;
    int channels_ = 0;
    bool limit_ = false;
    std::int64_t nonFinite_ = 0;
    std::int64_t limited_ = 0;
    std::vector<double> interleaved_;
};

} // namespace tovrane_render
