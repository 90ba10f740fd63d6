// The command line of tovrane-render.
#pragma once

#include "tovrane_settings/Settings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovrane_render {

// The plug-in's settings (--plugin, --state-in, --state-out, --set, --host-bypass and the
// presets) are the shared ones.
struct Options : tovrane_settings::SettingsOptions {
    std::vector<std::filesystem::path> inputs;
    std::optional<std::filesystem::path> output;
    std::optional<std::filesystem::path> outDir;
    std::string outExtension = "wav";
    std::optional<std::string> outType; // the container of -o, when its name has no extension
    std::optional<std::string> sampleFormat;
    std::optional<std::filesystem::path> sidechain;
    int block = 512;
    std::optional<int> jobs; // files rendered at once; unset: the number of cores
    int precision = 64;
    bool trimLatency = false;
    std::optional<std::filesystem::path> plot;
    std::optional<std::filesystem::path> plotDir;
    std::optional<double> plotRange; // dB of gain reduction the plots show; unset: the data's
    std::optional<std::filesystem::path> editorPng;
    std::optional<float> editorScale; // the draw scale; unset: the stored state's, else 1.2
    float screenScale = 1.f;
    bool listParams = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// The most files --jobs renders at once.
constexpr int kMostJobs = 64;

// Parses the arguments after the program name. Throws RenderError (usage) on a bad command line.
Options parseOptions(const std::vector<std::string>& args,
                     const std::filesystem::path& defaultPlugin);

// The --help text.
std::string helpText(const std::filesystem::path& defaultPlugin);

} // namespace tovrane_render
