// How a user gives the plug-in's settings on a command line, shared by tovrane-render and
// tovrane-play: the bundle, a stored state or a preset to restore, parameter assignments and
// the host's bypass; how they become what a host applies: the state's bytes first, then the
// parameter values in order; and the presets a user lists and saves.
#pragma once

#include "tovrane_settings/CommandLine.h"
#include "tovrane_settings/Parameters.h"

#include "vst3host/Module.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovrane_settings {

struct SettingsOptions {
    std::filesystem::path plugin;                    // --plugin: the .vst3 bundle
    std::optional<std::filesystem::path> stateIn;    // --state-in: stored bytes to restore
    std::optional<std::filesystem::path> stateOut;   // --state-out: where to save the state
    std::vector<std::string> assignments;            // --set NAME=VALUE, in order
    bool hostBypass = false;                         // --host-bypass
    std::optional<std::string> preset;               // --preset NAME|FILE
    std::optional<std::filesystem::path> savePreset; // --save-preset FILE.vstpreset
    std::optional<std::string> presetName;           // --preset-name NAME
    bool listPresets = false;                        // --list-presets
};

// Adds --plugin, --state-in, --state-out, --set, --host-bypass, --preset, --save-preset,
// --preset-name and --list-presets to a program's options, writing into `o`, which must
// outlive the table.
void addSettingsOptions(OptionTable& table, SettingsOptions& o);

// Throws a usage Error for options that do not go together: --preset with --state-in,
// --preset-name without --save-preset, a --save-preset file not named .vstpreset.
void checkSettingsOptions(const SettingsOptions& o);

// The --help lines of --plugin, --set, --host-bypass, --state-in, --preset, --list-presets,
// --save-preset and --preset-name (--state-out says when a program saves, so each program
// describes it).
std::string settingsHelp(const std::filesystem::path& defaultPlugin);

// The file --preset names, if it names one rather than a factory preset: an argument with a
// '/' or ending in ".vstpreset" is a file, anything else a factory preset's name.
std::optional<std::filesystem::path> presetFile(const SettingsOptions& o);

// The --list-presets text: each factory preset's name and comment.
std::string presetListing();

// The name --save-preset gives the preset: --preset-name, else the file's name without
// ".vstpreset".
std::string savedPresetName(const SettingsOptions& o);

// A .vstpreset file's bytes for a stored state of `plugin`: 'Comp' holds `state`, 'Cont'
// `controllerState` when given (for a plug-in whose component is its controller, the same
// bytes), 'Info' the plug-in's name and category and the preset's name.
std::vector<std::uint8_t>
presetFileBytes(const std::vector<std::uint8_t>& state,
                const std::optional<std::vector<std::uint8_t>>& controllerState,
                const vst3host::ClassInfo& plugin, const std::string& name);

// The bytes of a stored-state file. Throws Error for a missing, unreadable or oversized file
// (more than 1 MiB) or one that is not a regular file.
std::vector<std::uint8_t> readStateFile(const std::filesystem::path& path);

// What a host applies, in this order.
struct ResolvedSettings {
    std::optional<std::vector<std::uint8_t>> state; // restored first, with set-state
    std::vector<Setting> settings;                  // then these values, in order
    // Where the state comes from, for messages: "the preset \"Mix Bus Glue\"", a file name.
    std::string stateSource;
};

// Reads the state file or the preset and resolves the assignments against the parameters of
// `plugin`, the class the settings are for (a loaded instance's classInfo()). A --state-in
// file that begins as a .vstpreset does is read as one; a preset file must be for `plugin`'s
// class, and a factory preset needs Tovrane. `keyed`: a sidechain is routed to the plug-in,
// which switches "External Sidechain" on before the assignments (a key the detectors do not
// hear changes nothing), so that a --set can switch it off again. The host's bypass comes
// before the assignments too. Throws Error: a usage Error for an unknown preset name.
ResolvedSettings resolveSettings(const SettingsOptions& o, const vst3host::ClassInfo& plugin,
                                 const std::vector<ParameterView>& parameters, bool keyed);

} // namespace tovrane_settings
