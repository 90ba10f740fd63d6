/*
 * Reads the text form of channel layouts into IOConfig records and answers lookups on them. Text
 * is cut at spaces, then at the first dash, then at dots, and the same pass folds each record into
 * the maxima. The lookups work only on the list they are given and keep no state between calls, so
 * their order does not matter once the list is filled.
 */
#include "IPlugChannelIO.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <sstream>

namespace iplug {

namespace {

// Empty parts between separators are kept, but a trailing separator adds none: "2." gives one
// part, and an empty text gives no parts.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    return parts;
}

// Dropping a zero or non-numeric count moves later buses up, so "0.2" gives one bus of 2 channels
// at index 0.
std::vector<int> ParseBuses(const std::string& part)
{
    std::vector<int> buses;
    for (const std::string& token : Split(part, '.')) {
        const int nChannels = std::atoi(token.c_str());
        if (nChannels > 0)
            buses.push_back(nChannels);
    }
    return buses;
}

} // namespace

int IOConfig::NChansOnBus(ERoute direction, int busIdx) const
{
    const auto& buses = Buses(direction);
    if (busIdx < 0 || busIdx >= static_cast<int>(buses.size()))
        return 0;
    return buses[busIdx];
}

int IOConfig::TotalNChannels(ERoute direction) const
{
    int total = 0;
    for (int n : Buses(direction))
        total += n;
    return total;
}

int ParseChannelIOStr(const char* str, std::vector<IOConfig>& configs, ChannelIOMaxima& maxima)
{
    configs.clear();
    maxima = {};
    if (!str)
        return 0;

    for (const std::string& token : Split(str, ' ')) {
        if (token.empty())
            continue;

        IOConfig config;
        // Without a dash, find returns npos and substr takes the whole token, so "2" declares a
        // two-channel input and no outputs.
        const auto dash = token.find('-');
        config.inputBuses = ParseBuses(token.substr(0, dash));
        if (dash != std::string::npos)
            config.outputBuses = ParseBuses(token.substr(dash + 1));

        // Each maximum is taken on its own, so "4-1 1-2" yields 4 inputs and 2 outputs although no
        // single configuration has both.
        maxima.nInChans = std::max(maxima.nInChans, config.TotalNChannels(kInput));
        maxima.nOutChans = std::max(maxima.nOutChans, config.TotalNChannels(kOutput));
        maxima.nInBuses = std::max(maxima.nInBuses, config.NBuses(kInput));
        maxima.nOutBuses = std::max(maxima.nOutBuses, config.NBuses(kOutput));
        configs.push_back(std::move(config));
    }
    return static_cast<int>(configs.size());
}

int MaxNChannelsForBus(const std::vector<IOConfig>& configs, ERoute direction, int busIdx)
{
    int most = 0;
    for (const IOConfig& config : configs)
        most = std::max(most, config.NChansOnBus(direction, busIdx));
    return most;
}

int DefaultIOConfigIdx(const std::vector<IOConfig>& configs, ERoute direction)
{
    int best = -1;
    int mostBuses = -1;
    for (int i = 0; i < static_cast<int>(configs.size()); ++i) {
        // Starting below zero lets a configuration without buses win over having none at all.
        if (configs[i].NBuses(direction) >= mostBuses) {
            mostBuses = configs[i].NBuses(direction);
            best = i;
        }
    }
    return best;
}

int FindMatchingIOConfig(const std::vector<IOConfig>& configs, const std::vector<int>& inChans,
                         const std::vector<int>& outChans)
{
    for (int i = 0; i < static_cast<int>(configs.size()); ++i) {
        if (configs[i].inputBuses == inChans && configs[i].outputBuses == outChans)
            return i;
    }
    return -1;
}

std::vector<BusDescription> MakeBusDescriptions(const IOConfig& config, ERoute direction)
{
    std::vector<BusDescription> buses;
    const int nBuses = config.NBuses(direction);
    for (int b = 0; b < nBuses; ++b) {
        BusDescription bus;
        bus.nChannels = config.NChansOnBus(direction, b);
        bus.isMain = (b == 0);
        bus.activeByDefault = (b == 0);
        if (direction == kInput)
            bus.name = nBuses == 1 ? "Input" : (b == 0 ? "Main" : "Aux");
        else
            bus.name = b == 0 ? "Output" : "Aux Output";
        // Numbering starts at the third bus: three inputs are called "Main", "Aux" and "Aux 2".
        if (b > 1) {
            bus.name += ' ';
            bus.name += std::to_string(b);
        }
        buses.push_back(std::move(bus));
    }
    return buses;
}

std::uint64_t SpeakerArrangementForChannels(int nChannels)
{
    if (nChannels <= 0)
        return 0;
    if (nChannels == 1)
        return kSpeakerArrMono;
    // Shifting a 64-bit word by 64 is undefined, so the full mask is returned directly. Below
    // that, 2 channels give (1 << 2) - 1 = 0x3, the stereo word.
    if (nChannels >= 64)
        return ~std::uint64_t{0};
    return (std::uint64_t{1} << nChannels) - 1;
}

int ChannelsInSpeakerArrangement(std::uint64_t arrangement)
{
    return std::popcount(arrangement);
}

} // namespace iplug
