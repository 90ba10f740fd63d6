/*
 * Checks the parser for channel configuration strings and the functions that work on its result:
 * bus maxima, the default configuration, matching against requested buses and bus descriptions. A
 * last test converts between channel counts and speaker masks. Most tests share one string of
 * eight configurations and name them by their position in it. The cases sit in tables, and a size
 * is asserted before a parsed or described list is indexed.
 */
#include "IPlugChannelIO.h"

#include <gtest/gtest.h>

#include <vector>

using namespace iplug;

namespace {

// Spaces separate configurations, the dash separates inputs from outputs, and dots separate the
// buses on one side: "1.2-2", at index 3, is a mono and a stereo input bus into one stereo output.
// The tests below expect these indices, so a new entry belongs at the end, and even there it can
// change the default configuration and the maxima.
constexpr const char* kChannelIO = "1-1 1.1-1 1.2-1 1.2-2 2.1-1 2.1-2 2-2 2.2-2";

std::vector<IOConfig> TovraneConfigs()
{
    std::vector<IOConfig> configs;
    ChannelIOMaxima maxima;
    ParseChannelIOStr(kChannelIO, configs, maxima);
    return configs;
}

} // namespace

TEST(ChannelIO, ParsesTheEightConfigurations)
{
    std::vector<IOConfig> configs;
    ChannelIOMaxima maxima;
    ASSERT_EQ(ParseChannelIOStr(kChannelIO, configs, maxima), 8);

    struct Expect {
        std::vector<int> ins, outs;
    };
    const Expect expect[] = {
        {{1}, {1}},    {{1, 1}, {1}}, {{1, 2}, {1}}, {{1, 2}, {2}},
        {{2, 1}, {1}}, {{2, 1}, {2}}, {{2}, {2}},    {{2, 2}, {2}},
    };
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(configs[i].inputBuses, expect[i].ins) << "configuration " << i;
        EXPECT_EQ(configs[i].outputBuses, expect[i].outs) << "configuration " << i;
    }
    EXPECT_EQ(maxima.nInChans, 4);
    EXPECT_EQ(maxima.nOutChans, 2);
    EXPECT_EQ(maxima.nInBuses, 2);
    EXPECT_EQ(maxima.nOutBuses, 1);
}

TEST(ChannelIO, ParsingOddStrings)
{
    struct Case {
        const char* str;
        std::vector<std::vector<int>> ins, outs;
        ChannelIOMaxima maxima;
    };
    // The outer lists hold one entry per configuration, so {} means no configuration at all and
    // {{}} means one without buses on that side. The maxima are input channels, output channels,
    // input buses and output buses: "4.4-1.1.1" gives 8, 3, 2 and 3.
    const Case cases[] = {
        {"", {}, {}, {0, 0, 0, 0}},
        {"   ", {}, {}, {0, 0, 0, 0}},
        {"0-2", {{}}, {{2}}, {0, 2, 0, 1}}, // a 0-channel bus adds no bus
        {"2.0-2", {{2}}, {{2}}, {2, 2, 1, 1}},
        {"2", {{2}}, {{}}, {2, 0, 1, 0}}, // no outputs
        {"1-1  2-2", {{1}, {2}}, {{1}, {2}}, {2, 2, 1, 1}},
        {"4.4-1.1.1", {{4, 4}}, {{1, 1, 1}}, {8, 3, 2, 3}},
    };
    for (const Case& c : cases) {
        std::vector<IOConfig> configs;
        ChannelIOMaxima maxima;
        const int n = ParseChannelIOStr(c.str, configs, maxima);
        SCOPED_TRACE(c.str);
        ASSERT_EQ(n, static_cast<int>(c.ins.size()));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(configs[i].inputBuses, c.ins[i]);
            EXPECT_EQ(configs[i].outputBuses, c.outs[i]);
        }
        EXPECT_EQ(maxima.nInChans, c.maxima.nInChans);
        EXPECT_EQ(maxima.nOutChans, c.maxima.nOutChans);
        EXPECT_EQ(maxima.nInBuses, c.maxima.nInBuses);
        EXPECT_EQ(maxima.nOutBuses, c.maxima.nOutBuses);
    }
}

TEST(ChannelIO, BusMaximaAndDefaultConfiguration)
{
    const auto configs = TovraneConfigs();
    EXPECT_EQ(MaxNChannelsForBus(configs, kInput, 0), 2);
    EXPECT_EQ(MaxNChannelsForBus(configs, kInput, 1), 2);
    // No configuration has a third input bus, which counts as 0 channels and is no error.
    EXPECT_EQ(MaxNChannelsForBus(configs, kInput, 2), 0);
    EXPECT_EQ(MaxNChannelsForBus(configs, kOutput, 0), 2);
    // The most buses, the last one on ties: "2.2-2" for both directions.
    EXPECT_EQ(DefaultIOConfigIdx(configs, kInput), 7);
    // All eight have a single output bus, so this 7 comes from the tie rule alone.
    EXPECT_EQ(DefaultIOConfigIdx(configs, kOutput), 7);
    EXPECT_EQ(DefaultIOConfigIdx({}, kInput), -1);
}

TEST(ChannelIO, BusArrangementMatching)
{
    const auto configs = TovraneConfigs();
    struct Case {
        std::vector<int> ins, outs;
        int expect;
    };
    // A match needs the same number of buses and the same channels in each, on both sides; a near
    // fit gives -1. So {2, 0} does not match "2-2", although the parser would drop a 0-channel bus
    // from a string.
    const Case cases[] = {
        {{2, 2}, {2}, 7}, // stereo + stereo sidechain into stereo
        {{2}, {2}, 6},    // stereo into stereo
        {{2, 1}, {2}, 5}, // stereo + mono sidechain into stereo
        {{2, 1}, {1}, 4},  {{1, 2}, {2}, 3},  {{1, 2}, {1}, 2},
        {{1, 1}, {1}, 1},  {{1}, {1}, 0},     {{1}, {2}, -1}, // mono into stereo
        {{2}, {1}, -1},                                       // stereo into mono
        {{1, 1}, {2}, -1}, {{2, 2}, {1}, -1}, {{2, 2, 2}, {2}, -1},
        {{2, 0}, {2}, -1}, // an empty sidechain is still a bus
        {{}, {2}, -1},     {{}, {}, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindMatchingIOConfig(configs, c.ins, c.outs), c.expect)
            << testing::PrintToString(c.ins) << " -> " << testing::PrintToString(c.outs);
    }
}

TEST(ChannelIO, BusDescriptions)
{
    const auto configs = TovraneConfigs();
    struct Case {
        int config;
        ERoute direction;
        std::vector<BusDescription> expect;
    };
    // The input name depends on the bus count: a lone bus is "Input", while two are "Main" and
    // "Aux". Both flags are set for the first bus and clear for the second.
    const Case cases[] = {
        {7, kInput, {{"Main", 2, true, true}, {"Aux", 2, false, false}}},
        {5, kInput, {{"Main", 2, true, true}, {"Aux", 1, false, false}}},
        {6, kInput, {{"Input", 2, true, true}}},
        {0, kInput, {{"Input", 1, true, true}}},
        {7, kOutput, {{"Output", 2, true, true}}},
        {0, kOutput, {{"Output", 1, true, true}}},
    };
    for (const Case& c : cases) {
        const auto buses = MakeBusDescriptions(configs[c.config], c.direction);
        ASSERT_EQ(buses.size(), c.expect.size()) << "configuration " << c.config;
        for (size_t b = 0; b < buses.size(); ++b) {
            SCOPED_TRACE(testing::Message() << "configuration " << c.config << " bus " << b);
            EXPECT_EQ(buses[b].name, c.expect[b].name);
            EXPECT_EQ(buses[b].nChannels, c.expect[b].nChannels);
            EXPECT_EQ(buses[b].isMain, c.expect[b].isMain);
            EXPECT_EQ(buses[b].activeByDefault, c.expect[b].activeByDefault);
        }
    }
}

TEST(ChannelIO, SpeakerArrangements)
{
    struct Case {
        int nChannels;
        std::uint64_t arrangement;
    };
    // A VST3 arrangement has one bit per speaker. Mono has a bit of its own, bit 19, and is not
    // the left speaker's bit 0; two and three channels fill the lowest bits.
    const Case cases[] = {{0, 0}, {1, 0x80000}, {2, 0x3}, {3, 0x7}};
    for (const Case& c : cases) {
        EXPECT_EQ(SpeakerArrangementForChannels(c.nChannels), c.arrangement);
        EXPECT_EQ(ChannelsInSpeakerArrangement(c.arrangement), c.nChannels);
    }
    // Bits 0, 1 and 19 are set, so the count is 3 here as it is for 0x7: different masks can share
    // a channel count.
    EXPECT_EQ(ChannelsInSpeakerArrangement(0x80003), 3);
}
