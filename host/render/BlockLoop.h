// The audio of one render: the input, and the key on the aux bus, go through the plug-in and
// its unity-gain reference block by block; the plug-in's output goes to the file, and every
// stream to its meter.
#pragma once

#include "AudioFile.h"
#include "Levels.h"
#include "Progress.h"

#include "vst3host/Plugin.h"

#include <cstdint>

namespace tovrane_render {

// How the buses are laid out for one file.
struct Layout {
    int mainChannels = 2;      // 1 or 2: main input and output
    int auxChannels = 0;       // 0: no sidechain routed; otherwise the aux bus's channels
    int sidechainChannels = 0; // channels of the sidechain file
};

struct BlockLoop {
    AudioReader& input;
    AudioReader* sidechain; // null: no key
    Layout layout;
    vst3host::Plugin& main;
    vst3host::Plugin* reference; // null: nothing to measure the gain reduction against
    Steinberg::int32 block;
    // Frames dropped from the start of the output, and as many frames of silence processed
    // after the input: the latency, with --trim-latency.
    std::int64_t trim;
    AudioWriter& writer;
    RenderLevels& levels;
    Progress& progress;
};

// Runs the loop to the end of the input. Throws RenderError.
void renderBlocks(const BlockLoop& loop);

} // namespace tovrane_render
