// The plug-in's host parameters as the command-line tools present them: looking a parameter
// up by title or ID, reading a value given as a plain number or as the plug-in's display text,
// the --list-params table, and a short description of the settings for summaries and plots.
#pragma once

#include "vst3host/Plugin.h"

#include <optional>
#include <string>
#include <vector>

namespace tovrane_settings {

// One host parameter with what the plug-in says about its values.
struct ParameterView {
    vst3host::ParameterDescription description;
    double minimum = 0.0;           // plain value of normalized 0
    double maximum = 0.0;           // plain value of normalized 1
    std::vector<std::string> texts; // display text of each step, for stepped parameters
    // For a switch, the words a user may give for each step besides its text, as the editor
    // labels it; the first is how the tools print the step ("out"/"in" for "Bypass").
    std::vector<std::vector<std::string>> words;
    bool hostBypass() const;
    bool stepped() const { return description.stepCount > 0; }
    // How the tools print step k: its first word, else its text.
    const std::string& stepName(int k) const;
};

std::vector<ParameterView> describeParameters(const vst3host::Plugin& plugin);

// The ID of the plug-in's parameter with exactly this title (never the host's bypass), if any.
std::optional<Steinberg::Vst::ParamID> parameterId(const std::vector<ParameterView>& parameters,
                                                   const std::string& title);

// The slot of the plug-in's meter (untitled, ID 6): not a control, but the reading its editor
// shows, as a gain factor (1: no reduction, the meter at rest). Empty when the plug-in has none.
std::optional<Steinberg::Vst::ParamID> meterSlot(const std::vector<ParameterView>& parameters);

// A value to give one parameter, as normalized value.
struct Setting {
    Steinberg::Vst::ParamID id = 0;
    double normalized = 0.0;
};

// Resolves "NAME=VALUE": NAME is a title (any case) or a numeric ID, VALUE a plain number
// (optionally followed by the parameter's units), one of a stepped parameter's texts, or one
// of a switch's words ("Bypass=out", "External Sidechain=ON"), in any case. Throws a usage
// Error naming what is accepted.
Setting resolveSetting(const std::vector<ParameterView>& parameters, const std::string& assignment);

// The table printed by --list-params: with each parameter's default, or with its value in
// `plugin` when `values` (an instance with a state or settings applied).
std::string parameterListing(const vst3host::Plugin& plugin,
                             const std::vector<ParameterView>& parameters, bool values = false);

// The parameters whose value differs from their default, e.g. "Threshold: 6.0, Time Constant:
// 0.4ms - Auto, Bypass: out"; "default settings" when none does.
std::string settingsDescription(const vst3host::Plugin& plugin,
                                const std::vector<ParameterView>& parameters);

} // namespace tovrane_settings
