// The command line of tovrane-render.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovrane_render {

struct Options {
    std::vector<std::filesystem::path> inputs;
    std::optional<std::filesystem::path> output;
    std::optional<std::filesystem::path> outDir;
    std::string outExtension = "wav";
    std::optional<std::string> sampleFormat;
    std::optional<std::filesystem::path> sidechain;
    std::vector<std::string> settings; // NAME=VALUE, in order
    bool hostBypass = false;
    std::optional<std::filesystem::path> stateIn;
    std::optional<std::filesystem::path> stateOut;
    int block = 512;
    int precision = 64;
    bool trimLatency = false;
    std::optional<std::filesystem::path> plot;
    std::optional<std::filesystem::path> plotDir;
    std::optional<std::filesystem::path> editorPng;
    std::optional<float> editorScale; // the draw scale; unset: the stored state's, else 1.2
    float screenScale = 1.f;
    std::filesystem::path plugin;
    bool listParams = false;
    bool quiet = false;
    bool help = false;
};

// Parses the arguments after the program name. Throws RenderError (usage) on a bad command line.
Options parseOptions(const std::vector<std::string>& args,
                     const std::filesystem::path& defaultPlugin);

// The --help text.
std::string helpText(const std::filesystem::path& defaultPlugin);

} // namespace tovrane_render
