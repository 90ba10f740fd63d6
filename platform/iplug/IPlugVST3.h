#pragma once

// The VST 3 plug-in: one object that is the component, the audio processor and the edit
// controller. A plug-in derives from it and overrides the hooks of IPluginBase.
//
// The implementation is split by interface:
//   IPlugVST3.cpp             FUnknown, initialisation, buses and arrangements
//   IPlugVST3_Processor.cpp   processing set-up, activation and the processing call
//   IPlugVST3_State.cpp       component and controller state
//   IPlugVST3_Controller.cpp  host parameters, the edit controller and the unit
//   IPlugVST3_View.cpp        the editor's view, the plug-in's side of its editor and the
//                             editor picture
//
// No exception leaves an entry point of the binary interface: a failure that throws is
// answered with kOutOfMemory or kInternalError (or no object, for createView).

#include "IPlugEditorDelegate.h"
#include "IPlugProcessor.h"
#include "IPlugRefCount.h"
#include "IPluginBase.h"

#include "vst3/editorpicture.h"
#include "vst3/vst3.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace iplug {

class IPlugVST3View;

class IPlugVST3 : public IPluginBase,
                  public virtual IEditorDelegate,
                  public Steinberg::Vst::IComponent,
                  public Steinberg::Vst::IAudioProcessor,
                  public Steinberg::Vst::IProcessContextRequirements,
                  public Steinberg::Vst::IEditController,
                  public Steinberg::Vst::IUnitInfo,
                  public Quillhaven::IEditorPicture,
                  public Quillhaven::IEditorValues {
public:
    // ID of the host bypass parameter, after the slots' IDs 0..nParams-1.
    static constexpr Steinberg::Vst::ParamID kBypassParamID = 0x10000;

    IPlugVST3(const InstanceInfo& info, const Config& config);
    ~IPlugVST3() override;

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IPluginBase (of both the component and the controller)
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    // IComponent
    Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override;
    Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
    Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type,
                                            Steinberg::Vst::BusDirection dir) override;
    Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type,
                                             Steinberg::Vst::BusDirection dir,
                                             Steinberg::int32 index,
                                             Steinberg::Vst::BusInfo& bus) override;
    Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                                 Steinberg::Vst::RoutingInfo& outInfo) override;
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type,
                                              Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index,
                                              Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    // Component and controller state are the same bytes.
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;

    // IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API
    getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                      Steinberg::Vst::SpeakerArrangement& arr) override;
    Steinberg::tresult PLUGIN_API
    canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    // IProcessContextRequirements
    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override;

    // IEditController
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                   Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::ParamValue valueNormalized,
                                                        Steinberg::Vst::String128 string) override;
    Steinberg::tresult PLUGIN_API
    getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                          Steinberg::Vst::ParamValue& valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(
        Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(
        Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue plainValue) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API
    setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    // IUnitInfo: the root unit only, no program lists.
    Steinberg::int32 PLUGIN_API getUnitCount() override;
    Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex,
                                              Steinberg::Vst::UnitInfo& info) override;
    Steinberg::int32 PLUGIN_API getProgramListCount() override;
    Steinberg::tresult PLUGIN_API
    getProgramListInfo(Steinberg::int32 listIndex, Steinberg::Vst::ProgramListInfo& info) override;
    Steinberg::tresult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID listId,
                                                 Steinberg::int32 programIndex,
                                                 Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API getProgramInfo(Steinberg::Vst::ProgramListID listId,
                                                 Steinberg::int32 programIndex,
                                                 Steinberg::CString attributeId,
                                                 Steinberg::Vst::String128 attributeValue) override;
    Steinberg::tresult PLUGIN_API hasProgramPitchNames(Steinberg::Vst::ProgramListID listId,
                                                       Steinberg::int32 programIndex) override;
    Steinberg::tresult PLUGIN_API getProgramPitchName(Steinberg::Vst::ProgramListID listId,
                                                      Steinberg::int32 programIndex,
                                                      Steinberg::int16 midiPitch,
                                                      Steinberg::Vst::String128 name) override;
    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override;
    Steinberg::tresult PLUGIN_API selectUnit(Steinberg::Vst::UnitID unitId) override;
    Steinberg::tresult PLUGIN_API getUnitByBus(Steinberg::Vst::MediaType type,
                                               Steinberg::Vst::BusDirection dir,
                                               Steinberg::int32 busIndex, Steinberg::int32 channel,
                                               Steinberg::Vst::UnitID& unitId) override;
    Steinberg::tresult PLUGIN_API setUnitProgramData(Steinberg::int32 listOrUnitId,
                                                     Steinberg::int32 programIndex,
                                                     Steinberg::IBStream* data) override;

    // IEditorPicture (offered when the plug-in has an editor)
    Steinberg::tresult PLUGIN_API getEditorPictureSize(float drawScale, float screenScale,
                                                       Steinberg::int32* width,
                                                       Steinberg::int32* height) override;
    Steinberg::tresult PLUGIN_API drawEditorPicture(float drawScale, float screenScale, void* rgba,
                                                    Steinberg::int32 width, Steinberg::int32 height,
                                                    Steinberg::int32 rowBytes) override;

    // IEditorValues (offered when the plug-in has an editor)
    Steinberg::tresult PLUGIN_API getLastEditorValue(Steinberg::uint32 paramId,
                                                     double* normalized) override;

    // IEditorDelegate: what the editor asks of the plug-in, on the main thread.
    using iplug::IPluginBase::GetParam;
    const IParam* GetParam(int paramIdx) const override
    {
        return iplug::IPluginBase::GetParam(paramIdx);
    }
    int NParams() const override { return iplug::IPluginBase::NParams(); }
    EditorConfig GetEditorConfig() const override;
    // A user change of a slot. Sets the slot from the normalized value (clamped to 0..1),
    // updates the host side, tells the host with performEdit and calls OnParamChange.
    void SendParameterValueFromUI(int paramIdx, double normalized) override;
    void BeginInformHostOfParamChangeFromUI(int paramIdx) override;
    void EndInformHostOfParamChangeFromUI(int paramIdx) override;
    // Through IComponentHandler3, for the open view, at the point converted to pixels.
    bool PopupHostContextMenuForParam(int paramIdx, float x, float y) override;
    // Through the open view's IPlugFrame, in pixels.
    void EditorResizeRequest(int width, int height) override;
    bool TakePublishedValue(int paramIdx, double& normalized) override
    {
        return iplug::IPluginBase::TakePublishedValue(paramIdx, normalized);
    }
    bool TakeAnyPublished() override { return iplug::IPluginBase::TakeAnyPublished(); }

    // The view size last requested from the host, in window points (the configured editor
    // size before the first request).
    int GetViewWidth() const { return mViewWidth; }
    int GetViewHeight() const { return mViewHeight; }
    Steinberg::Vst::IComponentHandler* GetComponentHandler() const { return mComponentHandler; }

    // Processing side.
    bool GetBypassed() const { return mBypassed.load(std::memory_order_relaxed); }
    IPlugProcessor& GetProcessor() { return mProcessor; }
    bool IsBusActive(ERoute direction, int busIdx) const
    {
        return mProcessor.IsBusActive(direction, busIdx);
    }
    int NBuses(ERoute direction) const { return mProcessor.NBuses(direction); }
    // A processing set-up succeeded (and nothing failed since), so process may run once the
    // component is active.
    bool IsSetUp() const { return mSetUp.load(std::memory_order_relaxed); }
    bool IsActive() const { return mActive.load(std::memory_order_relaxed); }

protected:
    // createView("editor") asks this for the view: a new IPlugVST3View when the plug-in has
    // an editor, else none.
    virtual Steinberg::IPlugView* CreatePlugView();

private:
    struct HostParameter {
        Steinberg::Vst::ParameterInfo info{};
        int paramIdx = -1; // -1 for the bypass parameter
        std::atomic<double> normalized{0.0};
    };

    friend class IPlugVST3View;
    // The one view whose editor is open, or null; set by the view.
    bool SetOpenView(IPlugVST3View* view);
    // The editor size a picture is drawn at: the open editor's or the remembered width and
    // height, with the draw scale.
    EditorSize PictureSize(float drawScale) const;

    void CreateHostParameters();
    HostParameter* FindHostParameter(Steinberg::Vst::ParamID id) const;
    void SetHostParameterNormalized(Steinberg::Vst::ParamID id, double normalized);

    void ApplyParameterChanges(Steinberg::Vst::IParameterChanges* changes);
    void ProcessPiece(const Steinberg::Vst::ProcessData& data, int offset, int nFrames);
    // Sample rate and maximum block size stored, scratch buffers sized, OnPrepare run.
    void PrepareSetup(double sampleRate, int maxBlockSize);

    RefCount mRefCount;
    bool mInitialized = false;
    Steinberg::FUnknown* mHostContext = nullptr;
    Steinberg::Vst::IComponentHandler* mComponentHandler = nullptr;

    IPlugProcessor mProcessor;
    std::atomic<bool> mBypassed{false};
    std::atomic<bool> mSetUp{false};
    std::atomic<bool> mActive{false};

    std::vector<std::unique_ptr<HostParameter>> mHostParameters;

    IPlugVST3View* mOpenView = nullptr;
    int mViewWidth;
    int mViewHeight;
    // The view size the host last confirmed, in pixels, with the size in points and the
    // screen scale it was asked at; none before the first.
    struct ConfirmedView {
        int width = 0;
        int height = 0;
        int pointsWidth = 0;
        int pointsHeight = 0;
        float scale = 0.f;
    };
    std::optional<ConfirmedView> mConfirmedView;
    // The screen's own scale, once an editor has opened on it; 0 before.
    float mScreenScale = 0.f;
};

} // namespace iplug
