/*
 * Loads a plug-in bundle and renders audio jobs through fresh instances of it. The constructor
 * loads the module and keeps one probe instance, whose parameter descriptions serve later lookups.
 * A render checks the job, configures a main instance and, where possible, a reference instance,
 * streams the audio through both while metering it, then gathers results and commits the files
 * last. Listings, stored states and editor pictures use the same configuration path without audio.
 * Refusals by the plug-in surface as RenderError.
 */
#include "Session.h"

#include "Levels.h"
#include "Plot.h"
#include "Progress.h"
#include "RenderError.h"

#include "vst3host/Error.h"
#include "vst3host/HostApplication.h"
#include "vst3host/ParameterChanges.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace tovrane_render {

using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3host::Plugin;

namespace {

constexpr const char* kHostName = "tovrane-render";

std::string seconds(double s)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", s);
    return buf;
}

// Notes always reach stderr (through the progress line of files rendered at once): --quiet
// silences the progress bar and the summary only.
void note(const SessionSettings& settings, const std::string& message)
{
    if (settings.batch)
        settings.batch->note("tovrane-render: note: " + message);
    else
        std::fprintf(stderr, "tovrane-render: note: %s\n", message.c_str());
}

// Picks the channel counts of the buses. A stereo input with a mono key gives 2 main, 1 sidechain
// and 2 aux channels; a mono input with a stereo key gives 1, 2 and 2. Without a key, auxChannels
// is not set here, and the callers' tests for a count above 0 tell whether a key is present.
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
            // Matches by id, so a repeated setting keeps its first position but takes the newer
            // value. Because `b` is walked after `a`, its values override those of `a`.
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

void noteSidechainLength(const Job& job, const AudioReader& in, const AudioReader& sc,
                         const SessionSettings& settings)
{
    // A negative frame count means the length is unknown, so there is nothing to compare.
    if (in.frames() < 0 || sc.frames() < 0 || sc.frames() == in.frames())
        return;
    // Dividing by the input's rate suits both files because check() has already refused differing
    // rates. A key of 432000 frames against an input of 480000 at 48 kHz gives -1, reported as
    // "1.00 s shorter".
    const double d = static_cast<double>(sc.frames() - in.frames()) / in.sampleRate();
    note(settings, "the sidechain " + shown(job.sidechain->filename()) + " is " +
                       seconds(std::fabs(d)) + (d < 0 ? " shorter than " : " longer than ") +
                       shown(job.input.filename()) +
                       (d < 0 ? "; silence follows its end" : "; its end is not used"));
}

// Why a render has no gain reduction to show.
std::string whyUnmeasured(const JobResult& r, bool reference, bool trimmed)
{
    // The order matters: each test assumes the earlier ones failed, and the first match is the one
    // reported. An empty input, for instance, would also pass the latency test below and be given
    // a misleading reason.
    if (!reference)
        return "the plug-in has no \"External Sidechain\" switch to key a unity-gain reference";
    if (r.input.frames == 0)
        return "the input is empty";
    // Untrimmed output begins with the plug-in's delay. With a latency of 512 samples and an
    // output of 400 frames, the delayed input has not yet started to come out.
    if (!trimmed && r.output.frames <= r.latency)
        return "the input is shorter than the plug-in's latency of " + std::to_string(r.latency) +
               " samples, so the output holds none of it; --trim-latency brings it out";
    if (r.output.nonFinite > 0)
        return "the plug-in's output is not finite";
    // The peak alone is not enough: an input holding non-finite samples is not called silent even
    // when its peak is 0.
    if (r.input.peak == 0.0 && r.input.nonFinite == 0)
        return "the input is silent";
    return "the output is below -100 dBFS throughout";
}

// Notes on what the files held and what the output could not keep.
void noteWhatWasWritten(const Job& job, const JobResult& r, const AudioWriter& writer,
                        const OutputFormat& format, const SessionSettings& settings)
{
    if (r.input.nonFinite > 0)
        note(settings,
             shown(job.input.filename()) + ": " + describeNonFinite(r.input, r.sampleRate));
    if (job.sidechain && r.sidechain.nonFinite > 0)
        note(settings, shown(job.sidechain->filename()) + ": " +
                           describeNonFinite(r.sidechain, r.sampleRate));
    if (writer.nonFinite() > 0)
        note(settings, shownOutput(job.output.filename()) + ": " +
                           std::to_string(writer.nonFinite()) +
                           " samples of the plug-in's output are not finite; they are written "
                           "as silence");
    // Samples limited for an encoder and samples clipped by an integer format are alternatives, so
    // one output gets at most one clipping note.
    if (writer.limited() > 0)
        note(settings, shownOutput(job.output.filename()) +
                           " clipped: " + std::to_string(writer.limited()) +
                           " samples beyond full scale are limited to it for the " +
                           format.description + " encoder");
    else if (format.integer && r.output.overs > 0)
        note(settings,
             shownOutput(job.output.filename()) + " clipped: " + std::to_string(r.output.overs) +
                 " samples beyond full scale are clipped in the " + format.description + " file");
}

// The settings and how the audio was processed, under the plot's title.
std::string plotSubtitle(const Job& job, const JobResult& result, const SessionSettings& settings)
{
    std::string subtitle = result.settings;
    if (job.sidechain)
        subtitle += ", keyed from " + shown(job.sidechain->filename());
    char about[128];
    // %g drops trailing zeros: 44100 Hz shows as "44.1 kHz" and 48000 Hz as "48 kHz". The buffer
    // bounds this part alone; the settings and the key's name, whose length varies, are joined as
    // strings.
    std::snprintf(about, sizeof about, "   \xc2\xb7   %g kHz %s, %d-bit processing, blocks of %d%s",
                  result.sampleRate / 1000.0, result.channels == 1 ? "mono" : "stereo",
                  settings.precision == vst3host::SampleSize::Float32 ? 32 : 64,
                  static_cast<int>(settings.block),
                  settings.trimLatency ? ", latency trimmed" : "");
    return subtitle + about;
}

} // namespace

namespace {

// Turns the host library's error into the tool's own, with a hint on naming the bundle. It returns
// the error instead of throwing it, so the `throw` stays visible at the call.
RenderError cannotLoad(const vst3host::Error& e)
{
    return RenderError("cannot load the plug-in (" + shown(std::string_view(e.what())) +
                       "); name the bundle with --plugin PATH");
}

} // namespace

// Builds a line of the form "name version by vendor (SDK), path", leaving out the parts the bundle
// does not supply. It loads the module by itself and creates no plug-in instance.
std::string describeBundle(const std::filesystem::path& bundle)
{
    try {
        const auto module = vst3host::Module::load(bundle);
        const vst3host::ClassInfo c = module->audioEffectClass();
        // A class may leave its vendor empty, in which case the factory's vendor stands in.
        std::string vendor = c.vendor.empty() ? module->factoryInfo().vendor : c.vendor;
        std::string r = c.name + (c.version.empty() ? "" : " " + c.version);
        if (!vendor.empty())
            r += " by " + vendor;
        if (!c.sdkVersion.empty())
            r += " (" + c.sdkVersion + ")";
        return shown(r) + ", " + shown(module->bundlePath());
    } catch (const vst3host::Error& e) {
        throw cannotLoad(e);
    }
}

Session::Session(const std::filesystem::path& bundle)
{
    // The module is loaded once and shared by all instances created later. The probe is neither
    // configured nor activated here; it answers questions about parameters.
    try {
        module_ = vst3host::Module::load(bundle);
        vst3host::PluginOptions options;
        options.host = vst3host::HostApplication::create(kHostName);
        probe_ = Plugin::create(module_, options);
    } catch (const vst3host::Error& e) {
        throw cannotLoad(e);
    }
    parameters_ = tovrane_settings::describeParameters(*probe_);
}

Session::~Session() = default;

std::optional<ParamID> Session::parameterId(const std::string& title) const
{
    return tovrane_settings::parameterId(parameters_, title);
}

// Creates one instance, fully configured and already processing, for one layout, rate and block
// size. The order is binding: buses are arranged before processing is set up, setup comes before
// activation, and activation before processing starts, as VST 3 requires. `extra` holds values
// that take precedence over the user's settings. Any refusal throws, and the unique_ptr releases
// the half-configured plug-in.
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
    // The buses are read back after the arrangement call, so what counts is the channel count the
    // plug-in really offers. This also covers the stereo case, where no arrangement was requested.
    const auto in = p->buses(kAudio, kInput);
    const auto out = p->buses(kAudio, kOutput);
    if (in.empty() || out.empty() || in[0].channelCount != layout.mainChannels ||
        out[0].channelCount != layout.mainChannels)
        throw RenderError("the plug-in offers no " + arrangementName(layout.mainChannels) +
                          " main bus");
    if (layout.auxChannels > 0 && (in.size() < 2 || in[1].channelCount != layout.auxChannels))
        throw RenderError("the plug-in offers no " + arrangementName(layout.auxChannels) +
                          " sidechain bus");
    // With auxActive false the aux bus exists in the layout but is not activated here. The
    // reference instance relies on this for its silent key.
    if (auxActive && p->activateBus(kInput, 1, true) != kResultOk)
        throw RenderError("the plug-in refuses to activate its sidechain bus");

    // The state goes in before the individual settings; the other way round, it would overwrite
    // them.
    if (settings.state && p->setState(*settings.state) != kResultOk)
        throw RenderError("the plug-in refuses the stored state" +
                          (settings.stateSource.empty() ? "" : " of " + settings.stateSource) +
                          " (" + std::to_string(settings.state->size()) + " bytes)");

    // The host keeps its controller in step and hands the values to the processor with the
    // first processing call, a flush of no samples before the audio.
    std::vector<Setting> all = merged(settings.settings, extra);
    // Host bypass parameters are added with their present value, which may come from the stored
    // state, so the processor is told of them too. One that the settings already name is left
    // alone, so the user's value stands.
    for (auto& pv : parameters_)
        if (pv.hostBypass() && std::none_of(all.begin(), all.end(), [&](const Setting& s) {
                return s.id == pv.description.id;
            }))
            all.push_back({pv.description.id, p->paramNormalized(pv.description.id)});
    for (auto& s : all)
        p->setParamNormalized(s.id, s.normalized);

    // The sample size has to be accepted before setup asks for it; this way a refusal is reported
    // as such and not as a bad rate or block size.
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
    // The same list that went to the controller goes to the processor, so the two halves start
    // from equal values.
    for (auto& s : all)
        changes->add(s.id, s.normalized);
    if (!changes->empty() && p->flush(changes.get()) != kResultOk)
        throw RenderError("the plug-in refuses the parameter changes");
    return p;
}

// Creates the pair that renderBlocks() runs. `reference` stays null when the plug-in has no
// parameter titled "External Sidechain", and no gain reduction can then be measured.
Session::Instances Session::instances(const Layout& layout, double sampleRate,
                                      const SessionSettings& settings) const
{
    Instances r;
    r.main = instance(layout, layout.auxChannels > 0, sampleRate, settings, {});
    // The reference: the same chain with its detectors keyed from an inactive (silent) aux
    // bus, so their gain stays at exactly 1.
    if (auto external = parameterId("External Sidechain")) {
        // Passed as an extra setting, the switch is on here whatever the user or the state chose.
        // Everything else matches the main instance, so the two differ in how their detectors are
        // keyed.
        r.reference = instance(layout, false, sampleRate, settings, {{*external, 1.0}});
        // Read from the finished instance, so a switch turned on by a stored state is noticed as
        // well as one set by name. Normalized values from 0.5 up count as on.
        if (layout.auxChannels == 0 && r.main->paramNormalized(*external) >= 0.5)
            note(settings, "\"External Sidechain\" is on but no --sidechain file is given: the "
                           "detectors hear silence and the compressor does not act");
    }
    return r;
}

// Tests a job before any plug-in is created or output begun, so it can be called ahead of run(),
// which calls it again. The input reader is opened on first use and kept in the job for the
// render; a key reader must already be there, since none is opened here.
void Session::check(Job& job) const
{
    if (!job.in)
        job.in = std::make_shared<AudioReader>(job.input);
    // The key is optional, so a null entry is skipped.
    for (const auto* file : {job.in.get(), job.key.get()}) {
        if (file && (file->sampleRate() < kLowestRate || file->sampleRate() > kHighestRate))
            throw RenderError(shown(file->path()) + " runs at " +
                              std::to_string(file->sampleRate()) + " Hz; tovrane-render takes " +
                              std::to_string(kLowestRate) + " Hz to " +
                              std::to_string(kHighestRate) + " Hz");
    }
    // Key and input are read side by side, frame for frame, with no resampling, so their rates
    // must be equal.
    if (job.key && job.key->sampleRate() != job.in->sampleRate())
        throw RenderError("the sidechain " + shown(job.key->path()) + " runs at " +
                          std::to_string(job.key->sampleRate()) + " Hz but " + shown(job.input) +
                          " at " + std::to_string(job.in->sampleRate()) +
                          " Hz; resample one of them first");
    const OutputTarget target = outputTarget(job.output);
    if (job.plot)
        outputTarget(*job.plot);
    const OutputFormat format = chooseOutputFormat(job.output, job.outputType, job.sampleFormat,
                                                   job.in->channels(), job.in->sampleRate());
    if (target.pipe)
        checkPipeOutput(job.output, format);
}

// Renders one job from start to finish. The sequence is check, instances, pending files, audio,
// summaries, plot, commit. An exception before the commits leaves the outputs uncommitted. The
// reader in job.in is used up by the render, while job.key stays with the job.
JobResult Session::run(Job& job, const SessionSettings& settings) const
{
    const auto start = std::chrono::steady_clock::now();
    check(job);
    AudioReader& in = *job.in;
    AudioReader* key = job.key.get();
    // The key reader may have been read before, so it is set back to its first frame.
    if (key)
        key->rewind();

    const int channels = in.channels();
    const int rate = in.sampleRate();
    const Layout layout = layoutFor(channels, key ? key->channels() : 0);
    const OutputFormat format =
        chooseOutputFormat(job.output, job.outputType, job.sampleFormat, channels, rate);
    if (key)
        noteSidechainLength(job, in, *key, settings);

    // Both instances are ready before the output files are opened, so a plug-in that refuses the
    // job does so before any output is begun.
    const Instances plugins = instances(layout, rate, settings);

    JobResult result;
    result.settings = tovrane_settings::settingsDescription(*plugins.main, parameters_);
    result.channels = channels;
    result.sampleRate = rate;
    result.inputDescription = in.description();
    result.outputDescription = format.description;
    result.outputClips = format.clips();
    result.latency = plugins.main->latency();

    PendingFile outFile(job.output);
    std::optional<PendingFile> plotFile;
    // With deferred plots no file is opened here; the plot's data goes back in the result for the
    // caller to draw.
    if (job.plot && !settings.deferPlots)
        plotFile.emplace(*job.plot);
    AudioWriter writer(outFile, format, channels, rate);

    RenderLevels levels(rate);
    const std::int64_t trim = settings.trimLatency ? result.latency : 0;
    // The total includes the trimmed latency: 480000 frames with a latency of 512 make 480512. An
    // unknown length gives -1, which keeps the bar off. The bar is also left out for inputs no
    // longer than kProgressSeconds.
    Progress progress(settings.progress && in.frames() > kProgressSeconds * rate,
                      shown(job.input.filename()), in.frames() >= 0 ? in.frames() + trim : -1,
                      settings.batch);
    renderBlocks({in, key, layout, *plugins.main, plugins.reference.get(), settings.block, trim,
                  writer, levels, progress});
    // The writer is closed and the last meter window finished before any count or level is read
    // below.
    writer.close();
    levels.finish();
    // Drops the job's hold on the input. `in` may dangle from here on, so the later steps work
    // from the values copied into `result`.
    job.in.reset();

    result.input = levels.input.summary();
    result.sidechain = levels.sidechain.summary();
    result.output = levels.output.summary();
    const std::vector<double> reductionDb = levels.reductionDb();
    result.reduction = summarizeReduction(reductionDb, levels.windowSeconds());
    // Depends on the input and output summaries and the latency, all filled in above. `trim > 0`
    // tells it whether the latency was really cut from the output.
    if (!result.reduction.measured)
        result.unmeasured = whyUnmeasured(result, plugins.reference != nullptr, trim > 0);
    noteWhatWasWritten(job, result, writer, format, settings);

    if (job.plot) {
        PlotData plot = renderPlot(levels, reductionDb, result.reduction);
        plot.title = shown(job.input.filename());
        plot.subtitle = plotSubtitle(job, result, settings);
        plot.reductionRange = settings.plotRange;
        if (plotFile)
            writePlot(*plotFile, plot);
        else
            result.plot = std::move(plot);
    }

    // Read while the main instance still exists; the value can later be given to editorPicture()
    // to show the meter as this render left it.
    if (const auto meter = tovrane_settings::meterSlot(parameters_))
        result.meterReading = vst3host::lastEditorValue(plugins.main->controller(), *meter);
    tresult stateResult = kResultOk;
    result.state = plugins.main->getState(&stateResult);
    // A plug-in that does not give its state does not fail the render; the result then carries an
    // empty state.
    if (stateResult != kResultOk)
        result.state.clear();
    // Committed after everything above has succeeded, including the drawing of the plot, so a
    // failed plot does not leave a finished audio file behind.
    outFile.commit();
    if (plotFile)
        plotFile->commit();
    result.elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

std::unique_ptr<Plugin> Session::configured(const SessionSettings& settings) const
{
    return instance(layoutFor(2, 0), false, 44100.0, settings, {});
}

vst3host::Picture Session::editorPicture(const SessionSettings& settings, float drawScale,
                                         float screenScale,
                                         std::optional<double> meterReading) const
{
    // Works on a fresh instance, so moving the meter below does not touch the probe.
    auto p = configured(settings);
    // The meter shows its slot's value until a reading arrives: the one a render left, else
    // the meter at rest, unless the settings name the slot or the state holds another value.
    if (const auto meter = tovrane_settings::meterSlot(parameters_);
        meter && std::none_of(settings.settings.begin(), settings.settings.end(),
                              [&](const Setting& s) { return s.id == *meter; })) {
        const auto slot = p->parameter(*meter);
        // A reading from a render wins over the slot's value. Without one, the meter is put at
        // rest only while the slot still holds its default, which leaves a value from the stored
        // state in place.
        if (meterReading)
            p->setParamNormalized(*meter, *meterReading);
        else if (slot && p->paramNormalized(*meter) == slot->defaultNormalized)
            p->setParamNormalized(*meter, kMeterAtRest);
    }
    tresult r = kResultOk;
    auto picture = vst3host::editorPicture(p->controller(), drawScale, screenScale, &r);
    // Tested first, because a plug-in without the extension also yields no picture and would
    // otherwise get the vaguer message below.
    if (r == kNoInterface)
        throw RenderError("the plug-in offers no editor picture (Tovrane's own extension)");
    if (!picture)
        throw RenderError("the plug-in draws no editor picture (result " + std::to_string(r) + ")");
    return std::move(*picture);
}

std::string Session::parameterListing(const SessionSettings& settings) const
{
    // With no state and no settings the probe already holds the values to list, which spares
    // creating and activating an instance.
    if (!settings.state && settings.settings.empty())
        return tovrane_settings::parameterListing(*probe_, parameters_);
    return tovrane_settings::parameterListing(*configured(settings), parameters_, true);
}

// Returns the state after the given state and settings have been applied, so it can serve to turn
// settings into a stored state. Unlike run(), it treats a failure as an error, since the state is
// all the caller asked for.
std::vector<std::uint8_t> Session::stateOf(const SessionSettings& settings) const
{
    auto p = configured(settings);
    tresult r = kResultOk;
    auto bytes = p->getState(&r);
    if (r != kResultOk)
        throw RenderError("the plug-in does not give its state");
    return bytes;
}

} // namespace tovrane_render
