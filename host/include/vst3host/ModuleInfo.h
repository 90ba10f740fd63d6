// A bundle's moduleinfo.json, in the format of Steinberg's module information: what the
// module's factory reports, so that a host can list the plug-in without loading it.
#pragma once

#include "vst3host/Module.h"

#include <string>

namespace vst3host {

// The JSON text for a loaded module: its name (the bundle's stem), its version (its first
// audio module class's), the factory information and every class. A class without a vendor
// of its own carries the factory's, as hosts show it.
std::string moduleInfoJson(const Module& module);

} // namespace vst3host
