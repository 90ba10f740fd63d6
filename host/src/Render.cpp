/*
 * Feeds a request's input signals through a plug-in block by block and gathers the output as
 * doubles. One set of buffers, made for the largest block size, and one list of parameter changes
 * serve the whole run. Each pass lets the caller queue changes, cuts a slice of input, processes
 * it and copies the result to the same position in the output.
 */
#include "vst3host/Render.h"

#include <algorithm>
#include <stdexcept>

namespace vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

RenderResult render(Plugin& plugin, const RenderRequest& request)
{
    // A negative frame count means as long as the longest input channel; shorter channels are
    // padded with zeros below.
    std::int64_t frames = request.frames;
    if (frames < 0) {
        frames = 0;
        for (auto& bus : request.inputs)
            for (auto& ch : bus)
                frames = std::max<std::int64_t>(frames, static_cast<std::int64_t>(ch.size()));
    }
    if (request.blockSizes.empty())
        throw std::invalid_argument("no block sizes");
    const int32 largest = *std::max_element(request.blockSizes.begin(), request.blockSizes.end());
    if (largest <= 0 && frames > 0)
        throw std::invalid_argument("block sizes must include a positive one");
    if (largest > plugin.maxBlock())
        throw std::invalid_argument("a block size exceeds the set-up maximum");

    auto buffers = plugin.makeBuffers(std::max<int32>(largest, 1));
    RenderResult r;
    for (int32 b = 0; b < buffers->outputBusCount(); ++b)
        r.outputs.emplace_back(static_cast<size_t>(buffers->outputChannels(b)),
                               std::vector<double>(static_cast<size_t>(frames), 0.0));

    auto changes = ParameterChanges::create();
    std::vector<double> chunk;
    std::int64_t pos = 0;
    size_t next = 0;
    bool first = true;
    // The first flag lets a request of zero frames still make one process call, which can deliver
    // parameter changes.
    while (pos < frames || first) {
        first = false;
        // Sizes are used in turn and start over, and the last block is cut to what is left: 10
        // frames with sizes 4 and 3 run as 4, 3, 3.
        const int32 size =
            static_cast<int32>(std::min<std::int64_t>(request.blockSizes[next], frames - pos));
        next = (next + 1) % request.blockSizes.size();
        changes->clear();
        if (request.beforeBlock)
            request.beforeBlock(pos, size, *changes);
        for (int32 b = 0; b < buffers->inputBusCount(); ++b) {
            for (int32 c = 0; c < buffers->inputChannels(b); ++c) {
                // A bus or channel the request lacks stays zero.
                chunk.assign(static_cast<size_t>(size), 0.0);
                if (static_cast<size_t>(b) < request.inputs.size() &&
                    static_cast<size_t>(c) < request.inputs[static_cast<size_t>(b)].size()) {
                    const auto& src =
                        request.inputs[static_cast<size_t>(b)][static_cast<size_t>(c)];
                    for (int32 i = 0; i < size; ++i) {
                        const auto at = static_cast<size_t>(pos + i);
                        if (at < src.size())
                            chunk[static_cast<size_t>(i)] = src[at];
                    }
                }
                buffers->setInput(b, c, chunk);
            }
        }
        // Whatever the plug-in leaves unwritten then reads as silence, not as the previous block's
        // output.
        buffers->fillOutputs(0.0);
        const tresult res =
            plugin.process(*buffers, size, changes->empty() ? nullptr : changes.get());
        ++r.calls;
        // Only the first failure is kept; later blocks still run.
        if (res != kResultOk && r.result == kResultOk)
            r.result = res;
        for (int32 b = 0; b < buffers->outputBusCount(); ++b)
            for (int32 c = 0; c < buffers->outputChannels(b); ++c)
                for (int32 i = 0; i < size; ++i)
                    r.outputs[static_cast<size_t>(b)][static_cast<size_t>(c)]
                             [static_cast<size_t>(pos + i)] = buffers->output(b, c, i);
        pos += size;
        if (frames == 0)
            break;
    }
    return r;
}

} // namespace vst3host
