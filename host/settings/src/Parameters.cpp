/*
 * Builds one ParameterView for each parameter the plug-in reports, then works from those views to
 * parse assignments, print the listing and describe changed settings. describeParameters has to
 * come first: it records the plain ends of the range, a text for every step and the switch words,
 * and the helpers index those texts by step. An assignment goes through findParameter for its
 * name, then through the step names or parseNumber for its value, and comes back normalized. The
 * listing and the description ask the plug-in passed to them for values and texts by parameter ID,
 * so the views must describe that same plug-in.
 */
#include "tovrane_settings/Parameters.h"

#include "tovrane_settings/Error.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string_view>

namespace tovrane_settings {

using Steinberg::Vst::ParameterInfo;
using Steinberg::Vst::ParamID;

namespace {

std::string trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

// Compares without regard to case. The size test comes first because std::equal reads as many
// characters from b as a has.
bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A plain number, optionally followed by the parameter's units ("-3.5", "+2 dB", "40%"), or
// why the text is not one.
struct Number {
    std::optional<double> value;
    std::string problem; // "not a number", "not in dB"
};

// Reads the number first and then compares what is left with the units. With the units "dB", "+2
// dB" loses its plus, gives 2 and leaves "dB", which matches; "2 ms" gives "not in dB".
Number parseNumber(std::string_view text, std::string_view units)
{
    std::string t = trim(text);
    std::string_view v = t;
    // from_chars accepts no leading plus, so one is removed here.
    if (!v.empty() && v.front() == '+')
        v.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    // from_chars takes one minus sign; a second sign after the plus is no number.
    const bool signs = !v.empty() && v.size() < t.size() && (v.front() == '-' || v.front() == '+');
    // The finite check is needed because from_chars also reads "inf" and "nan" as numbers.
    if (ec != std::errc() || end == v.data() || !std::isfinite(value) || signs)
        return {std::nullopt, "not a number"};
    const std::string rest =
        trim(std::string_view(end, static_cast<size_t>(v.data() + v.size() - end)));
    // A parameter without units accepts nothing after the number, so "3x" is then no number at
    // all.
    if (!rest.empty() && !(units.size() > 0 && sameText(rest, units)))
        return {std::nullopt, units.empty() ? "not a number" : "not in " + std::string(units)};
    return {value, {}};
}

std::string formatNumber(double v)
{
    char buf[64];
    // Negative zero equals 0.0, so the conditional prints it as "0" and not "-0".
    std::snprintf(buf, sizeof buf, "%.10g", v == 0.0 ? 0.0 : v);
    return buf;
}

// The host bypass is named by its ID because its title may be the same as that of the plug-in's
// own switch.
std::string displayName(const ParameterView& p)
{
    if (p.hostBypass())
        return "host bypass (ID " + std::to_string(p.description.id) + ")";
    if (p.description.title.empty())
        return "parameter " + std::to_string(p.description.id);
    return quoted(p.description.title);
}

std::string rangeText(const ParameterView& p)
{
    std::string r = formatNumber(p.minimum) + " to " + formatNumber(p.maximum);
    if (!p.description.units.empty())
        r += " " + p.description.units;
    return r;
}

// The plug-in's switches, in the words of its editor's labels and of its users.
struct SwitchWords {
    const char* title;
    std::vector<std::string> off; // the first is the one printed
    std::vector<std::string> on;
};

const std::vector<SwitchWords>& switchWords()
{
    static const std::vector<SwitchWords> words{
        {"Bypass", {"out", "off"}, {"in", "on"}},
        {"External Sidechain", {"off"}, {"on"}},
    };
    return words;
}

// Notes under a parameter's row of --list-params.
std::string listingNote(const ParameterView& p, const std::vector<ParameterView>& parameters)
{
    if (p.hostBypass())
        return "the host's bypass: the input passes through, delayed by the plug-in's latency "
               "(also --host-bypass)";
    // An empty optional equals no ID, so a plug-in without a meter never gets this note.
    if (meterSlot(parameters) == p.description.id)
        return "the editor's meter: its reading (a gain factor, 1 = no reduction), not a control";
    if (p.description.title == "Bypass")
        return "the compressor's own switch: in (1) or out (0: the input passes through "
               "unprocessed); the host's bypass is 65536";
    return {};
}

// The plain value of step k, spaced evenly over the range. It divides by stepCount, so p must be
// stepped. With a range of 1 to 6 and a stepCount of 5, step 2 is 1 + 5 * 2 / 5 = 3.
double stepPlain(const ParameterView& p, int k)
{
    return p.minimum + (p.maximum - p.minimum) * k / p.description.stepCount;
}

// The names of step k besides its number: its text, unless the number itself, and its words.
std::vector<std::string> stepNames(const ParameterView& p, int k)
{
    std::vector<std::string> names;
    // k must be from 0 to stepCount; describeParameters stores a text for each of those steps.
    const std::string& text = p.texts[static_cast<size_t>(k)];
    if (text != formatNumber(stepPlain(p, k)))
        names.push_back(text);
    // A word that repeats a name already listed, in any case, is left out. If step 0 of "Bypass"
    // has the text "Off", its names are "Off" and "out".
    if (static_cast<size_t>(k) < p.words.size())
        for (auto& w : p.words[static_cast<size_t>(k)])
            if (std::none_of(names.begin(), names.end(),
                             [&](const std::string& n) { return sameText(n, w); }))
                names.push_back(w);
    return names;
}

// "0 \"0.2ms - 0.3sec\", 1 ...", "0 \"out\" or \"off\", 1 \"in\" or \"on\"", or "0, 1" when
// the steps have no names but their numbers.
std::string stepsText(const ParameterView& p)
{
    std::string r;
    // stepCount is the number of intervals, so there is one more step than that and the last index
    // is included.
    for (int k = 0; k <= p.description.stepCount; ++k) {
        if (k > 0)
            r += ", ";
        r += formatNumber(stepPlain(p, k));
        const auto names = stepNames(p, k);
        for (size_t i = 0; i < names.size(); ++i)
            r += (i == 0 ? " " : " or ") + quoted(names[i]);
    }
    return r;
}

std::string acceptedValues(const ParameterView& p)
{
    if (p.stepped())
        return displayName(p) + " takes one of: " + stepsText(p);
    return displayName(p) + " takes a number from " + rangeText(p);
}

std::string knownNames(const std::vector<ParameterView>& parameters)
{
    std::string titles;
    std::string ids;
    for (auto& p : parameters) {
        // The host bypass is left out of the titles but not out of the IDs, since its title may
        // lead to another parameter.
        if (!p.description.title.empty() && !p.hostBypass())
            titles += (titles.empty() ? "" : ", ") + p.description.title;
        ids += (ids.empty() ? "" : ", ") + std::to_string(p.description.id);
    }
    return "the titles are " + titles + "; the IDs are " + ids + " (see --list-params)";
}

// Finds a parameter by ID or title, or throws a usage error that lists what exists. The result
// refers into `parameters`, which must outlive it.
const ParameterView& findParameter(const std::vector<ParameterView>& parameters,
                                   const std::string& name)
{
    // A name made only of digits is taken as an ID and is never tried as a title.
    const bool numeric = !name.empty() && std::all_of(name.begin(), name.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
    if (numeric) {
        ParamID id = 0;
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), id);
        // A number too large for a ParamID fails this test and ends in the same error as an ID
        // that no parameter has.
        if (ec == std::errc() && end == name.data() + name.size())
            for (auto& p : parameters)
                if (p.description.id == id)
                    return p;
        throw usageError("no parameter has the ID " + name + "; " + knownNames(parameters));
    }
    // Titles may repeat: the plug-in's own "Bypass" shares its title with the host bypass
    // parameter, which --host-bypass or its ID addresses.
    const ParameterView* found = nullptr;
    // The first match is kept unless it is the host bypass, which a later match replaces. The
    // plug-in's own switch therefore wins in whichever order the two are listed, and the host
    // bypass is returned only when no other title matches.
    for (auto& p : parameters)
        if (!p.description.title.empty() && sameText(p.description.title, name) &&
            (!found || found->hostBypass()))
            found = &p;
    if (!found)
        throw usageError("unknown parameter " + quoted(name) + "; " + knownNames(parameters));
    return *found;
}

} // namespace

bool ParameterView::hostBypass() const
{
    return (description.flags & ParameterInfo::kIsBypass) != 0;
}

// k must be a step of a stepped parameter: without a word for it, texts.at throws
// std::out_of_range for any other index.
const std::string& ParameterView::stepName(int k) const
{
    const auto i = static_cast<size_t>(k);
    return i < words.size() && !words[i].empty() ? words[i].front() : texts.at(i);
}

std::vector<ParameterView> describeParameters(const vst3host::Plugin& plugin)
{
    std::vector<ParameterView> r;
    for (auto& d : plugin.parameters()) {
        ParameterView v;
        v.description = d;
        v.minimum = plugin.normalizedToPlain(d.id, 0.0);
        v.maximum = plugin.normalizedToPlain(d.id, 1.0);
        // The test of stepCount keeps continuous parameters out of the loop, which leaves their
        // texts empty and avoids a division by zero.
        for (int k = 0; k < d.stepCount + 1 && d.stepCount > 0; ++k) {
            const double n = static_cast<double>(k) / d.stepCount;
            // When the plug-in gives no display text, the step's plain value stands in for it, so
            // that texts has an entry for each step.
            v.texts.push_back(plugin.paramString(d.id, n).value_or(
                formatNumber(v.minimum + (v.maximum - v.minimum) * n)));
        }
        // Words are given only to two-position parameters whose title matches the table exactly.
        // Index 0 holds the words for off and index 1 those for on, in line with the step numbers.
        if (d.stepCount == 1 && !v.hostBypass())
            for (auto& s : switchWords())
                if (d.title == s.title)
                    v.words = {s.off, s.on};
        r.push_back(std::move(v));
    }
    return r;
}

std::optional<ParamID> meterSlot(const std::vector<ParameterView>& parameters)
{
    constexpr ParamID kMeter = 6;
    // Both conditions are needed: a parameter with this ID that has a title is not taken for the
    // meter.
    for (auto& p : parameters)
        if (p.description.id == kMeter && p.description.title.empty())
            return kMeter;
    return std::nullopt;
}

std::optional<ParamID> parameterId(const std::vector<ParameterView>& parameters,
                                   const std::string& title)
{
    // The title must match in case too, unlike in findParameter, which serves names typed by a
    // user.
    for (auto& p : parameters)
        if (p.description.title == title && !p.hostBypass())
            return p.description.id;
    return std::nullopt;
}

Setting resolveSetting(const std::vector<ParameterView>& parameters, const std::string& assignment)
{
    // The split is at the first '=', so a value may contain further ones but a name cannot.
    const auto eq = assignment.find('=');
    if (eq == std::string::npos)
        throw usageError("--set takes NAME=VALUE, got " + quoted(assignment));
    const std::string name = trim(std::string_view(assignment).substr(0, eq));
    const std::string text = trim(std::string_view(assignment).substr(eq + 1));
    if (name.empty())
        throw usageError("--set " + quoted(assignment) + " names no parameter");
    const ParameterView& p = findParameter(parameters, name);

    if (p.stepped()) {
        // Names are tried before numbers, so a step whose text looks like a number is chosen by
        // that text even if its plain value differs.
        for (int k = 0; k <= p.description.stepCount; ++k) {
            const auto names = stepNames(p, k);
            // The text is compared directly as well, because stepNames leaves it out when it
            // equals the step's number.
            if (sameText(text, p.texts[static_cast<size_t>(k)]) ||
                std::any_of(names.begin(), names.end(),
                            [&](const std::string& n) { return sameText(text, n); }))
                return {p.description.id, static_cast<double>(k) / p.description.stepCount};
        }
        // A number must fall on a step. With a range of 0 to 5 and a stepCount of 5, "3" returns 3
        // / 5 = 0.6, while "2.5" matches no step and reaches the error below. The tolerance
        // absorbs rounding in the computed plain values, and returning k / stepCount gives the
        // step's own normalized value.
        if (auto v = parseNumber(text, p.description.units).value) {
            for (int k = 0; k <= p.description.stepCount; ++k)
                if (std::fabs(*v - stepPlain(p, k)) <=
                    1e-9 * std::max(1.0, std::fabs(p.maximum - p.minimum)))
                    return {p.description.id, static_cast<double>(k) / p.description.stepCount};
        }
        throw usageError(acceptedValues(p) + "; got " + quoted(text));
    }

    const Number number = parseNumber(text, p.description.units);
    if (!number.value)
        throw usageError(acceptedValues(p) + "; got " + quoted(text) + ", which is " +
                         number.problem);
    const std::optional<double>& v = number.value;
    // The plain range may run downwards, with the minimum above the maximum, so the bounds are
    // sorted for the range check.
    const double lo = std::min(p.minimum, p.maximum);
    const double hi = std::max(p.minimum, p.maximum);
    // A value past an end by no more than rounding error is accepted here and brought back into
    // range by the clamp below.
    const double slack = 1e-12 * std::max(1.0, hi - lo);
    if (*v < lo - slack || *v > hi + slack)
        throw usageError(acceptedValues(p) + "; got " + quoted(text) + ", which is out of range");
    const double span = p.maximum - p.minimum;
    // The value is mapped linearly, and the sign of the span handles a reversed range: from 10
    // down to 0, the value 7.5 gives -2.5 / -10 = 0.25. A range of zero width gives 0 and avoids
    // dividing by zero.
    const double normalized = span == 0.0 ? 0.0 : std::clamp((*v - p.minimum) / span, 0.0, 1.0);
    return {p.description.id, normalized};
}

std::string parameterListing(const vst3host::Plugin& plugin,
                             const std::vector<ParameterView>& parameters, bool values)
{
    std::ostringstream out;
    char line[512];
    std::snprintf(line, sizeof line, "%-7s %-20s %-16s %-22s %-6s %s\n", "ID", "title",
                  "range (plain)", values ? "value" : "default", "units", "steps");
    out << line;
    for (auto& p : parameters) {
        const auto& d = p.description;
        const std::string title = d.title.empty() ? "(untitled)" : d.title;
        const std::string range = formatNumber(p.minimum) + " .. " + formatNumber(p.maximum);
        const double shown = values ? plugin.paramNormalized(d.id) : d.defaultNormalized;
        std::string value = formatNumber(plugin.normalizedToPlain(d.id, shown));
        std::optional<std::string> text = plugin.paramString(d.id, shown);
        // A switch shows its first word in place of the plug-in's text. lround turns the
        // normalized value back into a step index, so that a small rounding error does not select
        // the step below.
        if (p.stepped() && !p.words.empty())
            text = p.stepName(static_cast<int>(std::lround(shown * d.stepCount)));
        // The text is added only when it says more than the number: a switch at plain 0 whose word
        // is "out" shows "0 (out)".
        if (text && *text != value)
            value += " (" + *text + ")";
        std::snprintf(line, sizeof line, "%-7u %-20s %-16s %-22s %-6s %d\n",
                      static_cast<unsigned>(d.id), title.c_str(), range.c_str(), value.c_str(),
                      d.units.empty() ? "-" : d.units.c_str(), d.stepCount);
        out << line;
        if (const std::string note = listingNote(p, parameters); !note.empty())
            out << "        " << note << "\n";
        // With more than two steps each gets a line of its own; a two-position switch fits on one
        // line, which also shows its alternative words.
        if (p.stepped() && p.texts.size() > 2) {
            for (int k = 0; k <= d.stepCount; ++k)
                out << "        " << formatNumber(stepPlain(p, k)) << " = "
                    << quoted(p.texts[static_cast<size_t>(k)]) << "\n";
        } else if (p.stepped()) {
            out << "        values: " << stepsText(p) << "\n";
        }
    }
    return out.str();
}

std::string settingsDescription(const vst3host::Plugin& plugin,
                                const std::vector<ParameterView>& parameters)
{
    std::string r;
    for (auto& p : parameters) {
        const auto& d = p.description;
        const double now = plugin.paramNormalized(d.id);
        // Normalized values are compared with a tolerance, so that a rounding difference does not
        // list a parameter as changed.
        if (std::fabs(now - d.defaultNormalized) < 1e-12)
            continue;
        std::string item;
        std::string text = plugin.paramString(d.id, now).value_or(
            formatNumber(plugin.normalizedToPlain(d.id, now)));
        if (p.stepped() && !p.words.empty())
            text = p.stepName(static_cast<int>(std::lround(now * d.stepCount)));
        // This is tested before the title, because the host bypass may share its title with the
        // plug-in's own switch and the two must stay distinct in the summary.
        if (p.hostBypass())
            item = "host bypass: " + text;
        else
            item = (d.title.empty() ? "ID " + std::to_string(d.id) : d.title) + ": " + text +
                   (d.units.empty() ? "" : " " + d.units);
        r += (r.empty() ? "" : ", ") + item;
    }
    return r.empty() ? "default settings" : r;
}

} // namespace tovrane_settings
