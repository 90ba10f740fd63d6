/*
 * Checks how a host name is turned into a host identifier. The name is lower-cased and searched
 * for a list of texts in enumerator order, and the first text found inside it decides. One test
 * runs realistic and awkward names through the lookup, the other pins the list itself, because the
 * order of the texts is part of the result.
 */
#include "IPlugHost.h"

#include <gtest/gtest.h>

using namespace iplug;

TEST(HostIdentification, FirstListedTextInTheLowerCasedNameWins)
{
    struct Case {
        const char* name;
        EHost expect;
    };
    // A text must occur whole: "Bitwig" alone stays unknown because the listed text is "bitwig
    // studio".
    const Case cases[] = {
        {"REAPER", kHostReaper},
        {"Steinberg Cubase 12", kHostCubase},
        {"WaveLab Pro 11", kHostWaveLab},
        {"WaveLab Elements 11", kHostWaveLabElements}, // not "wavelab"
        {"Ardour 8.4", kHostArdour},
        {"Harrison Mixbus 9", kHostMixbus32C},
        {"Ableton Live 11", kHostAbletonLive},
        {"Live Ardour", kHostAbletonLive}, // "live" comes before "ardour"
        {"Deliverance", kHostAbletonLive}, // substring, wherever it is
        {"Ardour Mixbus", kHostArdour},
        {"Bitwig Studio", kHostBitwig},
        {"Bitwig", kHostUnknown},
        {"VST3PluginTestHost", kHostVST3TestHost},
        {"Blue Cat's VST Host", kHostBlueCat},
        {"iZotope RX 10", kHostiZotopeRX},
        {"Carla", kHostUnknown},
        {"", kHostUnknown},
        {nullptr, kHostUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LookUpHost(c.name), c.expect) << (c.name ? c.name : "(null)");
}

TEST(HostIdentification, TheFortyFiveTextsInOrder)
{
    const char* texts[] = {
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
    // The loop below indexes the array up to kNumHosts, so the sizes must agree before it starts.
    ASSERT_EQ(static_cast<int>(std::size(texts)), static_cast<int>(kNumHosts));
    for (int i = 0; i < kNumHosts; ++i) {
        EXPECT_STREQ(GetHostSearchText(static_cast<EHost>(i)), texts[i]);
        // Looking up a text must lead back to its own entry. This breaks if an earlier text is
        // contained in a later one, for example if "wavelab" were moved ahead of "wavelab
        // elements".
        EXPECT_EQ(LookUpHost(texts[i]), static_cast<EHost>(i)) << texts[i];
    }
    EXPECT_STREQ(GetHostSearchText(kHostUnknown), "");
}
