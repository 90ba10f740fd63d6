/*
 * Identifies a host by searching its lower-cased name for a fixed list of texts, whose positions
 * are the EHost values.
 */
#include "IPlugHost.h"

#include <string>

namespace iplug {

namespace {

// Entry i belongs to EHost value i, so both lists must change together. A longer text must come
// before one it contains: with "wavelab" first, "WaveLab Elements" would never reach its own
// entry.
constexpr const char* kHostTexts[kNumHosts] = {
    "reaper",        "protools",
    "cubase",        "nuendo",
    "cakewalk",      "vegas",
    "fruity",        "samplitude",
    "live",          "tracktion",
    "ntracks",       "melodyne",
    "vstmanlib",     "aulab",
    "forte",         "chainer",
    "audition",      "orion",
    "bias",          "sawstudio",
    "logic",         "garageband",
    "digital",       "audiomulch",
    "presonus",      "vst3plugintesthost",
    "ardour",        "renoise",
    "openmpt",       "wavelab elements",
    "wavelab",       "twistedwave",
    "bitwig studio", "reason",
    "gwvst",         "waveform",
    "audacity",      "acoustica",
    "plugindoctor",  "izotope rx",
    "savihost",      "blue cat's vst host",
    "mixbus",        "standalone",
    "www",
};

} // namespace

EHost LookUpHost(const char* hostName)
{
    if (!hostName)
        return kHostUnknown;

    std::string lower(hostName);
    for (char& c : lower) {
        // Only ASCII letters change, so the result does not depend on the locale, and the bytes of
        // UTF-8 sequences pass through.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }

    for (int i = 0; i < kNumHosts; ++i) {
        if (lower.find(kHostTexts[i]) != std::string::npos)
            return static_cast<EHost>(i);
    }
    return kHostUnknown;
}

const char* GetHostSearchText(EHost host)
{
    if (host < 0 || host >= kNumHosts)
        return "";
    return kHostTexts[host];
}

} // namespace iplug
