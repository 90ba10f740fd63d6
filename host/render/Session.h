// Rendering files through the plug-in the way a host plays a track through it: one instance
// per file, buses negotiated for the file's channels, the sidechain routed to the aux bus,
// the stored state and the settings applied, then the audio in blocks. A second instance
// with the same settings but its detectors keyed from silence (gain held at unity) runs
// alongside, so the gain reduction can be measured from the outputs alone.
#pragma once

#include "AudioFile.h"
#include "BlockLoop.h"
#include "Levels.h"
#include "Parameters.h"

#include "vst3host/EditorPicture.h"
#include "vst3host/Module.h"
#include "vst3host/Plugin.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrane_render {

struct SessionSettings {
    std::optional<std::vector<std::uint8_t>> state; // bytes for set-state, before the settings
    std::vector<Setting> settings;                  // applied in order after the state
    Steinberg::int32 block = 512;
    vst3host::SampleSize precision = vst3host::SampleSize::Float64;
    bool trimLatency = false;
    bool progress = false; // a progress bar for files longer than a few seconds
    bool notes = true;     // notes on stderr (sidechain length, an unkeyed external sidechain)
};

// The sample rates the plug-in runs at.
constexpr int kLowestRate = 1000;
constexpr int kHighestRate = 768000;

struct Job {
    std::filesystem::path input;
    std::filesystem::path output;
    std::optional<std::filesystem::path> sidechain;
    std::optional<std::filesystem::path> plot;
    std::optional<std::string> sampleFormat;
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
    std::vector<std::uint8_t> state; // get-state after the render
};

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
    // outputs can be written. Throws RenderError.
    void check(Job& job) const;

    // Renders one checked job and commits its outputs; the job's input is closed after.
    // Throws RenderError, leaving no output behind.
    JobResult run(Job& job, const SessionSettings& settings) const;

    // The state an instance stores after the state and settings are applied, without audio.
    std::vector<std::uint8_t> stateOf(const SessionSettings& settings) const;

    // The editor of such an instance as the plug-in draws it without a window, at a draw
    // scale (0: the editor's own) and a screen scale. Throws RenderError.
    vst3host::Picture editorPicture(const SessionSettings& settings, float drawScale,
                                    float screenScale) const;

private:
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
