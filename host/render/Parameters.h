// The plug-in's host parameters as tovrane-render presents them: looking a parameter up by
// title or ID, reading a value given as a plain number or as the plug-in's display text,
// the --list-params table, and a short description of the settings for summaries and plots.
#pragma once

#include "vst3host/Plugin.h"

#include <string>
#include <vector>

namespace tovrane_render {

// One host parameter with what the plug-in says about its values.
struct ParameterView {
    vst3host::ParameterDescription description;
    double minimum = 0.0;           // plain value of normalized 0
    double maximum = 0.0;           // plain value of normalized 1
    std::vector<std::string> texts; // display text of each step, for stepped parameters
    bool hostBypass() const;
    bool stepped() const { return description.stepCount > 0; }
};

std::vector<ParameterView> describeParameters(const vst3host::Plugin& plugin);

// A value to give one parameter, as normalized value.
struct Setting {
    Steinberg::Vst::ParamID id = 0;
    double normalized = 0.0;
};

// Resolves "NAME=VALUE": NAME is a title (any case) or a numeric ID, VALUE a plain number
// (optionally followed by the parameter's units) or one of a stepped parameter's texts.
// Throws RenderError naming what is accepted.
Setting resolveSetting(const std::vector<ParameterView>& parameters, const std::string& assignment);

// The table printed by --list-params.
std::string parameterListing(const vst3host::Plugin& plugin,
                             const std::vector<ParameterView>& parameters);

// The parameters whose value differs from their default, e.g. "Threshold 6.0, Time Constant
// 0.4ms - Auto"; "default settings" when none does.
std::string settingsDescription(const vst3host::Plugin& plugin,
                                const std::vector<ParameterView>& parameters);

} // namespace tovrane_render
