#pragma once

// Channel I/O configurations: the string that declares them, the buses they describe and
// the rules that pick one.

#include <cstdint>
#include <string>
#include <vector>

namespace iplug {

enum ERoute { kInput = 0, kOutput = 1 };

// One accepted configuration: channel counts per bus, main bus first.
struct IOConfig {
    std::vector<int> inputBuses;
    std::vector<int> outputBuses;

    const std::vector<int>& Buses(ERoute direction) const
    {
        return direction == kInput ? inputBuses : outputBuses;
    }
    int NBuses(ERoute direction) const { return static_cast<int>(Buses(direction).size()); }
    // Channels of a bus; 0 for a bus the configuration does not have.
    int NChansOnBus(ERoute direction, int busIdx) const;
    int TotalNChannels(ERoute direction) const;
};

// Largest totals over all configurations.
struct ChannelIOMaxima {
    int nInChans = 0;
    int nOutChans = 0;
    int nInBuses = 0;
    int nOutBuses = 0;
};

// Parses tokens such as "2.2-2" separated by spaces: "-" separates inputs from outputs,
// "." separates buses, each bus is a decimal channel count and a 0-channel bus adds nothing.
// Replaces configs; returns the number of configurations.
int ParseChannelIOStr(const char* str, std::vector<IOConfig>& configs, ChannelIOMaxima& maxima);

// The most channels a bus has over all configurations.
int MaxNChannelsForBus(const std::vector<IOConfig>& configs, ERoute direction, int busIdx);

// The configuration with the most buses in a direction, the last one on ties; -1 if none.
int DefaultIOConfigIdx(const std::vector<IOConfig>& configs, ERoute direction);

// The first configuration whose buses agree exactly in number and channel count, or -1.
int FindMatchingIOConfig(const std::vector<IOConfig>& configs, const std::vector<int>& inChans,
                         const std::vector<int>& outChans);

// A bus as the host sees it.
struct BusDescription {
    std::string name;
    int nChannels = 0;
    bool isMain = false;
    bool activeByDefault = false;
};

// The buses of one direction of a configuration: bus 0 main and active by default, the
// others auxiliary and inactive. Inputs are "Input" alone, else "Main" then "Aux";
// outputs are "Output", then "Aux Output".
std::vector<BusDescription> MakeBusDescriptions(const IOConfig& config, ERoute direction);

// Speaker arrangement words: mono is the mono speaker bit, stereo left and right.
constexpr std::uint64_t kSpeakerArrMono = 0x80000;
constexpr std::uint64_t kSpeakerArrStereo = 0x3;

std::uint64_t SpeakerArrangementForChannels(int nChannels);
int ChannelsInSpeakerArrangement(std::uint64_t arrangement);

} // namespace iplug
