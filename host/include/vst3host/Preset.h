// .vstpreset files: the VST 3 preset format that hosts list in their preset menus.
//
// Layout, little-endian: a 48-byte header ('VST3', int32 version 1, the processor's class ID
// as 32 ASCII hex digits, int64 offset of the chunk list), the chunks' data, then the list:
// 'List', int32 count, and per entry a 4-byte ID, int64 offset and int64 size. Chunks:
// 'Comp' (the component's state), 'Cont' (the controller's state) and 'Info' (XML meta
// information). The reader takes chunks in any order, 'Cont' and 'Info' missing, and skips
// unknown chunks; the writer writes 'Comp', 'Cont', 'Info' and the list, in that order.
#pragma once

#include "vst3host/Module.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vst3host {

// The meta information hosts show ('Info'); an empty field is not written.
struct PresetInfo {
    std::string pluginName; // "PlugInName"
    std::string category;   // "PlugInCategory", e.g. "Fx|Dynamics"
    std::string name;       // "Name": the preset's name
    std::string comment;    // "Comment"
};

struct Preset {
    ClassId classId{};                                   // the audio processor's class
    std::vector<std::uint8_t> component;                 // 'Comp'
    std::optional<std::vector<std::uint8_t>> controller; // 'Cont'
    std::optional<PresetInfo> info;                      // 'Info'
};

// The bytes of a .vstpreset file.
std::vector<std::uint8_t> encodePreset(const Preset& preset);

// Whether the bytes begin as a .vstpreset file does ('VST3').
bool isPreset(std::span<const std::uint8_t> bytes);

// Reads a .vstpreset file's bytes. Throws Error (PresetMalformed) saying what is wrong: a
// short header, a wrong magic or version, a class ID that is not hex, a list or chunk outside
// the file, overlapping chunks, a count that does not fit, a chunk given twice, no 'Comp'.
// An 'Info' that is not readable XML gives empty fields.
Preset decodePreset(std::span<const std::uint8_t> bytes);

// Throws Error (PresetForeign) unless the preset is for `plugin`'s class; the message names
// the plug-in the preset is for when its 'Info' says.
void checkPresetClass(const Preset& preset, const ClassInfo& plugin);

// Reads a file of at most `largest` bytes and decodes it. Throws Error (PresetIo for a file
// that cannot be read, PresetMalformed as decodePreset), the message naming the file.
Preset readPreset(const std::filesystem::path& path, std::uintmax_t largest = 1 << 20);

// Writes the file atomically: a temporary file beside it, renamed over it when complete, so
// a failure leaves what was there before. Throws Error (PresetIo).
void writePreset(const std::filesystem::path& path, const Preset& preset);

// The 'Info' XML, and reading it back. Reading is lenient: any <Attr id=".." value=".."/>
// elements are taken, in any order, with XML's character references; the rest is ignored.
std::string presetInfoXml(const PresetInfo& info);
PresetInfo parsePresetInfo(std::string_view xml);

} // namespace vst3host
