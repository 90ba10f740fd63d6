// Runs a whole signal through a plug-in whose processing is set up and switched on.
#pragma once

#include "vst3host/Plugin.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vst3host {

using Channels = std::vector<std::vector<double>>;

struct RenderRequest {
    // Samples per input bus and channel; missing buses, channels and samples read as zeros.
    std::vector<Channels> inputs;
    // Length of the signal; when negative, the longest input channel.
    std::int64_t frames = -1;
    // Block sizes of the processing calls, used in turn and repeated; a 0 makes a call with
    // no samples. Each must fit the set-up maximum block.
    std::vector<Steinberg::int32> blockSizes{512};
    // Called before each block with its first frame; queue parameter changes for it here.
    std::function<void(std::int64_t frame, Steinberg::int32 blockSize, ParameterChanges& changes)>
        beforeBlock;
};

struct RenderResult {
    std::vector<Channels> outputs;                    // per output bus and channel
    Steinberg::tresult result = Steinberg::kResultOk; // the first failing process result, if any
    int calls = 0;
};

RenderResult render(Plugin& plugin, const RenderRequest& request);

} // namespace vst3host
