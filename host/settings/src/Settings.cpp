/*
 * Collects the settings options through callbacks that write into a SettingsOptions, then turns
 * them into state bytes and an ordered list of parameter values. resolveSettings takes the state
 * from a --state-in file, a preset file or a factory preset, in that order of precedence;
 * checkSettingsOptions refuses the combination of --preset and --state-in, so it belongs before
 * it. Files are read by readStateFile, and presetState extracts the component state from those
 * that are presets. Nothing is applied to a plug-in here: the caller receives the result and does
 * that.
 */
#include "tovrane_settings/Settings.h"

#include "tovrane_settings/Error.h"

#include "FactoryPresets.h"

#include "vst3host/Error.h"
#include "vst3host/Preset.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace tovrane_settings {

namespace {

// Compares from the end backwards, after a size test that keeps a short name from being read past
// its start. Only the given name is lowered, so "Mix.VSTPRESET" matches too.
bool endsWithPresetExtension(const std::string& s)
{
    const std::string extension = ".vstpreset";
    return s.size() >= extension.size() &&
           std::equal(extension.rbegin(), extension.rend(), s.rbegin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

std::string factoryNames()
{
    std::string names;
    for (auto& p : tovrane_presets::factoryPresets())
        names += (names.empty() ? "" : ", ") + std::string(p.name);
    return names;
}

// Tovrane's class as the factory presets name it.
vst3host::ClassId factoryClass()
{
    vst3host::ClassId id{};
    for (size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<char>(tovrane_presets::kClassId[i]);
    return id;
}

// The component state of a preset file's bytes, for `plugin`. Throws Error naming the file.
std::vector<std::uint8_t> presetState(const std::vector<std::uint8_t>& bytes,
                                      const std::filesystem::path& path,
                                      const vst3host::ClassInfo& plugin)
{
    // Failures in decoding and in the class check arrive as vst3host::Error. They are rethrown as
    // this namespace's Error, with the file's name in front, so that callers handle one type.
    try {
        vst3host::Preset preset = vst3host::decodePreset(bytes);
        vst3host::checkPresetClass(preset, plugin);
        return std::move(preset.component);
    } catch (const vst3host::Error& e) {
        throw Error(shown(path) + ": " + e.what());
    }
}

// An unknown name is a usage error, while a preset for another plug-in is an ordinary one, since
// the command line itself was well formed. The name is looked up first, so a misspelt name is
// reported whatever the plug-in is.
std::vector<std::uint8_t> factoryState(const std::string& name, const vst3host::ClassInfo& plugin)
{
    const tovrane_presets::FactoryPreset* preset = tovrane_presets::findFactoryPreset(name);
    if (!preset)
        throw usageError("no factory preset is named " + quoted(name) + "; they are " +
                         factoryNames() +
                         " (see --list-presets); a preset file is named with its path or its "
                         ".vstpreset extension");
    if (plugin.cid != factoryClass())
        throw Error("the factory preset " + quoted(preset->name) + " is for " +
                    tovrane_presets::kPluginName + "; the plug-in " + quoted(plugin.name) +
                    " is another");
    const auto state = tovrane_presets::storedState(*preset);
    return std::vector<std::uint8_t>(state.begin(), state.end());
}

} // namespace

void addSettingsOptions(OptionTable& table, SettingsOptions& o)
{
    // An option given twice replaces its earlier value, except --set, which adds to the list.
    table.withValue["--plugin"] = [&o](const std::string& v) { o.plugin = v; };
    table.withValue["--set"] = [&o](const std::string& v) { o.assignments.push_back(v); };
    table.withValue["--state-in"] = [&o](const std::string& v) { o.stateIn = v; };
    table.withValue["--state-out"] = [&o](const std::string& v) { o.stateOut = v; };
    table.withValue["--preset"] = [&o](const std::string& v) { o.preset = v; };
    table.withValue["--save-preset"] = [&o](const std::string& v) { o.savePreset = v; };
    table.withValue["--preset-name"] = [&o](const std::string& v) { o.presetName = v; };
    table.flags["--host-bypass"] = &o.hostBypass;
    table.flags["--list-presets"] = &o.listPresets;
}

void checkSettingsOptions(const SettingsOptions& o)
{
    if (o.preset && o.stateIn)
        throw usageError("use either --preset or --state-in, not both: each restores a whole "
                         "state");
    // An empty name can arrive from "--preset=", which the parser accepts as an option with an
    // empty value.
    if (o.preset && o.preset->empty())
        throw usageError("--preset takes a factory preset's name or a .vstpreset file");
    if (o.presetName && !o.savePreset)
        throw usageError("--preset-name goes with --save-preset FILE.vstpreset");
    if (o.savePreset && !endsWithPresetExtension(o.savePreset->string()))
        throw usageError("hosts list presets named with .vstpreset; name the --save-preset "
                         "file so, got " +
                         quoted(o.savePreset->string()));
}

std::string settingsHelp(const std::filesystem::path& defaultPlugin)
{
    // The text is two raw strings around the default path; the second begins with the parenthesis
    // that closes "(default: ".
    return R"(  --plugin PATH          the .vst3 bundle (default: )" + defaultPlugin.string() + R"()
  --set NAME=VALUE       set a parameter, by title (any case) or ID, to a plain value
                         (units optional: "Output=-3 dB") or a display text
                         ("Time Constant=0.4ms - Auto"); switches also take words, in
                         any case: "Bypass=out" (in/out or on/off: the compressor's own
                         switch), "External Sidechain=on" (on/off); repeatable, applied
                         in order
  --host-bypass          engage the host's bypass (parameter 65536): the input passes
                         through, delayed by the plug-in's latency
  --state-in FILE        restore a stored state before --set: the plug-in's bytes, or
                         a .vstpreset file (recognised by its contents)
  --preset NAME|FILE     restore a factory preset (by name, any case) or a .vstpreset
                         file (a path, or a name ending in .vstpreset) before --set
  --list-presets         list the factory presets with what each is for; then exit
  --save-preset FILE.vstpreset
                         save the settings as a preset that hosts list and load
  --preset-name NAME     the saved preset's name (default: the file's name)
)";
}

// Decides from the argument's spelling alone and does not look at the disk. A file called "Glue"
// in the current directory must be given as "./Glue", since plain "Glue" is taken as a factory
// preset's name.
std::optional<std::filesystem::path> presetFile(const SettingsOptions& o)
{
    if (!o.preset ||
        (o.preset->find('/') == std::string::npos && !endsWithPresetExtension(*o.preset)))
        return std::nullopt;
    return std::filesystem::path(*o.preset);
}

std::string presetListing()
{
    std::string r = "The factory presets (--preset NAME, in any case; installed for hosts by "
                    "install-vst3):\n";
    for (auto& p : tovrane_presets::factoryPresets()) {
        r += "\n";
        r += p.name;
        r += "\n";
        // The comment, wrapped at 88 columns under the name.
        std::string line = "   ";
        const std::string comment = p.comment;
        size_t at = 0;
        while (at < comment.size()) {
            size_t end = comment.find(' ', at);
            if (end == std::string::npos)
                end = comment.size();
            const std::string word = comment.substr(at, end - at);
            // The 1 counts the space before the word. A line of 80 characters takes a word of 7,
            // which makes 88, but a word of 8 starts a new line. The three spaces of an empty line
            // and that space indent the text by four columns.
            if (line.size() + 1 + word.size() > 88) {
                r += line + "\n";
                line = "   ";
            }
            line += " " + word;
            // This steps over the space; after the last word it lands past the end and stops the
            // loop.
            at = end + 1;
        }
        // The last line is still pending when the loop ends and has to be written here.
        r += line + "\n";
    }
    return r;
}

std::string savedPresetName(const SettingsOptions& o)
{
    if (o.presetName)
        return *o.presetName;
    // stem() removes only the last extension, so "Drums.loud.vstpreset" gives "Drums.loud".
    // Without a file to save, the name is empty.
    return o.savePreset ? o.savePreset->stem().string() : std::string();
}

std::vector<std::uint8_t>
presetFileBytes(const std::vector<std::uint8_t>& state,
                const std::optional<std::vector<std::uint8_t>>& controllerState,
                const vst3host::ClassInfo& plugin, const std::string& name)
{
    vst3host::Preset preset;
    preset.classId = plugin.cid;
    preset.component = state;
    preset.controller = controllerState;
    preset.info = vst3host::PresetInfo{plugin.name, plugin.subCategories, name, ""};
    return vst3host::encodePreset(preset);
}

std::vector<std::uint8_t> readStateFile(const std::filesystem::path& path)
{
    // The limit is 1048576 bytes, and a file of exactly that size is accepted.
    constexpr std::uintmax_t kLargest = 1 << 20;
    std::error_code ec;
    // With an error_code these queries do not throw: a path that cannot be examined counts as
    // missing here.
    if (!std::filesystem::exists(path, ec))
        throw Error(shown(path) + ": no such file");
    // The type is checked before the file is opened, because opening a named pipe could block.
    if (!std::filesystem::is_regular_file(path, ec))
        throw Error(shown(path) + ": not a state file");
    // On failure file_size returns the largest uintmax_t, so a file whose size cannot be read is
    // refused here as well.
    if (std::filesystem::file_size(path, ec) > kLargest)
        throw Error(shown(path) + " is too large for a stored state");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error("cannot read " + shown(path));
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. An empty file gives an empty vector and no error.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad())
        throw Error("cannot read " + shown(path));
    return bytes;
}

ResolvedSettings resolveSettings(const SettingsOptions& o, const vst3host::ClassInfo& plugin,
                                 const std::vector<ParameterView>& parameters, bool keyed)
{
    ResolvedSettings r;
    if (o.stateIn) {
        std::vector<std::uint8_t> bytes = readStateFile(*o.stateIn);
        // Bytes that do not begin as a preset are passed on as the plug-in's own state, with no
        // class check, since no class is read from them.
        r.state =
            vst3host::isPreset(bytes) ? presetState(bytes, *o.stateIn, plugin) : std::move(bytes);
        // Without --state-in or --preset, state stays unset and stateSource empty, which differs
        // from a state file that holds no bytes.
        r.stateSource = shown(*o.stateIn);
    } else if (auto file = presetFile(o)) {
        const std::vector<std::uint8_t> bytes = readStateFile(*file);
        if (!vst3host::isPreset(bytes))
            throw Error(shown(*file) + " is not a .vstpreset file (it does not begin with "
                                       "\"VST3\"); stored state bytes go with --state-in");
        r.state = presetState(bytes, *file, plugin);
        r.stateSource = "the preset " + shown(*file);
    } else if (o.preset) {
        r.state = factoryState(*o.preset, plugin);
        r.stateSource = "the factory preset " + quoted(*o.preset);
    }
    // The order of the pushes from here on matters, because later values override earlier ones
    // when applied in order. A keyed run with "--set External Sidechain=off" yields 1.0 and then
    // 0.0 for the same ID, and so ends switched off.
    if (keyed) {
        // A plug-in without a parameter of this title gets no extra setting and no error.
        if (auto id = parameterId(parameters, "External Sidechain"))
            r.settings.push_back({*id, 1.0});
    }
    if (o.hostBypass) {
        // The host bypass is found by its flag and not by its title, which the plug-in's own
        // switch may share.
        for (auto& p : parameters)
            if (p.hostBypass())
                r.settings.push_back({p.description.id, 1.0});
    }
    // Repeated assignments to one parameter are all kept, and the first one that cannot be
    // resolved throws, so the caller never receives a partial result.
    for (auto& s : o.assignments)
        r.settings.push_back(resolveSetting(parameters, s));
    return r;
}

} // namespace tovrane_settings
