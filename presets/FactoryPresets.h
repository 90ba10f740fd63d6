// Tovrane's factory presets: the table (FactoryPresets.cpp, the one source the build makes the
// .vstpreset files from), the stored state each one stands for, and what it was designed on.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovrane_presets {

// The material a preset was designed and measured on. The demo material is what
// tovrane-demo-material writes (16 s, 44.1 kHz); the sung phrases are synthesized by the
// tests (tests/render/VocalPhrases.h, 12 s, 48 kHz, mono).
enum class Material {
    DemoMix,            // mix.wav
    DemoDrums,          // drums.wav
    DemoBass,           // bass.wav
    DemoBassKeyedDrums, // bass.wav with drums.wav on the sidechain
    SungPhrases,        // vocalPhrases(12.0)
};

// Gain reduction as tovrane-render measures it: RMS in 50 ms windows against the same chain
// with its gain at unity; the largest window and the average, in dB.
struct Reduction {
    double largestDb = 0.0;
    double averageDb = 0.0;
};

struct FactoryPreset {
    const char* name;
    const char* comment; // what it is for and what to adjust first
    // The controls, as plain values.
    double inputGain = -18.0;     // dB, -96 to 0; the detectors see it + 12 dB
    double threshold = 0.0;       // 0 to 10, higher compresses more
    double output = 0.0;          // dB, -20 to 20
    double sidechainFilter = 0.0; // Hz, 0 to 1000; 0 = off
    double dcThreshold = 5.0;     // 0 to 10
    double mix = 100.0;           // %
    int timeConstant = 0;         // 0 to 5: "0.2ms - 0.3sec" ... "0.4ms - Auto"
    bool externalSidechain = false;
    Material material = Material::DemoMix;
    Reduction measured;
};

// The factory set, in the order hosts and --list-presets show it.
std::span<const FactoryPreset> factoryPresets();

// The preset with this name in any case, or null.
const FactoryPreset* findFactoryPreset(std::string_view name);

// The 96 stored bytes the preset stands for: editor width, height and draw scale 0 (so that
// loading it leaves the user's editor as it is), the ten slot values (the meter's 0, "Bypass"
// 1), then the host bypass flag 0.
std::array<std::uint8_t, 96> storedState(const FactoryPreset& preset);

// Tovrane's audio processor class, its name and category, as a preset file names them.
constexpr std::array<unsigned char, 16> kClassId{0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                                 'Q',  'l',  'h',  'v',  'T',  'O',  'V',  '1'};
constexpr const char* kPluginName = "Tovrane";
constexpr const char* kCategory = "Fx|Dynamics";

// The file a preset is installed as: its name with ".vstpreset".
std::string fileName(const FactoryPreset& preset);

// How the material is named in tables.
const char* materialName(Material material);

} // namespace tovrane_presets
