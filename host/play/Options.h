// The command line of tovrane-play.
#pragma once

#include "tovrane_settings/Settings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovrane_play {

struct Options {
    std::optional<std::filesystem::path> file;      // played in a loop; none: live inputs
    bool once = false;                              // stop at the file's end
    std::optional<std::filesystem::path> sidechain; // a key file, in step with the file
    tovrane_settings::SettingsOptions settings;     // --plugin, --state-in/out, --set, ...
    bool editor = true;
    bool connect = true;
    std::string clientName = "tovrane-play";
    std::optional<std::string> server;
    bool quiet = false;
    bool help = false;
};

// Parses the arguments after the program name. Throws RenderError (usage) on a bad command
// line.
Options parseOptions(const std::vector<std::string>& args,
                     const std::filesystem::path& defaultPlugin);

// The --help text.
std::string helpText(const std::filesystem::path& defaultPlugin);

} // namespace tovrane_play
