#pragma once

// What the plug-in provides to the module, at global scope.

#include "IPlugConfig.h"

namespace iplug {
class IPlugVST3;
}

// Constructs one plug-in instance; may be called from several threads at once.
iplug::IPlugVST3* MakePlug(const iplug::InstanceInfo& info);

// The plug-in's configuration record, for the factory's class entry.
const iplug::Config& PluginConfig();

// Module load and unload hooks: the first entry calls InitModule, the last exit DeinitModule.
bool InitModule();
bool DeinitModule();
