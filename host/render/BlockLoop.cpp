/*
 * Streams one render from the reader to the writer in blocks of at most loop.block frames. Each
 * pass reads input, pads it with silence for the latency tail, fetches as many key frames, runs
 * the plug-in and then, if present, the reference, and sends the result past the leading trim to
 * file and meters. The output and reference meters get the same frame range, which keeps their
 * windows comparable. Readers, writer and meters carry state between passes, so the streams must
 * advance in step.
 */
#include "BlockLoop.h"

#include "RenderError.h"

#include "vst3host/ProcessBuffers.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovrane_render {

using namespace Steinberg;
using vst3host::Plugin;

namespace {

using Channels = std::vector<std::vector<double>>;

// One instance with its buffers, fed from the loop's input and key.
class Chain {
public:
    // When keyed is true, process reads the key, so there must be a sidechain with at least one
    // channel.
    Chain(Plugin& plugin, Steinberg::int32 block, bool keyed, int channels)
        : plugin_(plugin), buffers_(plugin.makeBuffers(block)), keyed_(keyed),
          outputs_(static_cast<size_t>(channels))
    {}

    // The returned reference points at outputs_ and is overwritten by the next call on the same
    // Chain. The main and reference chains each have their own, so one result survives the other's
    // call.
    const Channels& process(const Channels& input, const Channels& key, const Layout& layout,
                            std::int64_t frames, std::int64_t position)
    {
        const auto n = static_cast<size_t>(frames);
        for (size_t c = 0; c < outputs_.size(); ++c)
            buffers_->setInput(0, static_cast<int32>(c),
                               std::span<const double>(input[c].data(), n));
        if (keyed_)
            for (int c = 0; c < layout.auxChannels; ++c) {
                // Clamping the index spreads a mono key over a stereo aux bus: channels 0 and 1
                // both take key channel 0. With a stereo key and a mono bus, only key channel 0 is
                // used.
                const auto& src =
                    key[static_cast<size_t>(std::min(c, layout.sidechainChannels - 1))];
                buffers_->setInput(1, c, std::span<const double>(src.data(), n));
            }
        const tresult r = plugin_.process(*buffers_, static_cast<int32>(frames));
        if (r != kResultOk)
            throw RenderError("the plug-in failed to process the block at frame " +
                              std::to_string(position) + " (result " + std::to_string(r) + ")");
        for (size_t c = 0; c < outputs_.size(); ++c)
            outputs_[c] =
                buffers_->outputChannel(0, static_cast<int32>(c), static_cast<int32>(frames));
        return outputs_;
    }

private:
    Plugin& plugin_;
    std::unique_ptr<vst3host::ProcessBuffers> buffers_;
    bool keyed_;
    Channels outputs_;
};

} // namespace

void renderBlocks(const BlockLoop& loop)
{
    const int channels = loop.layout.mainChannels;
    const std::int64_t block = loop.block;
    Chain main(loop.main, loop.block, loop.layout.auxChannels > 0, channels);
    std::optional<Chain> reference;
    if (loop.reference)
        reference.emplace(*loop.reference, loop.block, false, channels);

    Channels in(static_cast<size_t>(channels), std::vector<double>(static_cast<size_t>(block)));
    Channels key;
    // skip counts frames still to drop from the output, tail the silent frames still to feed in.
    // Both start at trim, so the written length equals the input length.
    std::int64_t skip = loop.trim;
    std::int64_t tail = loop.trim;
    bool eof = false;
    bool keyEof = false;
    std::int64_t done = 0;
    while (true) {
        std::int64_t n = 0;
        if (!eof) {
            n = loop.input.read(in, block);
            // A full block does not show the end yet. An input of exactly two blocks needs a third
            // read, which returns 0.
            eof = n < block;
            loop.levels.input.add(in, 0, n);
        } else {
            for (auto& ch : in)
                std::fill(ch.begin(), ch.end(), 0.0);
        }
        // With --trim-latency, silence after the input brings out the last samples.
        std::int64_t extra = 0;
        // With block 512, trim 700 and 1000 input frames, passes process 512, 488 + 24, 512 and
        // 164 frames. That makes 1700, of which the first 700 are dropped.
        if (eof && tail > 0) {
            extra = std::min(block - n, tail);
            tail -= extra;
        }
        const std::int64_t frames = n + extra;
        if (frames == 0)
            break;

        if (loop.sidechain) {
            std::int64_t m = 0;
            if (!keyEof) {
                // The key is read for the tail as well, so it runs on while the input is already
                // silent. A key that ends early is followed by zeros.
                m = loop.sidechain->read(key, frames);
                keyEof = m < frames;
            } else {
                for (auto& ch : key)
                    ch.assign(static_cast<size_t>(frames), 0.0);
            }
            // Only the first n frames are metered, leaving the latency tail out of the sidechain
            // level.
            loop.levels.sidechain.add(key, 0, std::min(n, frames));
        }

        const Channels& out = main.process(in, key, loop.layout, frames, done);
        const std::int64_t drop = std::min(skip, frames);
        skip -= drop;
        loop.writer.write(out, drop, frames - drop);
        loop.levels.output.add(out, drop, frames - drop);
        if (reference)
            loop.levels.reference.add(reference->process(in, key, loop.layout, frames, done), drop,
                                      frames - drop);
        done += frames;
        loop.progress.update(done);
    }
    loop.progress.finish();
}

} // namespace tovrane_render
