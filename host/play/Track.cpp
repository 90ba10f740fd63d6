/*
 * Prepares the audio that the player takes from files and deals it out period by period.
 * readRecording decodes a file at its own rate; makeTrack turns recordings into stereo at the
 * server's rate, which can be repeated from the same recordings for another rate. TrackCursor then
 * walks through the finished track by index, without allocating, and keeps a pointer to it, so the
 * track has to outlive the cursor.
 */
#include "Track.h"

#include "AudioFile.h"
#include "RenderError.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace tovrane_play {

using tovrane_render::RenderError;
using tovrane_render::shown;

namespace {

constexpr std::int64_t kChunk = 65536;

// One channel at another rate, in one pass over the whole file.
std::vector<float> convert(const std::vector<float>& in, double ratio, const Recording& from)
{
    // Rounded up so that a fraction of a frame still has room: 1001 frames at a ratio of 0.5 give
    // 501.
    const auto frames = static_cast<long>(std::ceil(static_cast<double>(in.size()) * ratio));
    std::vector<float> out(static_cast<std::size_t>(frames));
    if (in.empty())
        return out;
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = static_cast<long>(in.size());
    data.data_out = out.data();
    data.output_frames = frames;
    data.src_ratio = ratio;
    if (const int error = src_simple(&data, SRC_SINC_BEST_QUALITY, 1))
        throw RenderError("cannot convert " + shown(from.path) +
                          " to the server's rate: " + src_strerror(error));
    // The converter may produce fewer frames than there was room for; the unused tail would play
    // as silence and lengthen the loop.
    out.resize(static_cast<std::size_t>(data.output_frames_gen));
    return out;
}

// Both channels at the rate, a mono file's one channel in both.
void place(const Recording& r, int sampleRate, std::vector<float> (&to)[2],
           std::vector<std::string>& notes)
{
    for (int c = 0; c < 2; ++c) {
        // The index is held to the last channel: for a mono file c = 1 becomes 0, for a stereo
        // file it stays 1.
        const auto& source = r.channels[std::min<std::size_t>(c, r.channels.size() - 1)];
        to[c] = r.sampleRate == sampleRate
                    ? source
                    : convert(source, static_cast<double>(sampleRate) / r.sampleRate, r);
    }
    if (r.sampleRate != sampleRate)
        notes.push_back(shown(r.path) + " runs at " + std::to_string(r.sampleRate) +
                        " Hz; converted to the server's " + std::to_string(sampleRate) + " Hz");
}

} // namespace

Recording readRecording(const std::filesystem::path& path)
{
    tovrane_render::AudioReader reader(path);
    Recording r;
    r.path = path;
    r.sampleRate = reader.sampleRate();
    r.channels.resize(static_cast<std::size_t>(reader.channels()));
    std::vector<std::vector<double>> block;
    while (true) {
        const std::int64_t got = reader.read(block, kChunk);
        // The reader pads its block with zeros up to the chunk's size, so only the first `got`
        // samples are taken.
        for (std::size_t c = 0; c < r.channels.size(); ++c)
            r.channels[c].insert(r.channels[c].end(), block[c].begin(),
                                 block[c].begin() + static_cast<std::ptrdiff_t>(got));
        // A short read marks the end. 100000 frames come as 65536 and 34464; exactly 65536 need a
        // second read that returns 0.
        if (got < kChunk)
            break;
    }
    // An empty file is refused because Track treats an empty channel as a missing input.
    if (r.frames() == 0)
        throw RenderError(shown(path) + " holds no audio");
    return r;
}

std::int64_t Track::length() const
{
    return static_cast<std::int64_t>(hasMain() ? main[0].size() : key[0].size());
}

Track makeTrack(const std::optional<Recording>& main, const std::optional<Recording>& key,
                int sampleRate, std::vector<std::string>& notes)
{
    Track t;
    if (main)
        place(*main, sampleRate, t.main, notes);
    if (key)
        place(*key, sampleRate, t.key, notes);
    return t;
}

void TrackCursor::read(float* mainOut[2], float* keyOut[2], std::uint32_t frames)
{
    const std::int64_t length = track_->length();
    const std::int64_t keyLength = static_cast<std::int64_t>(track_->key[0].size());
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Wraps before reading, so a track of 3 frames gives 0, 1, 2, 0, 1 even across periods.
        if (loop_ && position_ == length)
            position_ = 0;
        const std::int64_t p = position_++;
        for (int c = 0; c < 2; ++c) {
            if (mainOut && track_->hasMain())
                mainOut[c][i] = p < length ? track_->main[c][static_cast<std::size_t>(p)] : 0.f;
            // With 5 main frames and 3 of key, the key is silent at 3 and 4; with 3 and 5 it is
            // cut after 3. Buffers whose input is missing from the track are left untouched.
            if (keyOut && track_->hasKey())
                keyOut[c][i] = p < std::min(length, keyLength)
                                   ? track_->key[c][static_cast<std::size_t>(p)]
                                   : 0.f;
        }
    }
}

std::int64_t TrackCursor::beyondEnd() const
{
    // After 1024 frames of a 1000-frame track played once this is 24.
    return loop_ ? 0 : std::max<std::int64_t>(0, position_ - track_->length());
}

} // namespace tovrane_play
