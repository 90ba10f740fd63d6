/*
 * Holds a plug-in's description by value and packs or unpacks integer codes. Config copies each
 * text into its own string, taking null as empty, and orders each size pair while it is built, so
 * code reading a fresh record needs neither null nor order checks. MakeFourCC builds a code from
 * four characters at compile time if asked to, and VersionString takes a packed version apart.
 */
#pragma once

// The configuration record a plug-in hands to the framework, and the per-instance
// information its factory passes on.

#include <algorithm>
#include <string>

namespace iplug {

// A four-character code: the first character in the most significant byte.
constexpr int MakeFourCC(const char (&code)[5])
{
    // Going through unsigned char keeps a character above 0x7F from sign-extending over the higher
    // bytes, and shifting as unsigned avoids signed overflow in the top byte. "ABCD" gives
    // 0x41424344.
    return static_cast<int>((static_cast<unsigned>(static_cast<unsigned char>(code[0])) << 24) |
                            (static_cast<unsigned>(static_cast<unsigned char>(code[1])) << 16) |
                            (static_cast<unsigned>(static_cast<unsigned char>(code[2])) << 8) |
                            static_cast<unsigned>(static_cast<unsigned char>(code[3])));
}

// Plug-in types.
enum EPlugType { kPlugTypeEffect = 0, kPlugTypeInstrument = 1 };

struct InstanceInfo {};

struct Config {
    int nParams;
    int nPresets;
    std::string channelIOStr;
    std::string pluginName;
    std::string productName;
    std::string mfrName;
    int vendorVersion; // major in bits 16..31, minor in 8..15, patch in 0..7
    int uniqueID;
    int mfrID;
    int latency;
    bool plugDoesMidiIn;
    bool plugDoesMidiOut;
    bool plugDoesMPE;
    bool plugDoesChunks;
    int plugType;
    bool plugHasUI;
    int plugWidth;
    int plugHeight;
    // The constructor's initializers read its parameters, which hide these members, so both halves
    // of a pair see the values passed in: 800 and 400 are stored as 400 and 800. plugWidth and
    // plugHeight are not fitted to the limits.
    int plugMinWidth;
    int plugMaxWidth;
    int plugMinHeight;
    int plugMaxHeight;
    bool plugHostResize;
    std::string bundleID;

    // Each minimum/maximum pair is stored with the smaller value as the minimum.
    Config(int nParams, int nPresets, const char* channelIOStr, const char* pluginName,
           const char* productName, const char* mfrName, int vendorVersion, int uniqueID, int mfrID,
           int latency, bool plugDoesMidiIn, bool plugDoesMidiOut, bool plugDoesMPE,
           bool plugDoesChunks, int plugType, bool plugHasUI, int plugWidth, int plugHeight,
           int plugMinWidth, int plugMaxWidth, int plugMinHeight, int plugMaxHeight,
           bool plugHostResize, const char* bundleID)
        : nParams(nParams), nPresets(nPresets), channelIOStr(channelIOStr ? channelIOStr : ""),
          pluginName(pluginName ? pluginName : ""), productName(productName ? productName : ""),
          mfrName(mfrName ? mfrName : ""), vendorVersion(vendorVersion), uniqueID(uniqueID),
          mfrID(mfrID), latency(latency), plugDoesMidiIn(plugDoesMidiIn),
          plugDoesMidiOut(plugDoesMidiOut), plugDoesMPE(plugDoesMPE),
          plugDoesChunks(plugDoesChunks), plugType(plugType), plugHasUI(plugHasUI),
          plugWidth(plugWidth), plugHeight(plugHeight),
          plugMinWidth(std::min(plugMinWidth, plugMaxWidth)),
          plugMaxWidth(std::max(plugMinWidth, plugMaxWidth)),
          plugMinHeight(std::min(plugMinHeight, plugMaxHeight)),
          plugMaxHeight(std::max(plugMinHeight, plugMaxHeight)), plugHostResize(plugHostResize),
          bundleID(bundleID ? bundleID : "")
    {}
};

// The vendor version as "major.minor.patch".
inline std::string VersionString(int vendorVersion)
{
    // The unsigned copy makes the shift fill with zeros, so a major of 0x8000 or more stays
    // positive; 0x00010203 gives "1.2.3".
    const unsigned v = static_cast<unsigned>(vendorVersion);
    return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." +
           std::to_string(v & 0xFF);
}

} // namespace iplug
