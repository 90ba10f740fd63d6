// One instance of a module's audio effect, driven the way a host drives it: create,
// initialise, connect, negotiate buses, set up and run processing, save and restore state.
#pragma once

#include "vst3host/ComponentHandler.h"
#include "vst3host/HostApplication.h"
#include "vst3host/Module.h"
#include "vst3host/ParameterChanges.h"
#include "vst3host/ProcessBuffers.h"
#include "vst3host/Ptr.h"
#include "vst3/vst3.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vst3host {

struct BusDescription {
    Steinberg::Vst::MediaType mediaType = 0;
    Steinberg::Vst::BusDirection direction = 0;
    Steinberg::int32 channelCount = 0;
    std::string name;
    Steinberg::Vst::BusType busType = 0;
    Steinberg::uint32 flags = 0;
};

struct ParameterDescription {
    Steinberg::Vst::ParamID id = 0;
    std::string title;
    std::string shortTitle;
    std::string units;
    Steinberg::int32 stepCount = 0;
    double defaultNormalized = 0.0;
    Steinberg::Vst::UnitID unitId = 0;
    Steinberg::int32 flags = 0;
};

struct UnitDescription {
    Steinberg::Vst::UnitID id = 0;
    Steinberg::Vst::UnitID parentUnitId = 0;
    std::string name;
    Steinberg::Vst::ProgramListID programListId = 0;
};

struct PluginOptions {
    // The class to create; the module's first audio effect when empty.
    std::optional<ClassId> classId;
    // Host context and component handler; created with defaults when null.
    Ptr<HostApplication> host;
    Ptr<ComponentHandler> handler;
    // Connect separate component and controller through IConnectionPoint.
    bool connect = true;
};

class Plugin {
public:
    // Creates and initialises the instance. Throws vst3host::Error.
    static std::unique_ptr<Plugin> create(std::shared_ptr<Module> module,
                                          PluginOptions options = {});
    // Switches processing off, deactivates, disconnects, terminates and releases.
    ~Plugin();

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    Steinberg::Vst::IComponent* component() const { return component_.get(); }
    Steinberg::Vst::IAudioProcessor* processor() const { return processor_.get(); }
    Steinberg::Vst::IEditController* controller() const { return controller_.get(); }
    bool hasSeparateController() const { return separateController_; }
    HostApplication& host() const { return *host_; }
    ComponentHandler& handler() const { return *handler_; }
    const ClassInfo& classInfo() const { return classInfo_; }
    const std::shared_ptr<Module>& module() const { return module_; }

    // Buses.
    Steinberg::int32 busCount(Steinberg::Vst::MediaType type,
                              Steinberg::Vst::BusDirection dir) const;
    std::vector<BusDescription> buses(Steinberg::Vst::MediaType type,
                                      Steinberg::Vst::BusDirection dir) const;
    Steinberg::tresult activateBus(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                   bool active,
                                   Steinberg::Vst::MediaType type = Steinberg::Vst::kAudio);
    Steinberg::tresult setBusArrangements(std::vector<Steinberg::Vst::SpeakerArrangement> inputs,
                                          std::vector<Steinberg::Vst::SpeakerArrangement> outputs);
    // The plug-in's current arrangement of every audio bus of a direction.
    std::vector<Steinberg::Vst::SpeakerArrangement>
    busArrangements(Steinberg::Vst::BusDirection dir) const;
    // Proposes the arrangements; when refused, takes the plug-in's own. Returns the result of
    // the proposal.
    Steinberg::tresult
    negotiateArrangements(std::vector<Steinberg::Vst::SpeakerArrangement> inputs,
                          std::vector<Steinberg::Vst::SpeakerArrangement> outputs);

    // Parameters (UTF-8 texts).
    std::vector<ParameterDescription> parameters() const;
    std::optional<ParameterDescription> parameter(Steinberg::Vst::ParamID id) const;
    // The plug-in's text for a normalized value; empty when it refuses.
    std::optional<std::string> paramString(Steinberg::Vst::ParamID id, double normalized) const;
    std::optional<double> paramValueFromString(Steinberg::Vst::ParamID id,
                                               std::string_view text) const;
    double normalizedToPlain(Steinberg::Vst::ParamID id, double normalized) const;
    double plainToNormalized(Steinberg::Vst::ParamID id, double plain) const;
    double paramNormalized(Steinberg::Vst::ParamID id) const;
    Steinberg::tresult setParamNormalized(Steinberg::Vst::ParamID id, double normalized);
    std::vector<UnitDescription> units() const;

    // Processing.
    bool canProcess(SampleSize size) const;
    Steinberg::uint32 latency() const;
    Steinberg::uint32 tail() const;
    Steinberg::tresult setupProcessing(double sampleRate, Steinberg::int32 maxBlock,
                                       SampleSize size,
                                       Steinberg::int32 processMode = Steinberg::Vst::kRealtime);
    Steinberg::tresult setActive(bool active);
    Steinberg::tresult setProcessing(bool processing);
    bool active() const { return active_; }
    bool processing() const { return processing_; }
    double sampleRate() const { return setup_.sampleRate; }
    Steinberg::int32 maxBlock() const { return setup_.maxSamplesPerBlock; }
    SampleSize sampleSize() const { return static_cast<SampleSize>(setup_.symbolicSampleSize); }

    // Buffers shaped like the current audio buses, in the set-up sample size.
    std::unique_ptr<ProcessBuffers> makeBuffers(Steinberg::int32 maxFrames = 0) const;
    Steinberg::tresult process(ProcessBuffers& buffers, Steinberg::int32 numFrames,
                               Steinberg::Vst::IParameterChanges* changes = nullptr,
                               Steinberg::Vst::IParameterChanges* outputChanges = nullptr);
    Steinberg::tresult process(Steinberg::Vst::ProcessData& data);
    // A processing call of no samples and no buffers that only delivers parameter changes.
    Steinberg::tresult flush(Steinberg::Vst::IParameterChanges* changes);

    // State. The component's state; with a separate controller, setState also hands the bytes
    // to the controller's setComponentState.
    std::vector<std::uint8_t> getState(Steinberg::tresult* result = nullptr) const;
    Steinberg::tresult getState(Steinberg::IBStream* stream) const;
    Steinberg::tresult setState(const std::vector<std::uint8_t>& bytes);
    Steinberg::tresult setState(Steinberg::IBStream* stream);
    std::vector<std::uint8_t> getControllerState(Steinberg::tresult* result = nullptr) const;
    Steinberg::tresult setControllerState(const std::vector<std::uint8_t>& bytes);

private:
    Plugin() = default;
    void shutDown();

    std::shared_ptr<Module> module_;
    ClassInfo classInfo_;
    Ptr<HostApplication> host_;
    Ptr<ComponentHandler> handler_;
    Ptr<Steinberg::Vst::IComponent> component_;
    Ptr<Steinberg::Vst::IAudioProcessor> processor_;
    Ptr<Steinberg::Vst::IEditController> controller_;
    Ptr<Steinberg::Vst::IConnectionPoint> componentPoint_;
    Ptr<Steinberg::Vst::IConnectionPoint> controllerPoint_;
    bool separateController_ = false;
    bool componentInitialized_ = false;
    bool controllerInitialized_ = false;
    bool active_ = false;
    bool processing_ = false;
    Steinberg::Vst::ProcessSetup setup_{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 0,
                                        0.0};
};

} // namespace vst3host
