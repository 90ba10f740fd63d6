#include "Session.h"

#include "Levels.h"
#include "Plot.h"
#include "Progress.h"
#include "RenderError.h"

#include "vst3host/Error.h"
#include "vst3host/HostApplication.h"
#include "vst3host/ParameterChanges.h"
#include "vst3host/ProcessBuffers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <span>

namespace tovrane_render {

using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3host::Plugin;

namespace {

constexpr const char* kHostName = "tovrane-render";
// Level windows of the summary and the plot.
constexpr double kWindowSeconds = 0.05;
// Files at least this long get a progress bar.
constexpr double kProgressSeconds = 5.0;

std::string seconds(double s)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", s);
    return buf;
}

void note(const SessionSettings& settings, const std::string& message)
{
    if (settings.notes)
        std::fprintf(stderr, "tovrane-render: note: %s\n", message.c_str());
}

Layout layoutFor(int mainChannels, int sidechainChannels)
{
    Layout l;
    l.mainChannels = mainChannels;
    l.sidechainChannels = sidechainChannels;
    // A stereo main input keeps the plug-in's stereo aux bus, and a mono key feeds both of
    // its channels, as a mono track sent to a stereo sidechain input arrives. (With the mono
    // "2.1-2" aux bus the right detector would hear silence.) A mono main input takes the
    // key's own channel count: "1.1-1" or "1.2-1".
    if (sidechainChannels > 0)
        l.auxChannels = mainChannels == 2 ? 2 : sidechainChannels;
    return l;
}

// The settings in order of first appearance, the last value of each winning.
std::vector<Setting> merged(const std::vector<Setting>& a, const std::vector<Setting>& b)
{
    std::vector<Setting> r;
    for (const auto* list : {&a, &b})
        for (auto& s : *list) {
            auto it =
                std::find_if(r.begin(), r.end(), [&](const Setting& x) { return x.id == s.id; });
            if (it == r.end())
                r.push_back(s);
            else
                it->normalized = s.normalized;
        }
    return r;
}

std::string arrangementName(int channels)
{
    return channels == 1 ? "mono" : "stereo";
}

} // namespace

Session::Session(const std::filesystem::path& bundle)
{
    try {
        module_ = vst3host::Module::load(bundle);
        vst3host::PluginOptions options;
        options.host = vst3host::HostApplication::create(kHostName);
        probe_ = Plugin::create(module_, options);
    } catch (const vst3host::Error& e) {
        throw RenderError("cannot load the plug-in (" + std::string(e.what()) +
                          "); name the bundle with --plugin PATH");
    }
    parameters_ = describeParameters(*probe_);
}

Session::~Session() = default;

std::optional<ParamID> Session::parameterId(const std::string& title) const
{
    for (auto& p : parameters_)
        if (p.description.title == title && !p.hostBypass())
            return p.description.id;
    return std::nullopt;
}

std::unique_ptr<Plugin> Session::instance(const Layout& layout, bool auxActive, double sampleRate,
                                          const SessionSettings& settings,
                                          const std::vector<Setting>& extra) const
{
    std::unique_ptr<Plugin> p;
    try {
        vst3host::PluginOptions options;
        options.host = vst3host::HostApplication::create(kHostName);
        p = Plugin::create(module_, options);
    } catch (const vst3host::Error& e) {
        throw RenderError("cannot create the plug-in: " + std::string(e.what()));
    }

    // The default buses are a stereo main input, a stereo aux input and a stereo output. A
    // mono file asks for mono buses, as a host does for a mono track.
    if (layout.mainChannels == 1) {
        std::vector<SpeakerArrangement> inputs{SpeakerArr::kMono};
        if (layout.auxChannels > 0)
            inputs.push_back(layout.auxChannels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo);
        if (p->setBusArrangements(inputs, {SpeakerArr::kMono}) != kResultOk)
            throw RenderError(
                "the plug-in refuses a mono main input" +
                std::string(layout.auxChannels
                                ? " with a " + arrangementName(layout.auxChannels) + " sidechain"
                                : ""));
    }
    const auto in = p->buses(kAudio, kInput);
    const auto out = p->buses(kAudio, kOutput);
    if (in.empty() || out.empty() || in[0].channelCount != layout.mainChannels ||
        out[0].channelCount != layout.mainChannels)
        throw RenderError("the plug-in offers no " + arrangementName(layout.mainChannels) +
                          " main bus");
    if (layout.auxChannels > 0 && (in.size() < 2 || in[1].channelCount != layout.auxChannels))
        throw RenderError("the plug-in offers no " + arrangementName(layout.auxChannels) +
                          " sidechain bus");
    if (auxActive && p->activateBus(kInput, 1, true) != kResultOk)
        throw RenderError("the plug-in refuses to activate its sidechain bus");

    if (settings.state && p->setState(*settings.state) != kResultOk)
        throw RenderError("the plug-in refuses the stored state (" +
                          std::to_string(settings.state->size()) + " bytes)");

    // The host keeps its controller in step and hands the values to the processor with the
    // first processing call, a flush of no samples before the audio.
    std::vector<Setting> all = merged(settings.settings, extra);
    for (auto& pv : parameters_)
        if (pv.hostBypass() && std::none_of(all.begin(), all.end(), [&](const Setting& s) {
                return s.id == pv.description.id;
            }))
            all.push_back({pv.description.id, p->paramNormalized(pv.description.id)});
    for (auto& s : all)
        p->setParamNormalized(s.id, s.normalized);

    if (!p->canProcess(settings.precision))
        throw RenderError(std::string("the plug-in cannot process ") +
                          (settings.precision == vst3host::SampleSize::Float32 ? "32" : "64") +
                          "-bit samples");
    if (p->setupProcessing(sampleRate, settings.block, settings.precision) != kResultOk)
        throw RenderError("the plug-in refuses to process at " +
                          std::to_string(static_cast<long long>(sampleRate)) + " Hz in blocks of " +
                          std::to_string(settings.block));
    if (p->setActive(true) != kResultOk)
        throw RenderError("the plug-in refuses to activate");
    if (p->setProcessing(true) != kResultOk)
        throw RenderError("the plug-in refuses to start processing");

    auto changes = vst3host::ParameterChanges::create();
    for (auto& s : all)
        changes->add(s.id, s.normalized);
    if (!changes->empty() && p->flush(changes.get()) != kResultOk)
        throw RenderError("the plug-in refuses the parameter changes");
    return p;
}

void Session::check(const Job& job) const
{
    AudioReader in(job.input);
    if (job.sidechain) {
        AudioReader sc(*job.sidechain);
        if (sc.sampleRate() != in.sampleRate())
            throw RenderError("the sidechain " + job.sidechain->string() + " runs at " +
                              std::to_string(sc.sampleRate()) + " Hz but " + job.input.string() +
                              " at " + std::to_string(in.sampleRate()) +
                              " Hz; resample one of them first");
    }
    for (const auto* target : {&job.output, job.plot ? &*job.plot : nullptr}) {
        if (!target)
            continue;
        const auto folder =
            target->has_parent_path() ? target->parent_path() : std::filesystem::path(".");
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec))
            throw RenderError("cannot write " + target->string() + ": no folder " +
                              folder.string());
    }
    chooseOutputFormat(job.output, job.sampleFormat, in.channels(), in.sampleRate());
}

JobResult Session::run(const Job& job, const SessionSettings& settings) const
{
    const auto start = std::chrono::steady_clock::now();
    AudioReader in(job.input);
    std::optional<AudioReader> sc;
    if (job.sidechain)
        sc.emplace(*job.sidechain);
    check(job);

    const int channels = in.channels();
    const int rate = in.sampleRate();
    const Layout layout = layoutFor(channels, sc ? sc->channels() : 0);
    const OutputFormat format = chooseOutputFormat(job.output, job.sampleFormat, channels, rate);

    if (sc && in.frames() >= 0 && sc->frames() >= 0 && sc->frames() != in.frames()) {
        const double d = static_cast<double>(sc->frames() - in.frames()) / rate;
        note(settings, "the sidechain " + job.sidechain->filename().string() + " is " +
                           seconds(std::fabs(d)) + (d < 0 ? " shorter than " : " longer than ") +
                           job.input.filename().string() +
                           (d < 0 ? "; silence follows its end" : "; its end is not used"));
    }

    auto main = instance(layout, layout.auxChannels > 0, rate, settings, {});
    // The reference: the same chain with its detectors keyed from an inactive (silent) aux
    // bus, so their gain stays at exactly 1.
    std::unique_ptr<Plugin> reference;
    if (auto external = parameterId("External Sidechain"))
        reference = instance(layout, false, rate, settings, {{*external, 1.0}});

    if (auto external = parameterId("External Sidechain");
        external && !sc && main->paramNormalized(*external) >= 0.5)
        note(settings, "\"External Sidechain\" is on but no --sidechain file is given: the "
                       "detectors hear silence and "
                       "the compressor does not act");

    JobResult result;
    result.settings = settingsDescription(*main, parameters_);
    result.channels = channels;
    result.sampleRate = rate;
    result.inputDescription = in.description();
    result.outputDescription = format.description;
    result.outputClips = format.integer;
    result.latency = main->latency();

    std::optional<PendingFile> plotFile;
    PendingFile outFile(job.output);
    if (job.plot)
        plotFile.emplace(*job.plot);
    AudioWriter writer(outFile, format, channels, rate);

    const std::int64_t window = std::max<std::int64_t>(1, std::llround(rate * kWindowSeconds));
    LevelMeter inMeter(window), outMeter(window), refMeter(window), scMeter(window);

    auto mainBuffers = main->makeBuffers(settings.block);
    auto refBuffers = reference ? reference->makeBuffers(settings.block) : nullptr;
    const std::int64_t block = settings.block;
    std::int64_t skip = settings.trimLatency ? result.latency : 0;
    std::int64_t tail = settings.trimLatency ? result.latency : 0;
    const std::int64_t total = in.frames() >= 0 ? in.frames() + tail : -1;
    Progress progress(settings.progress && in.frames() > kProgressSeconds * rate,
                      job.input.filename().string(), total);

    std::vector<std::vector<double>> inCh(static_cast<size_t>(channels),
                                          std::vector<double>(static_cast<size_t>(block)));
    std::vector<std::vector<double>> scCh;
    std::vector<std::vector<double>> outCh(static_cast<size_t>(channels));
    std::vector<std::vector<double>> refCh(static_cast<size_t>(channels));
    bool eof = false;
    bool scEof = false;
    std::int64_t done = 0;

    auto runBlock = [&](Plugin& plugin, vst3host::ProcessBuffers& buffers, bool keyed,
                        std::int64_t frames, std::vector<std::vector<double>>& outputs) {
        for (int c = 0; c < channels; ++c)
            buffers.setInput(0, c,
                             std::span<const double>(inCh[static_cast<size_t>(c)].data(),
                                                     static_cast<size_t>(frames)));
        if (keyed)
            for (int c = 0; c < layout.auxChannels; ++c) {
                const auto& src =
                    scCh[static_cast<size_t>(std::min(c, layout.sidechainChannels - 1))];
                buffers.setInput(1, c,
                                 std::span<const double>(src.data(), static_cast<size_t>(frames)));
            }
        const tresult r = plugin.process(buffers, static_cast<int32>(frames));
        if (r != kResultOk)
            throw RenderError("the plug-in failed to process the block at frame " +
                              std::to_string(done) + " (result " + std::to_string(r) + ")");
        for (int c = 0; c < channels; ++c)
            outputs[static_cast<size_t>(c)] =
                buffers.outputChannel(0, c, static_cast<int32>(frames));
    };

    while (true) {
        std::int64_t n = 0;
        if (!eof) {
            n = in.read(inCh, block);
            eof = n < block;
            inMeter.add(inCh, 0, n);
        } else {
            for (auto& ch : inCh)
                std::fill(ch.begin(), ch.end(), 0.0);
        }
        // With --trim-latency, silence after the input brings out the last samples.
        std::int64_t extra = 0;
        if (eof && tail > 0) {
            extra = std::min(block - n, tail);
            tail -= extra;
        }
        const std::int64_t frames = n + extra;
        if (frames == 0)
            break;

        if (sc) {
            std::int64_t m = 0;
            if (!scEof) {
                m = sc->read(scCh, frames);
                scEof = m < frames;
            } else {
                for (auto& ch : scCh)
                    ch.assign(static_cast<size_t>(frames), 0.0);
            }
            scMeter.add(scCh, 0, std::min(n, frames));
        }

        runBlock(*main, *mainBuffers, layout.auxChannels > 0, frames, outCh);
        if (reference)
            runBlock(*reference, *refBuffers, false, frames, refCh);

        const std::int64_t drop = std::min(skip, frames);
        skip -= drop;
        writer.write(outCh, drop, frames - drop);
        outMeter.add(outCh, drop, frames - drop);
        if (reference)
            refMeter.add(refCh, drop, frames - drop);
        done += frames;
        progress.update(done);
    }
    progress.finish();
    writer.close();
    for (auto* m : {&inMeter, &outMeter, &refMeter, &scMeter})
        m->finish();

    result.inputFrames = inMeter.frames();
    result.outputFrames = outMeter.frames();
    result.inputPeak = inMeter.peak();
    result.inputRms = inMeter.rms();
    result.outputPeak = outMeter.peak();
    result.outputRms = outMeter.rms();
    result.outputOvers = outMeter.overs();

    std::vector<double> reduction;
    if (reference) {
        reduction = gainReductionDb(outMeter.windows(), refMeter.windows());
        double sum = 0.0;
        int count = 0;
        for (size_t i = 0; i < reduction.size(); ++i) {
            if (std::isnan(reduction[i]))
                continue;
            if (count == 0 || reduction[i] > result.maxReductionDb) {
                result.maxReductionDb = reduction[i];
                result.maxReductionAt = static_cast<double>(i) * static_cast<double>(window) / rate;
            }
            sum += reduction[i];
            ++count;
        }
        result.measured = count > 0;
        result.meanReductionDb = count > 0 ? sum / count : 0.0;
    }

    if (plotFile) {
        PlotData plot;
        plot.title = job.input.filename().string();
        plot.subtitle = result.settings;
        if (job.sidechain)
            plot.subtitle += ", keyed from " + job.sidechain->filename().string();
        char about[128];
        std::snprintf(
            about, sizeof about, "   \xc2\xb7   %g kHz %s, %d-bit processing, blocks of %d%s",
            rate / 1000.0, channels == 1 ? "mono" : "stereo",
            settings.precision == vst3host::SampleSize::Float32 ? 32 : 64,
            static_cast<int>(settings.block), settings.trimLatency ? ", latency trimmed" : "");
        plot.subtitle += about;
        plot.windowSeconds = static_cast<double>(window) / rate;
        for (double e : inMeter.windows())
            plot.inputDb.push_back(energyDb(e));
        for (double e : outMeter.windows())
            plot.outputDb.push_back(energyDb(e));
        for (double e : scMeter.windows())
            plot.sidechainDb.push_back(energyDb(e));
        plot.reductionDb = reduction;
        char buf[256];
        std::snprintf(buf, sizeof buf,
                      "RMS in %.0f ms windows. Gain reduction: output against the same chain with "
                      "its gain held at "
                      "unity. Largest %.1f dB at %.2f s.",
                      kWindowSeconds * 1000.0, result.maxReductionDb, result.maxReductionAt);
        plot.footnote = result.measured ? buf : "RMS in 50 ms windows.";
        writePlot(*plotFile, plot);
    }

    tresult stateResult = kResultOk;
    result.state = main->getState(&stateResult);
    if (stateResult != kResultOk)
        result.state.clear();
    outFile.commit();
    if (plotFile)
        plotFile->commit();
    result.elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

std::vector<std::uint8_t> Session::stateOf(const SessionSettings& settings) const
{
    auto p = instance(layoutFor(2, 0), false, 44100.0, settings, {});
    tresult r = kResultOk;
    auto bytes = p->getState(&r);
    if (r != kResultOk)
        throw RenderError("the plug-in does not give its state");
    return bytes;
}

} // namespace tovrane_render
