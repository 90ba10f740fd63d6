// Feeds arbitrary bytes to the .vstpreset reader: it refuses them as malformed or reads them,
// never touching a byte outside them, and what it reads comes back unchanged from a write and
// a second read. The bytes also go to the 'Info' XML reader on their own.
#include "vst3host/Error.h"
#include "vst3host/Preset.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// What the writer keeps of a text: XML 1.0 has no place for other control characters.
std::string writable(const std::string& s)
{
    std::string r;
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 ? b != 0x7f : (c == '\t' || c == '\n' || c == '\r'))
            r += c;
    }
    return r;
}

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "round trip changed %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vst3host::parsePresetInfo(std::string_view(reinterpret_cast<const char*>(data), size));

    vst3host::Preset preset;
    try {
        preset = vst3host::decodePreset({data, size});
    } catch (const vst3host::Error& e) {
        if (e.kind() != vst3host::ErrorKind::PresetMalformed)
            std::abort();
        return 0;
    }
    const vst3host::Preset back = vst3host::decodePreset(vst3host::encodePreset(preset));
    check(back.classId == preset.classId, "the class");
    check(back.component == preset.component, "'Comp'");
    check(back.controller == preset.controller, "'Cont'");
    check(back.info.has_value() == preset.info.has_value(), "whether there is an 'Info'");
    if (preset.info) {
        check(back.info->pluginName == writable(preset.info->pluginName), "the plug-in name");
        check(back.info->category == writable(preset.info->category), "the category");
        check(back.info->name == writable(preset.info->name), "the name");
        check(back.info->comment == writable(preset.info->comment), "the comment");
    }
    return 0;
}
