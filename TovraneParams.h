#pragma once

// Tovrane's parameter slots: their indices, their definitions and the configuration record
// the plug-in hands to the framework.

#include "IPlugEntry.h"

namespace iplug {
class IPluginBase;
}

enum EParams {
    kInputGain = 0,
    kThreshold,
    kOutput,
    kSidechainFilter,
    kDCThreshold,
    kMix,
    kMeter,
    kTimeConstant,
    kBypass,
    kExternalSidechain,
    kNumParams
};

// Defines every slot but the meter's, which keeps the framework's default.
void InitParams(iplug::IPluginBase& plug);
