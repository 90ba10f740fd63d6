// tovrane-render: puts audio files through the Tovrane bundle the way a host plays a track
// through an insert effect, and reports what the compressor did.
#include "AudioFile.h"
#include "Batch.h"
#include "Options.h"
#include "PendingFile.h"
#include "Plot.h"
#include "Png.h"
#include "Progress.h"
#include "RenderError.h"
#include "Session.h"
#include "Levels.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#ifndef TOVRANE_VERSION
#define TOVRANE_VERSION "unknown"
#endif
#ifndef TOVRANE_DEFAULT_BUNDLE
#define TOVRANE_DEFAULT_BUNDLE "Tovrane.vst3"
#endif

using namespace tovrane_render;

namespace {

// Whether the plug-in has drawn its editor in this process.
bool gEditorDrawn = false;

// Where the summaries go: stdout, unless an output goes there.
FILE* gReport = stdout;

// Compares paths as the file system would resolve them.
std::filesystem::path resolved(const std::filesystem::path& p)
{
    std::error_code ec;
    auto r = std::filesystem::weakly_canonical(p, ec);
    return ec ? std::filesystem::absolute(p) : r;
}

// Descriptors 0, 1 and 2 open: when one is closed, the next file opened would take its
// number, and a printf would write into it.
void openStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
}

// A batch keeps every input open from its check to its render.
void raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// What was printed must have arrived: a full disk or a closed pipe is an error.
void flushStdout();

// A long text, which the stream may write out before the flush: a failed write is seen here,
// while its cause is known.
void printOut(const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        throw RenderError(std::string("cannot write to standard output: ") + std::strerror(errno));
    flushStdout();
}

void flushStdout()
{
    if (std::fflush(stdout) != 0)
        throw RenderError(std::string("cannot write to standard output: ") + std::strerror(errno));
    if (std::ferror(stdout))
        throw RenderError("cannot write to standard output");
    std::fflush(gReport);
}

// Folders made for the outputs, with the parents that were missing; removed again, when
// empty, unless the run succeeds.
class MadeFolders {
public:
    ~MadeFolders()
    {
        if (keep_)
            return;
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            std::error_code ec;
            std::filesystem::remove(*it, ec); // only an empty folder goes
        }
    }
    void make(const std::filesystem::path& folder)
    {
        std::vector<std::filesystem::path> missing;
        std::error_code ec;
        for (auto p = folder; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
            missing.push_back(p);
            if (p == p.parent_path())
                break;
        }
        std::filesystem::create_directories(folder, ec);
        made_.insert(made_.end(), missing.rbegin(), missing.rend());
        if (!std::filesystem::is_directory(folder, ec))
            throw RenderError("cannot create the folder " + shown(folder));
    }
    void keep() { keep_ = true; }

private:
    std::vector<std::filesystem::path> made_;
    bool keep_ = false;
};

std::string db(double linear)
{
    if (!(linear > 0.0))
        return "  -inf dBFS";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%6.1f dBFS", amplitudeDb(linear));
    return buf;
}

std::string channelsName(int channels)
{
    return channels == 1 ? "mono" : "stereo";
}

void printSummary(const Job& job, const JobResult& r, const Options& o)
{
    const double seconds =
        r.sampleRate > 0 ? static_cast<double>(r.input.frames) / r.sampleRate : 0.0;
    const char* const indent = "                  ";
    std::fprintf(gReport, "%s -> %s\n", shown(job.input).c_str(), shownOutput(job.output).c_str());
    std::fprintf(gReport, "  settings        %s%s\n", r.settings.c_str(),
                 job.sidechain ? (", keyed from " + shown(*job.sidechain)).c_str() : "");
    std::fprintf(gReport, "  input           %s, %d Hz, %.2f s, %s\n",
                 channelsName(r.channels).c_str(), r.sampleRate, seconds,
                 r.inputDescription.c_str());
    std::fprintf(gReport, "%speak %s, RMS %s\n", indent, db(r.input.peak).c_str(),
                 db(r.input.rms).c_str());
    if (r.input.nonFinite > 0)
        std::fprintf(gReport, "%s%s; measured as silence\n", indent,
                     describeNonFinite(r.input, r.sampleRate).c_str());
    if (r.sidechain.nonFinite > 0)
        std::fprintf(gReport, "  sidechain       %s\n",
                     describeNonFinite(r.sidechain, r.sampleRate).c_str());
    std::fprintf(gReport, "  output          %s, %s%s\n", channelsName(r.channels).c_str(),
                 r.outputDescription.c_str(), o.trimLatency ? ", latency trimmed" : "");
    std::fprintf(gReport, "%speak %s, RMS %s\n", indent, db(r.output.peak).c_str(),
                 db(r.output.rms).c_str());
    if (r.output.nonFinite > 0)
        std::fprintf(gReport, "%s%s; written as silence\n", indent,
                     describeNonFinite(r.output, r.sampleRate).c_str());
    if (r.output.overs > 0)
        std::fprintf(gReport, "%s%lld samples beyond full scale%s\n", indent,
                     static_cast<long long>(r.output.overs),
                     r.outputClips ? " (clipped in the file)" : "");
    if (r.reduction.measured)
        std::fprintf(gReport,
                     "  gain reduction  largest %.1f dB at %.2f s, average %.1f dB (RMS in 50 ms "
                     "windows, against the "
                     "same chain with its gain at unity)\n",
                     r.reduction.largestDb, r.reduction.largestAt, r.reduction.meanDb);
    else
        std::fprintf(gReport, "  gain reduction  not measured (%s)\n", r.unmeasured.c_str());
    std::fprintf(gReport,
                 "  time            %.2f s, %.1fx real time (render and unity reference)\n",
                 r.elapsed, r.elapsed > 0.0 ? seconds / r.elapsed : 0.0);
}

int run(const Options& o)
{
    if (o.listPresets) {
        printOut(tovrane_settings::presetListing());
        if (!o.listParams)
            return 0;
    }
    Session session(o.plugin);

    SessionSettings settings;
    settings.block = o.block;
    settings.precision =
        o.precision == 32 ? vst3host::SampleSize::Float32 : vst3host::SampleSize::Float64;
    settings.trimLatency = o.trimLatency;
    settings.progress = !o.quiet && stderrIsTerminal();
    settings.plotRange = o.plotRange.value_or(0.0);
    settings.deferPlots = o.plotDir && o.inputs.size() > 1 && !o.plotRange;
    // A routed key is meant to be heard: --sidechain switches "External Sidechain" on, before
    // the --set values, which may switch it off again.
    tovrane_settings::ResolvedSettings given = tovrane_settings::resolveSettings(
        o, session.probe().classInfo(), session.parameters(), o.sidechain.has_value());
    settings.state = std::move(given.state);
    settings.settings = std::move(given.settings);
    settings.stateSource = std::move(given.stateSource);
    const int parallel = o.jobs ? *o.jobs : defaultParallelJobs(o.inputs.size());

    if (o.listParams) {
        printOut(session.parameterListing(settings));
        return 0;
    }

    // The jobs, checked before anything is written. Every file is opened once, here.
    std::vector<Job> jobs;
    std::set<std::filesystem::path> targets;
    std::set<std::filesystem::path> sources;
    for (auto& input : o.inputs)
        if (!isStandardStream(input))
            sources.insert(resolved(input));
    if (o.sidechain && !isStandardStream(*o.sidechain))
        sources.insert(resolved(*o.sidechain));
    if (o.stateIn)
        sources.insert(resolved(*o.stateIn));
    if (auto preset = tovrane_settings::presetFile(o))
        sources.insert(resolved(*preset));
    auto claim = [&](const std::filesystem::path& target) {
        const OutputTarget t = outputTarget(target);
        const auto r = isStandardStream(target) ? target : resolved(t.path);
        if (sources.count(r))
            throw usageError("the output " + shownOutput(target) + " would replace an input");
        // A device such as /dev/null takes any number of outputs.
        if (!targets.insert(r).second && !t.characterDevice)
            throw usageError("two outputs would be written to " + shownOutput(target));
        if (isStandardStream(target))
            gReport = stderr;
    };
    MadeFolders folders;
    if (o.outDir)
        folders.make(*o.outDir);
    if (o.plotDir)
        folders.make(*o.plotDir);
    std::shared_ptr<AudioReader> key;
    if (o.sidechain) {
        key = std::make_shared<AudioReader>(*o.sidechain);
        if (!key->seekable() && o.inputs.size() > 1)
            throw usageError("the sidechain " + shown(*o.sidechain) +
                             " is a pipe, which can be read once: it can key one input only");
    }
    for (auto& input : o.inputs) {
        Job job;
        job.input = input;
        job.output =
            o.output ? *o.output : *o.outDir / (input.stem().string() + "." + o.outExtension);
        job.sidechain = o.sidechain;
        // Files rendered at once read the key each from its own position.
        job.key = key && parallel > 1 && !jobs.empty() ? key->another() : key;
        job.sampleFormat = o.sampleFormat;
        job.outputType = o.outType;
        if (o.plot)
            job.plot = o.plot;
        else if (o.plotDir)
            job.plot = *o.plotDir / (input.stem().string() + ".png");
        claim(job.output);
        if (job.plot) {
            claim(*job.plot);
            if (settings.deferPlots)
                checkWritable(*job.plot); // drawn when the batch is done
        }
        session.check(job);
        jobs.push_back(std::move(job));
    }
    if (o.stateOut)
        claim(*o.stateOut);
    if (o.savePreset)
        claim(*o.savePreset);
    if (o.editorPng)
        claim(*o.editorPng);

    // The state file, the preset and the picture are reserved first, so a folder that does
    // not take them fails early.
    std::optional<PendingFile> stateFile;
    if (o.stateOut)
        stateFile.emplace(*o.stateOut);
    std::optional<PendingFile> presetFile;
    if (o.savePreset)
        presetFile.emplace(*o.savePreset);
    std::optional<PendingFile> pictureFile;
    if (o.editorPng)
        pictureFile.emplace(*o.editorPng);

    // A batch's plots without a range are drawn when the batch is done, all with one
    // reduction axis, so they compare side by side: the widest that the data of any needs.
    std::vector<std::pair<std::filesystem::path, PlotData>> plots;
    const auto drawPlots = [&] {
        double range = 0.0;
        for (auto& [target, data] : plots)
            range = std::max(range, fittingReductionRange(data));
        for (auto& [target, data] : plots) {
            data.reductionRange = range;
            PendingFile file(target);
            writePlot(file, data);
            file.commit();
        }
        plots.clear();
    };

    std::vector<std::uint8_t> state;
    std::optional<double> meterReading; // the last file's, in the inputs' order
    try {
        renderBatch(session, jobs, settings, parallel, [&](size_t i, JobResult& r) {
            if (i == 0)
                state = std::move(r.state);
            meterReading = r.meterReading;
            if (r.plot)
                plots.emplace_back(*jobs[i].plot, std::move(*r.plot));
            if (!o.quiet)
                printSummary(jobs[i], r, o);
            flushStdout();
        });
    } catch (const std::exception&) {
        // The renders that were done keep their plots.
        try {
            drawPlots();
        } catch (const std::exception&) {
        }
        throw;
    }
    drawPlots();
    if (stateFile || presetFile) {
        if (jobs.empty())
            state = session.stateOf(settings);
        if (state.empty())
            throw RenderError("the plug-in gave no state to save in " +
                              shownOutput(o.stateOut ? *o.stateOut : *o.savePreset));
    }
    if (stateFile) {
        stateFile->write(state);
        stateFile->commit();
    }
    if (presetFile) {
        // Tovrane's component is its controller: 'Cont' carries the same bytes.
        const std::optional<std::vector<std::uint8_t>> controllerState =
            session.probe().hasSeparateController()
                ? std::nullopt
                : std::optional<std::vector<std::uint8_t>>(state);
        presetFile->write(tovrane_settings::presetFileBytes(state, controllerState,
                                                            session.probe().classInfo(),
                                                            tovrane_settings::savedPresetName(o)));
        presetFile->commit();
    }
    if (pictureFile) {
        gEditorDrawn = true;
        const vst3host::Picture picture = session.editorPicture(
            settings, o.editorScale.value_or(0.f), o.screenScale, meterReading);
        writePicturePng(*pictureFile, picture);
        pictureFile->commit();
        if (!o.quiet)
            std::fprintf(gReport, "editor -> %s (%d x %d pixels)\n",
                         shownOutput(*o.editorPng).c_str(), picture.width, picture.height);
        flushStdout();
    }
    folders.keep();
    return 0;
}

// One line, whatever the message holds.
std::string oneLine(std::string s)
{
    for (auto& c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    openStandardStreams();
    installCleanupHandlers();
    raiseOpenFileLimit();
    const std::filesystem::path defaultPlugin = TOVRANE_DEFAULT_BUNDLE;
    // The plug-in keeps the font it drew its editor with for the whole process, inside
    // cairo's caches, which may then not be reset.
    struct AtExit {
        ~AtExit()
        {
            if (!gEditorDrawn)
                releaseDrawingCaches();
        }
    } atExit;
    try {
        const Options o =
            parseOptions(std::vector<std::string>(argv + 1, argv + argc), defaultPlugin);
        if (o.help) {
            printOut(helpText(defaultPlugin));
            return 0;
        }
        if (o.version) {
            printOut("tovrane-render " TOVRANE_VERSION "\n");
            printOut("plug-in: " + describeBundle(o.plugin) + "\n");
            return 0;
        }
        return run(o);
    } catch (const RenderError& e) {
        std::fprintf(stderr, "tovrane-render: error: %s\n", oneLine(e.what()).c_str());
        return e.usage() ? 2 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tovrane-render: error: %s\n", oneLine(e.what()).c_str());
        return 1;
    }
}
