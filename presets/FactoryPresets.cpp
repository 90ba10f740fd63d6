// The factory presets. Each was set by ear and by measurement on its material, and
// `measured` is the gain reduction tovrane-render reports there (the render tests check it,
// and what each name promises). The build writes one .vstpreset file per row.
#include "FactoryPresets.h"

#include <algorithm>
#include <cstring>

namespace tovrane_presets {

namespace {

// Time constants, as the plug-in shows them.
constexpr int k02ms03s = 0;  // "0.2ms - 0.3sec"
constexpr int k02ms08s = 1;  // "0.2ms - 0.8sec"
constexpr int k04ms2s = 2;   // "0.4ms - 2sec"
constexpr int k08ms5s = 3;   // "0.8ms - 5sec"
constexpr int k02msAuto = 4; // "0.2ms - Auto"
// These numbers are written into the preset files as slot values, this one as 5.0, so renumbering
// would change what a saved file selects.
constexpr int k04msAuto = 5; // "0.4ms - Auto"

// A field left out takes its default from the struct: "Bass Leveller" names no input gain, filter
// or mix, so it gets -18 dB, 0 (off) and 100 %. Designated initializers must keep the struct's
// field order. The measured pair is the largest reduction, then the average, and goes stale when a
// control in its row changes.
constexpr FactoryPreset kPresets[] = {
    {.name = "Vocal Leveller",
     .comment = "Gentle, program-dependent levelling of a lead vocal; set Threshold for 2 to 4 dB "
                "on the meter in the loud phrases.",
     .threshold = 5.5,
     .output = 2.0,
     .sidechainFilter = 80.0,
     .timeConstant = k04msAuto,
     .material = Material::SungPhrases,
     .measured = {5.8, 2.9}},
    {.name = "Vocal Upfront",
     .comment = "Firm compression that keeps a vocal in front of a busy mix; adjust Threshold "
                "first, then Output to match the level.",
     .inputGain = -15.0,
     .threshold = 6.5,
     .output = 5.0,
     .sidechainFilter = 100.0,
     .timeConstant = k02ms08s,
     .material = Material::SungPhrases,
     .measured = {11.1, 7.2}},
    {.name = "Slow Leveller",
     .comment = "A slow, steady hold for a voice-over or a sustained part; adjust Threshold until "
                "the meter rests at 2 to 3 dB.",
     .threshold = 5.0,
     .output = 2.5,
     .sidechainFilter = 80.0,
     .timeConstant = k08ms5s,
     .material = Material::SungPhrases,
     .measured = {4.7, 3.2}},
    {.name = "Bass Leveller",
     .comment = "Evens out a bass line note to note; adjust Threshold first, then Output.",
     .threshold = 5.0,
     .output = 3.0,
     .timeConstant = k04ms2s,
     .material = Material::DemoBass,
     .measured = {4.1, 3.8}},
    {.name = "Bass Ducked by Kick",
     .comment = "Route the kick (or the drums) to the sidechain: each hit ducks the bass; adjust "
                "Threshold for the depth and Time Constant for the recovery.",
     .threshold = 4.0,
     .output = 3.0,
     .timeConstant = k02ms03s,
     .externalSidechain = true,
     .material = Material::DemoBassKeyedDrums,
     .measured = {13.6, 7.7}},
    {.name = "Drum Bus Glue",
     .comment = "Holds a drum bus together without dulling the hits; adjust Threshold for 2 to 4 "
                "dB of reduction.",
     .threshold = 4.5,
     .output = 2.0,
     .sidechainFilter = 60.0,
     .timeConstant = k04ms2s,
     .material = Material::DemoDrums,
     .measured = {3.2, 2.7}},
    {.name = "Drum Pump",
     .comment = "Audible pumping in time with the beat, for drums or room mics; adjust Threshold "
                "for the depth, Time Constant for the breathing.",
     .threshold = 7.0,
     .output = 5.0,
     .timeConstant = k02ms03s,
     .material = Material::DemoDrums,
     .measured = {9.6, 5.3}},
    {.name = "Parallel Drum Smash",
     .comment = "Crushed drums blended under the dry ones at low Mix; adjust Mix first, then "
                "Output for the crushed part's level.",
     .inputGain = -12.0,
     .threshold = 9.0,
     .output = 9.0,
     .mix = 35.0,
     .timeConstant = k02ms03s,
     .material = Material::DemoDrums,
     .measured = {7.1, 5.6}},
    {.name = "Mix Bus Glue",
     .comment = "A couple of dB of slow, smooth reduction over a whole mix; adjust Threshold "
                "first.",
     .threshold = 3.7,
     .output = 2.0,
     .sidechainFilter = 90.0,
     .timeConstant = k02msAuto,
     .material = Material::DemoMix,
     .measured = {3.1, 2.7}},
    {.name = "De-Thumped Mix Bus",
     .comment = "The detectors ignore the low end (Sidechain Filter 250 Hz), so kick and bass "
                "no longer pump the mix; lower Sidechain Filter to let them back in.",
     .threshold = 5.0,
     .output = 1.5,
     .sidechainFilter = 250.0,
     .timeConstant = k02ms08s,
     .material = Material::DemoMix,
     .measured = {2.8, 2.2}},
    {.name = "Mastering Touch",
     .comment = "About 1 dB of reduction on a finished mix, with the colour stage's warmth; "
                "adjust Threshold in small steps.",
     .threshold = 3.5,
     .output = 1.0,
     .sidechainFilter = 120.0,
     .timeConstant = k04msAuto,
     .material = Material::DemoMix,
     .measured = {1.9, 1.1}},
    {.name = "Colour Only",
     .comment = "The waveshaper and the colour stage with no gain reduction; raise Input Gain "
                "for more drive (above about -6 dB it starts to compress).",
     .inputGain = -9.0,
     .threshold = 0.0,
     .dcThreshold = 10.0,
     .material = Material::DemoMix,
     .measured = {0.0, 0.0}},
};

// Copying bytes avoids an unaligned double access, since the slots start at offset 12, which is
// not a multiple of 8. There is no bounds check: at + size must not exceed 96. Values land in the
// machine's own byte order, little-endian on x86-64.
void put(std::array<std::uint8_t, 96>& bytes, size_t at, const void* value, size_t size)
{
    std::memcpy(bytes.data() + at, value, size);
}

// The whole name must match, apart from case: "drum pump" equals "Drum Pump", but "Drum" does not.
bool sameName(std::string_view a, std::string_view b)
{
    // Lengths are compared first because this form of std::equal reads as many characters from b
    // as a has. The casts matter where char is signed: std::tolower is undefined for negative
    // values other than EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::span<const FactoryPreset> factoryPresets()
{
    // The span views the constant table without copying it, so it and pointers to its rows stay
    // valid for the whole run.
    return kPresets;
}

const FactoryPreset* findFactoryPreset(std::string_view name)
{
    // Iterates by reference, so the address returned is that of the table row and not of a
    // temporary. The first match wins, which would hide a later row whose name differs only in
    // case.
    for (auto& p : kPresets)
        if (sameName(p.name, name))
            return &p;
    return nullptr;
}

// Slot i starts at byte 12 + 8 * i, so the ten slots fill bytes 12 to 91. For "Vocal Leveller",
// the threshold 5.5 is slot 1 at bytes 20 to 27, and the time constant 5.0 is slot 7 at bytes 68
// to 75.
std::array<std::uint8_t, 96> storedState(const FactoryPreset& p)
{
    // The fixed offsets hold only with these sizes: 8 bytes for each slot and 4 for a float in the
    // leading 12 bytes.
    static_assert(sizeof(double) == 8 && sizeof(float) == 4);
    // The braces zero the array; without them the 16 bytes that the loop never writes would be
    // indeterminate.
    std::array<std::uint8_t, 96> bytes{};
    // Position in this list decides the byte offset, so an entry can't be moved or dropped without
    // shifting the values after it.
    const double slots[10] = {p.inputGain,
                              p.threshold,
                              p.output,
                              p.sidechainFilter,
                              p.dcThreshold,
                              p.mix,
                              0.0, // the meter
                              static_cast<double>(p.timeConstant),
                              1.0, // "Bypass": the compressor in
                              p.externalSidechain ? 1.0 : 0.0};
    // Bytes 0 to 11 (editor width, height, draw scale) and 92 to 95 (host bypass) stay 0.
    for (size_t i = 0; i < 10; ++i)
        put(bytes, 12 + 8 * i, &slots[i], 8);
    return bytes;
}

// The name goes in unchanged, so each must be unique and usable as a file name: a slash would
// point into a subdirectory, and a repeated name would make the preset writer use the same path
// twice. After a rename, the writer's next run into the same directory removes the file under the
// old name.
std::string fileName(const FactoryPreset& preset)
{
    return std::string(preset.name) + ".vstpreset";
}

// Returns string literals, so the caller must not free them.
const char* materialName(Material material)
{
    // With no default label, compilers that check enum switches can warn when a new material has
    // no case here.
    switch (material) {
    case Material::DemoMix:
        return "demo mix.wav";
    case Material::DemoDrums:
        return "demo drums.wav";
    case Material::DemoBass:
        return "demo bass.wav";
    case Material::DemoBassKeyedDrums:
        return "demo bass.wav keyed from drums.wav";
    case Material::SungPhrases:
        return "sung phrases (test signal)";
    }
    // Reached only by a value outside the enumerators; the result is then an empty string and
    // never null.
    return "";
}

} // namespace tovrane_presets
