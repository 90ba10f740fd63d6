#include "AudioFile.h"

#include "RenderError.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

#include <unistd.h>

namespace tovrane_render {

namespace {

std::string lower(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Container {
    const char* extension;
    int major;
    const char* name;
    int fixedSubtype; // the codec of a lossy container; 0 when --format chooses
};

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

bool canWrite(int format, int channels, int sampleRate)
{
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check(&info) == SF_TRUE;
}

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
        throw RenderError(path.string() + ": no such file");
    if (std::filesystem::is_directory(path, ec))
        throw RenderError(path.string() + ": is a folder, not an audio file");
    SF_INFO info{};
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (!file_)
        throw RenderError("cannot read " + path.string() + ": " + sf_strerror(nullptr));
    channels_ = info.channels;
    sampleRate_ = info.samplerate;
    frames_ = info.frames == SF_COUNT_MAX ? -1 : static_cast<std::int64_t>(info.frames);
    description_ = describeMajor(info.format) + ", " + describeSubtype(info.format);
    if (channels_ < 1 || channels_ > 2) {
        sf_close(file_);
        file_ = nullptr;
        throw RenderError(path.string() + " has " + std::to_string(channels_) +
                          " channels; tovrane-render takes mono or stereo files");
    }
    if (sampleRate_ <= 0) {
        sf_close(file_);
        file_ = nullptr;
        throw RenderError(path.string() + " has no valid sample rate");
    }
}

AudioReader::~AudioReader()
{
    if (file_)
        sf_close(file_);
}

std::int64_t AudioReader::read(std::vector<std::vector<double>>& channels, std::int64_t frames)
{
    const auto n = static_cast<size_t>(std::max<std::int64_t>(frames, 0));
    interleaved_.resize(n * static_cast<size_t>(channels_));
    sf_count_t got = 0;
    while (static_cast<size_t>(got) < n) {
        const sf_count_t r = sf_readf_double(file_, interleaved_.data() + got * channels_,
                                             static_cast<sf_count_t>(n) - got);
        if (r <= 0)
            break;
        got += r;
    }
    if (sf_error(file_) != SF_ERR_NO_ERROR)
        throw RenderError("cannot read " + path_.string() + ": " + sf_strerror(file_));
    channels.resize(static_cast<size_t>(channels_));
    for (int c = 0; c < channels_; ++c) {
        auto& ch = channels[static_cast<size_t>(c)];
        ch.assign(n, 0.0);
        for (sf_count_t i = 0; i < got; ++i)
            ch[static_cast<size_t>(i)] = interleaved_[static_cast<size_t>(i * channels_ + c)];
    }
    return got;
}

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

OutputFormat chooseOutputFormat(const std::filesystem::path& target,
                                const std::optional<std::string>& sampleFormat, int channels,
                                int sampleRate)
{
    const std::string ext = lower(target.extension().string());
    const Container* container = nullptr;
    for (auto& c : kContainers)
        if (ext == std::string(".") + c.extension)
            container = &c;
    if (!container)
        throw RenderError("cannot tell the output format of " + target.string() +
                          " from its extension; use one of " + knownExtensions());

    if (sampleFormat) {
        auto it = std::find_if(kSampleFormats.begin(), kSampleFormats.end(),
                               [&](const SampleFormat& s) { return *sampleFormat == s.name; });
        if (it == kSampleFormats.end())
            throw usageError("unknown sample format " + quoted(*sampleFormat) +
                             "; --format takes float, pcm16, pcm24, pcm32 or double");
    }

    OutputFormat out;
    if (container->fixedSubtype) {
        if (sampleFormat)
            throw usageError(std::string(".") + container->extension + " files hold " +
                             container->name +
                             " audio; --format applies to uncompressed and FLAC outputs only");
        out.format = container->major | container->fixedSubtype;
        out.description = container->name;
        if (!canWrite(out.format, channels, sampleRate))
            throw RenderError("this libsndfile cannot write " + std::string(container->name) +
                              " at " + std::to_string(sampleRate) + " Hz with " +
                              std::to_string(channels) + " channel(s)");
        return out;
    }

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
        const bool wanted = sampleFormat ? *sampleFormat == s.name : std::string(s.name) == "float";
        if (wanted && canWrite(container->major | s.subtype, channels, sampleRate))
            chosen = &s;
    }
    if (!chosen && !sampleFormat) {
        for (auto& s : kSampleFormats)
            if (std::string(s.name) == "pcm24" &&
                canWrite(container->major | s.subtype, channels, sampleRate))
                chosen = &s;
    }
    if (!chosen && sampleFormat)
        throw RenderError(std::string(container->name) + " files cannot hold " + *sampleFormat +
                          " samples; " + container->name + " takes " + accepted);
    if (!chosen)
        throw RenderError("no default sample format for " + std::string(container->name) +
                          "; choose one of " + accepted + " with --format");
    out.format = container->major | chosen->subtype;
    out.description = std::string(chosen->description) + " " + container->name;
    out.integer = chosen->integer;
    return out;
}

AudioWriter::AudioWriter(PendingFile& file, const OutputFormat& format, int channels,
                         int sampleRate)
    : file_(file), channels_(channels)
{
    SF_INFO info{};
    info.format = format.format;
    info.channels = channels;
    info.samplerate = sampleRate;
    const int fd = file.release();
    sf_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!sf_) {
        const std::string why = sf_strerror(nullptr);
        ::close(fd);
        throw RenderError("cannot write " + file.target().string() + ": " + why);
    }
    // Integer samples beyond full scale clip rather than wrap around.
    if (format.integer)
        sf_command(sf_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter()
{
    if (sf_)
        sf_close(sf_);
}

void AudioWriter::write(const std::vector<std::vector<double>>& channels, std::int64_t offset,
                        std::int64_t frames)
{
    if (frames <= 0)
        return;
    interleaved_.resize(static_cast<size_t>(frames) * static_cast<size_t>(channels_));
    for (int c = 0; c < channels_; ++c)
        for (std::int64_t i = 0; i < frames; ++i)
            interleaved_[static_cast<size_t>(i * channels_ + c)] =
                channels[static_cast<size_t>(c)][static_cast<size_t>(offset + i)];
    if (sf_writef_double(sf_, interleaved_.data(), frames) != frames)
        throw RenderError("cannot write " + file_.target().string() + ": " + sf_strerror(sf_));
}

void AudioWriter::close()
{
    if (!sf_)
        return;
    sf_write_sync(sf_);
    const int err = sf_close(sf_);
    sf_ = nullptr;
    if (err != 0)
        throw RenderError("cannot finish " + file_.target().string() + ": " + sf_error_number(err));
}

} // namespace tovrane_render
