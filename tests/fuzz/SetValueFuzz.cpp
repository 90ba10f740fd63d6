// --set NAME=VALUE of tovrane-render and tovrane-play (the settings library both use), read
// against the built bundle's parameters: any text.
// Oracles: a text is either refused with a usage error, one line whose control characters
// are escaped, or gives a parameter of the plug-in and a normalized value within 0..1 (a
// step's own value for stepped parameters); the plug-in's text of that value, set by ID,
// gives the same value back (within half a unit of its last digit).
#include "FuzzInput.h"

#include "tovrane_settings/Error.h"
#include "tovrane_settings/Parameters.h"

#include "vst3host/vst3host.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using fuzz::fail;
using tovrane_settings::ParameterView;
using SettingsError = tovrane_settings::Error;
using tovrane_settings::Setting;

std::unique_ptr<vst3host::Plugin> gPlugin;
std::vector<ParameterView> gParameters;

void checkMessage(const SettingsError& e, const std::string& text)
{
    const std::string message = e.what();
    if (!e.usage() || message.empty())
        fail("--set \"%s\" gave a bad error \"%s\"", text.c_str(), message.c_str());
    for (size_t i = 0; i < message.size(); ++i) {
        const auto c = static_cast<unsigned char>(message[i]);
        const bool c1 = c == 0xC2 && i + 1 < message.size() &&
                        static_cast<unsigned char>(message[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(message[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1)
            fail("the error for --set shows a control character: \"%s\"", message.c_str());
    }
}

const ParameterView& parameter(const Setting& s)
{
    for (const auto& p : gParameters)
        if (p.description.id == s.id)
            return p;
    fail("--set gave ID %u, which the plug-in does not have", static_cast<unsigned>(s.id));
}

void checkSetting(const Setting& s, const std::string& text)
{
    const ParameterView& p = parameter(s);
    if (!(s.normalized >= 0.0 && s.normalized <= 1.0))
        fail("--set \"%s\" gave %g", text.c_str(), s.normalized);
    if (p.stepped()) {
        const double k = s.normalized * p.description.stepCount;
        if (k != std::round(k))
            fail("--set \"%s\" gave %g, between steps", text.c_str(), s.normalized);
    }
}

// The plug-in's own text of the value, set by ID, is the same value.
void checkPluginText(const Setting& s)
{
    const auto shown = gPlugin->paramString(s.id, s.normalized);
    if (!shown)
        fail("the plug-in has no text for ID %u", static_cast<unsigned>(s.id));
    const std::string again = std::to_string(s.id) + "=" + *shown;
    Setting back;
    try {
        back = tovrane_settings::resolveSetting(gParameters, again);
    } catch (const SettingsError& e) {
        fail("--set \"%s\", the plug-in's own text, is refused: %s", again.c_str(), e.what());
    }
    const ParameterView& p = parameter(s);
    double tolerance = 0.0;
    if (!p.stepped()) {
        const auto point = shown->find('.');
        const int decimals =
            point == std::string::npos ? 0 : static_cast<int>(shown->size() - point - 1);
        tolerance = 0.5 * std::pow(10.0, -decimals) * (1.0 + 1e-9) + 1e-9;
    }
    const double plain = gPlugin->normalizedToPlain(s.id, s.normalized);
    const double plainBack = gPlugin->normalizedToPlain(back.id, back.normalized);
    if (back.id != s.id || !(std::fabs(plainBack - plain) <= tolerance))
        fail("--set \"%s\" gives %.17g where the text was of %.17g", again.c_str(), plainBack,
             plain);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vst3host::PluginOptions options;
    options.host = vst3host::HostApplication::create("tovrane-render");
    gPlugin = vst3host::Plugin::create(vst3host::Module::load(TOVRANE_BUNDLE), options);
    gParameters = tovrane_settings::describeParameters(*gPlugin);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Setting setting;
    try {
        setting = tovrane_settings::resolveSetting(gParameters, text);
    } catch (const SettingsError& e) {
        checkMessage(e, text);
        return 0;
    }
    checkSetting(setting, text);
    checkPluginText(setting);
    return 0;
}
