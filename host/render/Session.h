// Rendering files through the plug-in the way a host plays a track through it: one instance
// per file, buses negotiated for the file's channels, the sidechain routed to the aux bus,
// the stored state and the settings applied, then the audio in blocks. A second instance
// with the same settings but its detectors keyed from silence (gain held at unity) runs
// alongside, so the gain reduction can be measured from the outputs alone.
#pragma once

#include "AudioFile.h"
#include "BlockLoop.h"
#include "Levels.h"
#include "Plot.h"
#include "Progress.h"

#include "vst3host/EditorPicture.h"
#include "vst3host/Module.h"
#include "vst3host/Plugin.h"

#include "tovrane_settings/Parameters.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrane_render {

using tovrane_settings::ParameterView;
using tovrane_settings::Setting;

struct SessionSettings {
    std::optional<std::vector<std::uint8_t>> state; // bytes for set-state, before the settings
    std::vector<Setting> settings;                  // applied in order after the state
    Steinberg::int32 block = 512;
    vst3host::SampleSize precision = vst3host::SampleSize::Float64;
    bool trimLatency = false;
    bool progress = false;  // a progress bar for files longer than a few seconds
    double plotRange = 0.0; // the plots' reduction axis in dB; 0 fits it to the data
    // The plots' data comes back in the results, for the caller to draw (with one range for
    // a batch); otherwise each job draws its plot and commits it with its audio.
    bool deferPlots = false;
    // Where the state comes from, for messages (a file, a preset).
    std::string stateSource;
    // Files rendered at once share this progress line, and their notes go through it.
    BatchProgress* batch = nullptr;
};

// Renders of files at least this long (together, for files rendered at once) get a progress
// bar.
constexpr double kProgressSeconds = 5.0;

// The sample rates the plug-in runs at.
constexpr int kLowestRate = 1000;
constexpr int kHighestRate = 768000;

struct Job {
    std::filesystem::path input;
    std::filesystem::path output;
    std::optional<std::filesystem::path> sidechain;
    std::optional<std::filesystem::path> plot;
    std::optional<std::string> sampleFormat;
    std::optional<std::string> outputType; // the container, when not the output's extension
    // The files, opened once: by check(), or before it. The key is shared by the jobs of a
    // batch and read from its start for each.
    std::shared_ptr<AudioReader> in;
    std::shared_ptr<AudioReader> key;
};

struct JobResult {
    std::string settings; // the non-default settings, as text
    int channels = 0;
    int sampleRate = 0;
    std::string inputDescription;
    std::string outputDescription;
    LevelSummary input;
    LevelSummary sidechain;
    LevelSummary output;
    bool outputClips = false; // integer or lossy output: overs are clipped
    ReductionSummary reduction;
    std::string unmeasured; // why the gain reduction was not measured
    double elapsed = 0.0;   // seconds
    std::uint32_t latency = 0;
    std::vector<std::uint8_t> state;    // get-state after the render
    std::optional<PlotData> plot;       // a job's plot that the caller draws (deferPlots)
    std::optional<double> meterReading; // the editor's meter when the render ended, normalized
};

// The plug-in a bundle holds, for --version: "Tovrane 1.0.0 by Quillhaven (VST 3.7.9), PATH".
// Throws RenderError when the bundle does not load.
std::string describeBundle(const std::filesystem::path& bundle);

class Session {
public:
    // Loads the bundle and creates a first instance to learn the parameters. Throws RenderError.
    explicit Session(const std::filesystem::path& bundle);
    ~Session();

    const std::vector<ParameterView>& parameters() const { return parameters_; }
    // An instance as loaded, with nothing applied; for --list-params.
    const vst3host::Plugin& probe() const { return *probe_; }

    // The ID of the parameter with this title, if any.
    std::optional<Steinberg::Vst::ParamID> parameterId(const std::string& title) const;

    // Checks a job without writing anything: the files open (the input is opened here if
    // the job has no reader yet), their rates are within the plug-in's and agree, the
    // outputs can be written (into a pipe, in a format that streams). Throws RenderError.
    void check(Job& job) const;

    // Renders one checked job and commits its outputs; the job's input is closed after.
    // Throws RenderError, leaving no output behind.
    JobResult run(Job& job, const SessionSettings& settings) const;

    // The --list-params table: the defaults, or with a state or settings, the values an
    // instance has after they are applied.
    std::string parameterListing(const SessionSettings& settings) const;

    // The state an instance stores after the state and settings are applied, without audio.
    std::vector<std::uint8_t> stateOf(const SessionSettings& settings) const;

    // The editor of such an instance as the plug-in draws it without a window, at a draw
    // scale (0: the editor's own) and a screen scale. Its meter shows `meterReading`, a
    // render's last (JobResult::meterReading), else it is at rest; a setting of the meter's
    // slot, or a value other than the slot's default in the state, is shown as given. Throws
    // RenderError.
    vst3host::Picture editorPicture(const SessionSettings& settings, float drawScale,
                                    float screenScale,
                                    std::optional<double> meterReading = std::nullopt) const;

private:
    // The meter's reading at rest: a gain factor of 1, no reduction.
    static constexpr double kMeterAtRest = 1.0;

    // The instance that renders, and the unity-gain reference (null when the plug-in has no
    // way to key its detectors from silence).
    struct Instances {
        std::unique_ptr<vst3host::Plugin> main;
        std::unique_ptr<vst3host::Plugin> reference;
    };
    // A stereo instance with the state and settings applied, ready to process.
    std::unique_ptr<vst3host::Plugin> configured(const SessionSettings& settings) const;
    Instances instances(const Layout& layout, double sampleRate,
                        const SessionSettings& settings) const;
    std::unique_ptr<vst3host::Plugin> instance(const Layout& layout, bool auxActive,
                                               double sampleRate, const SessionSettings& settings,
                                               const std::vector<Setting>& extra) const;

    std::shared_ptr<vst3host::Module> module_;
    std::unique_ptr<vst3host::Plugin> probe_;
    std::vector<ParameterView> parameters_;
};

} // namespace tovrane_render
