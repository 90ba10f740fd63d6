// What the player plays from files: the file and its key decoded into memory once, and
// converted with libsamplerate to the JACK server's rate when theirs differs. The audio
// thread reads a Track and nothing else: no file is touched while the server runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovrane_play {

// A decoded file at its own rate: one or two channels of 32-bit samples, as JACK carries them.
struct Recording {
    std::filesystem::path path;
    int sampleRate = 0;
    std::vector<std::vector<float>> channels;
    std::int64_t frames() const
    {
        return channels.empty() ? 0 : static_cast<std::int64_t>(channels[0].size());
    }
};

// Reads a mono or stereo file. Throws RenderError when it cannot be read.
Recording readRecording(const std::filesystem::path& path);

// The audio of one run at the server's rate: the main input and the key in stereo (a mono
// file in both channels). Either may be missing.
struct Track {
    std::vector<float> main[2];
    std::vector<float> key[2];
    bool hasMain() const { return !main[0].empty(); }
    bool hasKey() const { return !key[0].empty(); }
    // Frames of one pass: the main file's; without one, the key's.
    std::int64_t length() const;
};

// Builds the track at `sampleRate`; `notes` receives one line for each file converted.
Track makeTrack(const std::optional<Recording>& main, const std::optional<Recording>& key,
                int sampleRate, std::vector<std::string>& notes);

// Where the audio thread is in a track. A pass ends at the track's length: with `loop` the
// next begins at once; otherwise silence follows. The key plays in step with the main
// file: silence after its end if it is shorter, cut at the main file's end if longer.
class TrackCursor {
public:
    TrackCursor() = default;
    TrackCursor(const Track* track, bool loop) : track_(track), loop_(loop) {}

    // Fills `frames` samples of the main input (and of the key, when there is one).
    void read(float* mainOut[2], float* keyOut[2], std::uint32_t frames);
    // Frames read past the end of a single pass (0 while it plays, or when looping).
    std::int64_t beyondEnd() const;

private:
    const Track* track_ = nullptr;
    bool loop_ = true;
    std::int64_t position_ = 0;
};

} // namespace tovrane_play
