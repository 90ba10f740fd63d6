#include "IPlugVST3.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace iplug {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Bytes read from a state stream at a time.
constexpr int32 kStateReadSize = 128;

const char* const kBypassTexts[2] = {"off", "on"};

void CopyToString128(TChar* dst, const std::string& text)
{
    Steinberg::copyUtf8ToUtf16(dst, 128, text);
}

// Host-side normalized values stay within 0..1; a NaN counts as 0.
double ClampNormalized(double value)
{
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

int BypassListIndex(double normalized)
{
    // A two-entry list: the lower half is "off", the upper half "on".
    return ClampNormalized(normalized) >= 0.5 ? 1 : 0;
}

} // namespace

IPlugVST3::IPlugVST3(const InstanceInfo&, const Config& config)
    : iplug::IPluginBase(config), mProcessor(config.channelIOStr.c_str(), config.latency)
{
    mInputBuses = std::make_unique<Bus[]>(static_cast<size_t>(mProcessor.Maxima().nInBuses));
    mOutputBuses = std::make_unique<Bus[]>(static_cast<size_t>(mProcessor.Maxima().nOutBuses));
}

IPlugVST3::~IPlugVST3()
{
    if (mComponentHandler)
        mComponentHandler->release();
    if (mHostContext)
        mHostContext->release();
}

// --- FUnknown ---------------------------------------------------------------------------

tresult PLUGIN_API IPlugVST3::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;

    void* found = nullptr;
    if (iidEqual(iid, FUnknown::iid))
        found = static_cast<FUnknown*>(static_cast<IComponent*>(this));
    else if (iidEqual(iid, Steinberg::IPluginBase::iid))
        found = static_cast<Steinberg::IPluginBase*>(static_cast<IComponent*>(this));
    else if (iidEqual(iid, IComponent::iid))
        found = static_cast<IComponent*>(this);
    else if (iidEqual(iid, IAudioProcessor::iid))
        found = static_cast<IAudioProcessor*>(this);
    else if (iidEqual(iid, IProcessContextRequirements::iid))
        found = static_cast<IProcessContextRequirements*>(this);
    else if (iidEqual(iid, IEditController::iid))
        found = static_cast<IEditController*>(this);
    else if (iidEqual(iid, IUnitInfo::iid))
        found = static_cast<IUnitInfo*>(this);

    *obj = found;
    if (!found)
        return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API IPlugVST3::addRef()
{
    return mRefCount.Add();
}

uint32 PLUGIN_API IPlugVST3::release()
{
    const uint32 remaining = mRefCount.Release();
    if (remaining == 0)
        delete this;
    return remaining;
}

// --- IPluginBase ------------------------------------------------------------------------

tresult PLUGIN_API IPlugVST3::initialize(FUnknown* context)
{
    if (mInitialized)
        return kResultFalse;
    mInitialized = true;

    if (context) {
        context->addRef();
        mHostContext = context;
    }

    std::string hostName;
    if (auto* app = queryInterfaceAs<IHostApplication>(context)) {
        String128 name{};
        if (app->getName(name) == kResultOk)
            hostName = Steinberg::utf16ToUtf8(name, 128);
        app->release();
    }
    SetHost(hostName.c_str());

    const auto& configs = mProcessor.IOConfigs();
    const int inIdx = DefaultIOConfigIdx(configs, kInput);
    const int outIdx = DefaultIOConfigIdx(configs, kOutput);
    if (inIdx >= 0 && outIdx >= 0)
        CreateBuses(configs[inIdx], configs[outIdx]);

    CreateHostParameters();
    OnParamReset();
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::terminate()
{
    mHostParameters.clear();
    mNInputBuses.store(0);
    mNOutputBuses.store(0);
    if (mComponentHandler) {
        mComponentHandler->release();
        mComponentHandler = nullptr;
    }
    if (mHostContext) {
        mHostContext->release();
        mHostContext = nullptr;
    }
    mInitialized = false;
    return kResultOk;
}

// --- Buses ------------------------------------------------------------------------------

void IPlugVST3::CreateBuses(const IOConfig& inputs, const IOConfig& outputs)
{
    const auto fill = [](Bus* buses, std::atomic<int>& count, std::vector<BusDescription> descs) {
        count.store(0);
        for (size_t b = 0; b < descs.size(); ++b) {
            buses[b].active.store(descs[b].activeByDefault);
            buses[b].description = std::move(descs[b]);
        }
        count.store(static_cast<int>(descs.size()));
    };
    fill(mInputBuses.get(), mNInputBuses, MakeBusDescriptions(inputs, kInput));
    fill(mOutputBuses.get(), mNOutputBuses, MakeBusDescriptions(outputs, kOutput));
}

int IPlugVST3::NBuses(ERoute direction) const
{
    return direction == kInput ? mNInputBuses.load() : mNOutputBuses.load();
}

bool IPlugVST3::IsBusActive(ERoute direction, int busIdx) const
{
    if (busIdx < 0 || busIdx >= NBuses(direction))
        return false;
    const Bus* buses = direction == kInput ? mInputBuses.get() : mOutputBuses.get();
    return buses[busIdx].active.load(std::memory_order_relaxed);
}

tresult PLUGIN_API IPlugVST3::getControllerClassId(TUID)
{
    return kNotImplemented;
}

tresult PLUGIN_API IPlugVST3::setIoMode(IoMode)
{
    return kNotImplemented;
}

int32 PLUGIN_API IPlugVST3::getBusCount(MediaType type, BusDirection dir)
{
    if (type != kAudio || (dir != Vst::kInput && dir != Vst::kOutput))
        return 0;
    return NBuses(dir == Vst::kInput ? kInput : kOutput);
}

tresult PLUGIN_API IPlugVST3::getBusInfo(MediaType type, BusDirection dir, int32 index,
                                         BusInfo& bus)
{
    if (type != kAudio || (dir != Vst::kInput && dir != Vst::kOutput))
        return kInvalidArgument;
    const ERoute direction = dir == Vst::kInput ? kInput : kOutput;
    if (index < 0 || index >= NBuses(direction))
        return kInvalidArgument;

    const Bus& b = (direction == kInput ? mInputBuses : mOutputBuses)[index];
    bus.mediaType = kAudio;
    bus.direction = dir;
    bus.channelCount = b.description.nChannels;
    CopyToString128(bus.name, b.description.name);
    bus.busType = b.description.isMain ? kMain : kAux;
    bus.flags = b.description.activeByDefault ? BusInfo::kDefaultActive : 0u;
    return kResultTrue;
}

tresult PLUGIN_API IPlugVST3::getRoutingInfo(RoutingInfo&, RoutingInfo&)
{
    return kNotImplemented;
}

tresult PLUGIN_API IPlugVST3::activateBus(MediaType type, BusDirection dir, int32 index,
                                          TBool state)
{
    if (type != kAudio || (dir != Vst::kInput && dir != Vst::kOutput))
        return kInvalidArgument;
    const ERoute direction = dir == Vst::kInput ? kInput : kOutput;
    if (index < 0 || index >= NBuses(direction))
        return kInvalidArgument;
    (direction == kInput ? mInputBuses : mOutputBuses)[index].active.store(state != 0);
    return kResultTrue;
}

tresult PLUGIN_API IPlugVST3::setActive(TBool)
{
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                 SpeakerArrangement* outputs, int32 numOuts)
{
    const EHost host = GetHost();
    if (host == kHostArdour || host == kHostMixbus32C)
        return kResultTrue;

    if (numIns < 0 || numOuts < 0 || numIns > mProcessor.Maxima().nInBuses ||
        numOuts > mProcessor.Maxima().nOutBuses)
        return kResultFalse;
    if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
        return kResultFalse;

    std::vector<int> inChans;
    std::vector<int> outChans;
    for (int32 b = 0; b < numIns; ++b)
        inChans.push_back(ChannelsInSpeakerArrangement(inputs[b]));
    for (int32 b = 0; b < numOuts; ++b)
        outChans.push_back(ChannelsInSpeakerArrangement(outputs[b]));

    const auto& configs = mProcessor.IOConfigs();
    const int match = FindMatchingIOConfig(configs, inChans, outChans);
    if (match < 0)
        return kResultFalse;

    CreateBuses(configs[match], configs[match]);
    return kResultTrue;
}

tresult PLUGIN_API IPlugVST3::getBusArrangement(BusDirection dir, int32 index,
                                                SpeakerArrangement& arr)
{
    if (dir != Vst::kInput && dir != Vst::kOutput)
        return kResultFalse;
    const ERoute direction = dir == Vst::kInput ? kInput : kOutput;
    if (index < 0 || index >= NBuses(direction))
        return kResultFalse;
    const Bus& b = (direction == kInput ? mInputBuses : mOutputBuses)[index];
    arr = SpeakerArrangementForChannels(b.description.nChannels);
    return kResultTrue;
}

// --- Processing -------------------------------------------------------------------------

tresult PLUGIN_API IPlugVST3::canProcessSampleSize(int32 symbolicSampleSize)
{
    return (symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64) ? kResultTrue
                                                                                : kResultFalse;
}

uint32 PLUGIN_API IPlugVST3::getLatencySamples()
{
    return static_cast<uint32>(std::max(GetLatency(), 0));
}

uint32 PLUGIN_API IPlugVST3::getTailSamples()
{
    return kNoTail;
}

uint32 PLUGIN_API IPlugVST3::getProcessContextRequirements()
{
    return 0;
}

tresult PLUGIN_API IPlugVST3::setupProcessing(ProcessSetup& setup)
{
    if (setup.symbolicSampleSize != kSample32 && setup.symbolicSampleSize != kSample64)
        return kResultFalse;

    SetSampleRate(setup.sampleRate);
    SetBlockSize(setup.maxSamplesPerBlock);
    mProcessor.ResizeScratchBuffers(setup.maxSamplesPerBlock);
    OnReset();
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setProcessing(TBool state)
{
    if (!state)
        OnReset();
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::process(ProcessData& data)
{
    ApplyParameterChanges(data.inputParameterChanges);
    ConnectChannels(data);

    // A block longer than the scratch buffers is processed in pieces that fit.
    const int nFrames = std::max(data.numSamples, 0);
    const int piece = std::max(mProcessor.ScratchSize(), 1);
    if (nFrames == 0)
        ProcessFrames(data, 0, 0);
    for (int offset = 0; offset < nFrames; offset += piece)
        ProcessFrames(data, offset, std::min(piece, nFrames - offset));
    return kResultOk;
}

void IPlugVST3::ApplyParameterChanges(IParameterChanges* changes)
{
    if (!changes)
        return;

    const int32 nChanged = changes->getParameterCount();
    for (int32 i = 0; i < nChanged; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (!queue)
            continue;
        const int32 nPoints = queue->getPointCount();
        if (nPoints <= 0)
            continue;
        int32 sampleOffset = 0;
        ParamValue value = 0.0;
        if (queue->getPoint(nPoints - 1, sampleOffset, value) != kResultOk)
            continue;

        const ParamID id = queue->getParameterId();
        if (id == kBypassParamID) {
            mBypassed.store(value > 0.5, std::memory_order_relaxed);
        } else if (id < static_cast<ParamID>(NParams())) {
            const int paramIdx = static_cast<int>(id);
            GetParam(paramIdx)->SetNormalized(value);
            OnParamChange(paramIdx);
        }
    }
}

void IPlugVST3::ConnectChannels(const ProcessData& data)
{
    if (data.numInputs > 0 && data.inputs) {
        mProcessor.SetChannelConnections(kInput, 0, mProcessor.MaxNChannels(kInput), false);
        mProcessor.SetChannelConnections(
            kInput, 0,
            std::min(data.inputs[0].numChannels, mProcessor.MaxNChannelsForBus(kInput, 0)), true);

        const bool auxActive = NBuses(kInput) > 1 && IsBusActive(kInput, 1);
        if (auxActive) {
            if (data.numInputs > 1)
                mProcessor.SetChannelConnections(
                    kInput, mProcessor.BusChannelOffset(kInput, 1),
                    std::min(data.inputs[1].numChannels, mProcessor.MaxNChannelsForBus(kInput, 1)),
                    true);
        } else if (mProcessor.AuxWasActive()) {
            mProcessor.ZeroScratchBuffers();
        }
        mProcessor.SetAuxWasActive(auxActive);
    }

    mProcessor.SetChannelConnections(kOutput, 0, mProcessor.MaxNChannels(kOutput), false);
    if (data.outputs) {
        const int nBuses = std::min(static_cast<int>(data.numOutputs), NBuses(kOutput));
        for (int b = 0; b < nBuses; ++b) {
            if (IsBusActive(kOutput, b))
                mProcessor.SetChannelConnections(
                    kOutput, mProcessor.BusChannelOffset(kOutput, b),
                    std::min(data.outputs[b].numChannels,
                             mProcessor.MaxNChannelsForBus(kOutput, b)),
                    true);
        }
    }
}

void IPlugVST3::ProcessFrames(const ProcessData& data, int offset, int nFrames)
{
    const bool is64 = data.symbolicSampleSize == kSample64;
    mProcessor.PointEntriesAtScratch();

    const int nIns = data.inputs ? std::min(static_cast<int>(data.numInputs), NBuses(kInput)) : 0;
    for (int b = 0; b < nIns; ++b) {
        const AudioBusBuffers& bus = data.inputs[b];
        const int chIdx = mProcessor.BusChannelOffset(kInput, b);
        const int nChans = std::min(bus.numChannels, mProcessor.MaxNChannelsForBus(kInput, b));
        if (is64)
            mProcessor.AttachBuffers64(kInput, chIdx, nChans, bus.channelBuffers64, offset);
        else
            mProcessor.AttachInputBuffers32(chIdx, nChans, bus.channelBuffers32, offset, nFrames);
    }

    const int nOuts =
        data.outputs ? std::min(static_cast<int>(data.numOutputs), NBuses(kOutput)) : 0;
    for (int b = 0; b < nOuts; ++b) {
        const AudioBusBuffers& bus = data.outputs[b];
        const int chIdx = mProcessor.BusChannelOffset(kOutput, b);
        const int nChans = std::min(bus.numChannels, mProcessor.MaxNChannelsForBus(kOutput, b));
        if (is64)
            mProcessor.AttachBuffers64(kOutput, chIdx, nChans, bus.channelBuffers64, offset);
        else
            mProcessor.AttachOutputBuffers32(chIdx, nChans);
    }

    if (GetBypassed())
        mProcessor.PassThroughBypassed(nFrames);
    else
        ProcessBlock(mProcessor.Inputs(), mProcessor.Outputs(), nFrames);

    if (!is64) {
        for (int b = 0; b < nOuts; ++b) {
            const AudioBusBuffers& bus = data.outputs[b];
            const int chIdx = mProcessor.BusChannelOffset(kOutput, b);
            const int nChans = std::min(bus.numChannels, mProcessor.MaxNChannelsForBus(kOutput, b));
            mProcessor.CopyOutputBuffers32(chIdx, nChans, bus.channelBuffers32, offset, nFrames);
        }
    }
}

// --- State ------------------------------------------------------------------------------

tresult PLUGIN_API IPlugVST3::getState(IBStream* state)
{
    if (!state)
        return kResultFalse;

    IByteChunk chunk;
    if (!SerializeState(chunk))
        return kResultFalse;

    int32 written = 0;
    state->write(chunk.GetData(), chunk.Size(), &written);
    int32 bypassed = GetBypassed() ? 1 : 0;
    state->write(&bypassed, static_cast<int32>(sizeof(bypassed)), &written);
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setState(IBStream* state)
{
    if (!state)
        return kResultFalse;

    IByteChunk chunk;
    const bool keepReadingAfterError = GetHost() == kHostWaveLab;
    for (;;) {
        char buffer[kStateReadSize];
        int32 bytesRead = 0;
        const tresult result = state->read(buffer, kStateReadSize, &bytesRead);
        if (result != kResultOk && !keepReadingAfterError)
            break;
        bytesRead = std::clamp(bytesRead, 0, kStateReadSize);
        if (bytesRead == 0)
            break;
        chunk.PutBytes(buffer, bytesRead);
    }

    const int pos = UnserializeState(chunk, 0);
    if (pos < 0)
        return kResultFalse;

    if (state->seek(pos, IBStream::kIBSeekSet, nullptr) != kResultOk)
        return kResultFalse;
    int32 bypassed = 0;
    int32 bytesRead = 0;
    if (state->read(&bypassed, static_cast<int32>(sizeof(bypassed)), &bytesRead) != kResultOk)
        return kResultFalse;

    for (int i = 0; i < NParams(); ++i)
        SetHostParameterNormalized(static_cast<ParamID>(i), GetParam(i)->GetNormalized());
    SetHostParameterNormalized(kBypassParamID, static_cast<double>(bypassed));

    OnRestoreState();
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setComponentState(IBStream*)
{
    return kResultOk;
}

// --- Host parameters --------------------------------------------------------------------

void IPlugVST3::CreateHostParameters()
{
    mHostParameters.clear();

    if (!IsInstrument()) {
        auto bypass = std::make_unique<HostParameter>();
        bypass->info.id = kBypassParamID;
        CopyToString128(bypass->info.title, "Bypass");
        bypass->info.stepCount = 1;
        bypass->info.defaultNormalizedValue = 0.0;
        bypass->info.unitId = kRootUnitId;
        bypass->info.flags =
            ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsBypass;
        bypass->normalized.store(0.0);
        mHostParameters.push_back(std::move(bypass));
    }

    for (int i = 0; i < NParams(); ++i) {
        const IParam* param = GetParam(i);
        auto host = std::make_unique<HostParameter>();
        host->paramIdx = i;
        ParameterInfo& info = host->info;
        info.id = static_cast<ParamID>(i);
        CopyToString128(info.title, param->GetName());

        const char* text = param->GetDisplayText(param->Value());
        CopyToString128(info.units, (text && *text) ? "" : param->GetLabel());

        info.stepCount = param->Type() == IParam::kTypeDouble
                             ? 0
                             : static_cast<int32>(std::floor(param->GetMax() - param->GetMin()));
        info.defaultNormalizedValue = param->GetDefault(true);
        info.unitId = kRootUnitId;
        info.flags = param->GetCanAutomate() ? ParameterInfo::kCanAutomate : 0;
        if (param->Type() == IParam::kTypeEnum)
            info.flags |= ParameterInfo::kIsList;
        host->normalized.store(info.defaultNormalizedValue);
        mHostParameters.push_back(std::move(host));
    }
}

IPlugVST3::HostParameter* IPlugVST3::FindHostParameter(ParamID id) const
{
    for (const auto& host : mHostParameters) {
        if (host->info.id == id)
            return host.get();
    }
    return nullptr;
}

void IPlugVST3::SetHostParameterNormalized(ParamID id, double normalized)
{
    if (HostParameter* host = FindHostParameter(id))
        host->normalized.store(ClampNormalized(normalized), std::memory_order_relaxed);
}

int32 PLUGIN_API IPlugVST3::getParameterCount()
{
    return static_cast<int32>(mHostParameters.size());
}

tresult PLUGIN_API IPlugVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    if (paramIndex < 0 || paramIndex >= getParameterCount())
        return kResultFalse;
    info = mHostParameters[paramIndex]->info;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                    String128 string)
{
    if (!string)
        return kInvalidArgument;
    const HostParameter* host = FindHostParameter(id);
    if (!host)
        return kResultFalse;

    std::string text;
    if (host->paramIdx < 0)
        text = kBypassTexts[BypassListIndex(valueNormalized)];
    else
        GetParam(host->paramIdx)->GetDisplay(valueNormalized, true, text);
    CopyToString128(string, text);
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getParamValueByString(ParamID id, TChar* string,
                                                    ParamValue& valueNormalized)
{
    if (!string)
        return kInvalidArgument;
    const HostParameter* host = FindHostParameter(id);
    if (!host)
        return kResultFalse;

    const std::string text = Steinberg::utf16ToUtf8(string);
    if (host->paramIdx < 0) {
        for (int i = 0; i < 2; ++i) {
            if (text == kBypassTexts[i]) {
                valueNormalized = static_cast<double>(i);
                return kResultOk;
            }
        }
        return kResultFalse;
    }

    const IParam* param = GetParam(host->paramIdx);
    valueNormalized = param->ToNormalized(param->StringToValue(text.c_str()));
    return kResultOk;
}

ParamValue PLUGIN_API IPlugVST3::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    const HostParameter* host = FindHostParameter(id);
    if (!host)
        return valueNormalized;
    if (host->paramIdx < 0)
        return static_cast<double>(BypassListIndex(valueNormalized));
    return GetParam(host->paramIdx)->FromNormalized(valueNormalized);
}

ParamValue PLUGIN_API IPlugVST3::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    const HostParameter* host = FindHostParameter(id);
    if (!host)
        return plainValue;
    if (host->paramIdx < 0)
        return ClampNormalized(plainValue);
    return GetParam(host->paramIdx)->ToNormalized(plainValue);
}

ParamValue PLUGIN_API IPlugVST3::getParamNormalized(ParamID id)
{
    const HostParameter* host = FindHostParameter(id);
    return host ? host->normalized.load(std::memory_order_relaxed) : 0.0;
}

tresult PLUGIN_API IPlugVST3::setParamNormalized(ParamID id, ParamValue value)
{
    HostParameter* host = FindHostParameter(id);
    if (!host)
        return kResultFalse;

    const double normalized = ClampNormalized(value);
    host->normalized.store(normalized, std::memory_order_relaxed);
    if (host->paramIdx >= 0) {
        GetParam(host->paramIdx)->SetNormalized(normalized);
        SendParameterValueFromDelegate(host->paramIdx, normalized, true);
    }
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setComponentHandler(IComponentHandler* handler)
{
    if (handler == mComponentHandler)
        return kResultTrue;
    if (handler)
        handler->addRef();
    if (mComponentHandler)
        mComponentHandler->release();
    mComponentHandler = handler;
    return kResultTrue;
}

IPlugView* PLUGIN_API IPlugVST3::createView(FIDString name)
{
    if (!name || std::strcmp(name, ViewType::kEditor) != 0)
        return nullptr;
    return CreatePlugView();
}

void IPlugVST3::SendParameterValueFromUI(int paramIdx, double normalized)
{
    IParam* param = GetParam(paramIdx);
    if (!param)
        return;
    normalized = ClampNormalized(normalized);
    param->SetNormalized(normalized);
    SetHostParameterNormalized(static_cast<ParamID>(paramIdx), normalized);
    if (mComponentHandler)
        mComponentHandler->performEdit(static_cast<ParamID>(paramIdx), normalized);
    OnParamChange(paramIdx);
}

void IPlugVST3::BeginInformHostOfParamChangeFromUI(int paramIdx)
{
    if (mComponentHandler && GetParam(paramIdx))
        mComponentHandler->beginEdit(static_cast<ParamID>(paramIdx));
}

void IPlugVST3::EndInformHostOfParamChangeFromUI(int paramIdx)
{
    if (mComponentHandler && GetParam(paramIdx))
        mComponentHandler->endEdit(static_cast<ParamID>(paramIdx));
}

// --- IUnitInfo --------------------------------------------------------------------------

int32 PLUGIN_API IPlugVST3::getUnitCount()
{
    return 1;
}

tresult PLUGIN_API IPlugVST3::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    if (unitIndex != 0)
        return kResultFalse;
    info.id = kRootUnitId;
    info.parentUnitId = kNoParentUnitId;
    CopyToString128(info.name, "Root");
    info.programListId = kNoProgramListId;
    return kResultTrue;
}

int32 PLUGIN_API IPlugVST3::getProgramListCount()
{
    return 0;
}

tresult PLUGIN_API IPlugVST3::getProgramListInfo(int32, ProgramListInfo&)
{
    return kResultFalse;
}

tresult PLUGIN_API IPlugVST3::getProgramName(ProgramListID, int32, String128)
{
    return kResultFalse;
}

tresult PLUGIN_API IPlugVST3::getProgramInfo(ProgramListID, int32, CString, String128)
{
    return kResultFalse;
}

tresult PLUGIN_API IPlugVST3::hasProgramPitchNames(ProgramListID, int32)
{
    return kResultFalse;
}

tresult PLUGIN_API IPlugVST3::getProgramPitchName(ProgramListID, int32, int16, String128)
{
    return kResultFalse;
}

UnitID PLUGIN_API IPlugVST3::getSelectedUnit()
{
    return kRootUnitId;
}

tresult PLUGIN_API IPlugVST3::selectUnit(UnitID)
{
    return kResultTrue;
}

tresult PLUGIN_API IPlugVST3::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&)
{
    return kResultFalse;
}

tresult PLUGIN_API IPlugVST3::setUnitProgramData(int32, int32, IBStream*)
{
    return kResultFalse;
}

} // namespace iplug
