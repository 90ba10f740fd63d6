// The parameter texts of the built bundle, through its edit controller as a host reaches
// them: any text to every parameter's text-to-value conversion, and any value to text and
// back. Oracles: the value stays within 0..1; the text of a value is terminated, reads back
// to that value (within half a unit of its last digit, exactly for named steps), and the
// value it reads back as shows the same text.
//
// Input: one byte of mode (bit 0: the text is raw UTF-16 code units, else one unit per
// byte; the rest picks the parameter), eight bytes of a normalized value, then the text.
#include "FuzzInput.h"

#include "vst3host/vst3host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using fuzz::fail;

std::unique_ptr<vst3host::Plugin> gPlugin;
// Every host parameter, and one that does not exist.
constexpr ParamID kIds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x10000, 10};

IEditController& controller()
{
    return *gPlugin->controller();
}

bool known(ParamID id)
{
    return id != 10;
}

std::u16string textOf(ParamID id, double normalized)
{
    String128 text;
    std::fill(std::begin(text), std::end(text), u'\xFFFF');
    const tresult r = controller().getParamStringByValue(id, normalized, text);
    if (r != (known(id) ? kResultOk : kResultFalse))
        fail("getParamStringByValue(%u, %g) answered %d", id, normalized, r);
    if (r != kResultOk)
        return {};
    const auto* end = std::find(std::begin(text), std::end(text), u'\0');
    if (end == std::end(text))
        fail("the text of ID %u at %g is not terminated", id, normalized);
    return std::u16string(static_cast<const char16_t*>(text), end);
}

// The plug-in's value of a text; false when it refuses the text.
bool valueOf(ParamID id, const std::u16string& text, double& normalized)
{
    std::u16string terminated = text;
    terminated.push_back(u'\0');
    normalized = std::nan("");
    const tresult r = controller().getParamValueByString(id, terminated.data(), normalized);
    // Only the host bypass, a list of two texts, refuses other texts.
    const bool allowed = id == 0x10000 ? (r == kResultOk || r == kResultFalse)
                                       : r == (known(id) ? kResultOk : kResultFalse);
    if (!allowed)
        fail("getParamValueByString(%u) answered %d", id, r);
    if (r != kResultOk)
        return false;
    if (!(normalized >= 0.0 && normalized <= 1.0))
        fail("ID %u reads a text as %g", id, normalized);
    return true;
}

std::string narrow(const std::u16string& s)
{
    std::string r;
    for (char16_t c : s)
        r += c < 0x80 ? static_cast<char>(c) : '?';
    return r;
}

// Half a unit of the text's last digit when it is a number; 0 for a named value.
bool numberTolerance(const std::u16string& text, double& tolerance)
{
    const std::string t = narrow(text);
    char* end = nullptr;
    std::strtod(t.c_str(), &end);
    if (t.empty() || end != t.c_str() + t.size())
        return false;
    const auto point = t.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(t.size() - point - 1);
    tolerance = 0.5 * std::pow(10.0, -decimals) * (1.0 + 1e-9) + 1e-9;
    return true;
}

// The text of a value reads back to the value, and to a value that shows the same text.
void checkRoundTrip(ParamID id, double normalized)
{
    const std::u16string text = textOf(id, normalized);
    if (text.empty())
        fail("ID %u has an empty text at %g", id, normalized);
    double back = 0.0;
    if (!valueOf(id, text, back))
        fail("ID %u refuses its own text \"%s\"", id, narrow(text).c_str());
    const double plain = controller().normalizedParamToPlain(id, normalized);
    const double plainBack = controller().normalizedParamToPlain(id, back);
    double tolerance = 0.0;
    numberTolerance(text, tolerance);
    if (!(std::fabs(plainBack - plain) <= tolerance))
        fail("ID %u: %.17g shows \"%s\", which reads back as %.17g", id, plain,
             narrow(text).c_str(), plainBack);
    const std::u16string again = textOf(id, back);
    if (again != text)
        fail("ID %u: \"%s\" reads back as %.17g, which shows \"%s\"", id, narrow(text).c_str(),
             plainBack, narrow(again).c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vst3host::PluginOptions options;
    options.host = vst3host::HostApplication::create("Fuzz Host");
    gPlugin = vst3host::Plugin::create(vst3host::Module::load(TOVRANE_BUNDLE), options);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const std::uint8_t mode = in.byte();
    const double value = in.raw<double>();
    std::u16string text;
    if (mode & 1) {
        while (in.left() >= 2)
            text.push_back(in.raw<char16_t>());
    } else {
        while (!in.empty())
            text.push_back(in.byte());
    }
    if (const auto nul = text.find(u'\0'); nul != std::u16string::npos)
        text.resize(nul);

    const ParamID id = kIds[(mode >> 1) % std::size(kIds)];
    double fromText = 0.0;
    const bool read = valueOf(id, text, fromText);
    if (known(id)) {
        checkRoundTrip(id, value);
        if (read)
            checkRoundTrip(id, fromText);
    }
    return 0;
}
