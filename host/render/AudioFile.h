// Audio files through libsndfile: a reader that streams a mono or stereo file in blocks, the
// choice of output container and sample format, and a writer into a PendingFile.
#pragma once

#include "PendingFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;

namespace tovrane_render {

class AudioReader {
public:
    // Opens the file; throws RenderError when it is missing, unreadable, or has more than
    // two channels.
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

    // Reads up to `frames` frames into one vector per channel (resized to `frames`, the part
    // beyond the end of the file filled with zeros). Returns the number of frames read.
    std::int64_t read(std::vector<std::vector<double>>& channels, std::int64_t frames);

private:
    std::filesystem::path path_;
    sf_private_tag* file_ = nullptr;
    int channels_ = 0;
    int sampleRate_ = 0;
    std::int64_t frames_ = -1;
    std::string description_;
    std::vector<double> interleaved_;
};

// What libsndfile will write: the format word and how the summary names it.
struct OutputFormat {
    int format = 0;
    std::string description; // e.g. "32-bit float WAV"
    bool integer = false;    // samples beyond full scale clip
};

// The sample formats --format accepts.
const std::vector<std::string>& sampleFormatNames();

// Picks the container from the file name's extension and the sample format from
// `sampleFormat` (or the container's default), and checks that libsndfile can write them
// with this many channels at this rate. Throws RenderError naming what is accepted.
OutputFormat chooseOutputFormat(const std::filesystem::path& target,
                                const std::optional<std::string>& sampleFormat, int channels,
                                int sampleRate);

// The extensions chooseOutputFormat knows, for messages and help.
std::string knownExtensions();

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

private:
    PendingFile& file_;
    sf_private_tag* sf_ = nullptr;
    int channels_ = 0;
    std::vector<double> interleaved_;
};

} // namespace tovrane_render
