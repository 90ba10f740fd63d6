// IPlugVST3: the object's interfaces, initialisation and termination, and the buses.

#include "IPlugGuard.h"
#include "IPlugVST3.h"

#include <algorithm>

namespace iplug {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The framework's direction of a VST 3 bus direction; false for anything else.
bool ToRoute(BusDirection dir, ERoute& direction)
{
    // Unqualified kInput here is iplug's ERoute value, because names from the using-directives are
    // hidden by the enclosing namespace's own; the VST 3 constants therefore need the Vst::
    // prefix. On false, direction stays unwritten, so callers must not read it.
    if (dir != Vst::kInput && dir != Vst::kOutput)
        return false;
    direction = dir == Vst::kInput ? kInput : kOutput;
    return true;
}

} // namespace

// initialize() creates the buses; until then the view size is already that of the configuration
// record.
IPlugVST3::IPlugVST3(const InstanceInfo&, const Config& config)
    : iplug::IPluginBase(config), mProcessor(config.channelIOStr.c_str(), config.latency),
      mViewWidth(config.plugWidth), mViewHeight(config.plugHeight)
{}

IPlugVST3::~IPlugVST3()
{
    // Covers a host that drops the object without calling terminate(), which nulls both pointers
    // so neither reference is released twice.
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
    // Several bases each contain an FUnknown, so the cast has to name one path. Going through
    // IComponent every time gives a caller the same FUnknown pointer on each query, which COM
    // identity comparisons rely on. The two Quillhaven interfaces further down are offered only
    // while HasEditor() is true.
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
    else if (iidEqual(iid, Quillhaven::IEditorPicture::iid) && HasEditor())
        found = static_cast<Quillhaven::IEditorPicture*>(this);
    else if (iidEqual(iid, Quillhaven::IEditorValues::iid) && HasEditor())
        found = static_cast<Quillhaven::IEditorValues*>(this);

    *obj = found;
    // The caller's pointer has already been set to null at this point, as COM expects of a failed
    // query.
    if (!found)
        return kNoInterface;
    // This reference belongs to the caller, who gives it back through release().
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API IPlugVST3::addRef()
{
    return mRefCount.Add();
}

uint32 PLUGIN_API IPlugVST3::release()
{
    // The count is kept in a local because mRefCount is gone once the object deletes itself.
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

    // An exception becomes a result code here, so the rollback below runs for it too.
    const tresult result = CatchAll([&] {
        std::string hostName;
        if (auto* app = queryInterfaceAs<IHostApplication>(context)) {
            String128 name{};
            if (app->getName(name) == kResultOk)
                hostName = Steinberg::utf16ToUtf8(name, 128);
            app->release();
        }
        SetHost(hostName.c_str());

        const auto& configs = mProcessor.IOConfigs();
        // The two directions are chosen independently and may come from different configurations:
        // with "2.2-2 1-2.2", inputs take index 0 and outputs index 1, giving two stereo buses
        // each way.
        const int inIdx = DefaultIOConfigIdx(configs, kInput);
        const int outIdx = DefaultIOConfigIdx(configs, kOutput);
        if (inIdx >= 0 && outIdx >= 0)
            mProcessor.CreateBuses(configs[inIdx], configs[outIdx]);

        CreateHostParameters();
        OnParamReset();
        return kResultOk;
    });
    // The context has not been retained yet, so only parameters and buses need undoing.
    // mInitialized is still false, which lets the host try again.
    if (result != kResultOk) {
        mHostParameters.clear();
        mProcessor.RemoveBuses();
        return result;
    }

    if (context) {
        // The pointer outlives this call, so it needs its own reference, dropped in terminate() or
        // the destructor.
        context->addRef();
        mHostContext = context;
    }
    mInitialized = true;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::terminate()
{
    // Repeating this call is harmless, and clearing mInitialized at the end allows a new
    // initialize().
    mHostParameters.clear();
    mProcessor.RemoveBuses();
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

tresult PLUGIN_API IPlugVST3::getControllerClassId(TUID)
{
    // This same object answers for IEditController in queryInterface, so there is no separate
    // controller class to name.
    return kNotImplemented;
}

tresult PLUGIN_API IPlugVST3::setIoMode(IoMode)
{
    return kNotImplemented;
}

int32 PLUGIN_API IPlugVST3::getBusCount(MediaType type, BusDirection dir)
{
    ERoute direction;
    // Event buses count as zero. The media type is tested first, but direction is read only after
    // ToRoute has succeeded.
    if (type != kAudio || !ToRoute(dir, direction))
        return 0;
    return NBuses(direction);
}

tresult PLUGIN_API IPlugVST3::getBusInfo(MediaType type, BusDirection dir, int32 index,
                                         BusInfo& bus)
{
    ERoute direction;
    if (type != kAudio || !ToRoute(dir, direction))
        return kInvalidArgument;
    const BusDescription* description = mProcessor.GetBus(direction, index);
    if (!description)
        return kInvalidArgument;

    bus.mediaType = kAudio;
    bus.direction = dir;
    bus.channelCount = description->nChannels;
    Steinberg::copyUtf8ToUtf16(bus.name, 128, description->name);
    bus.busType = description->isMain ? kMain : kAux;
    bus.flags = description->activeByDefault ? BusInfo::kDefaultActive : 0u;
    return kResultTrue;
}

tresult PLUGIN_API IPlugVST3::getRoutingInfo(RoutingInfo&, RoutingInfo&)
{
    return kNotImplemented;
}

tresult PLUGIN_API IPlugVST3::activateBus(MediaType type, BusDirection dir, int32 index,
                                          TBool state)
{
    ERoute direction;
    if (type != kAudio || !ToRoute(dir, direction))
        return kInvalidArgument;
    return mProcessor.SetBusActive(direction, index, state != 0) ? kResultTrue : kInvalidArgument;
}

tresult PLUGIN_API IPlugVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                 SpeakerArrangement* outputs, int32 numOuts)
{
    const EHost host = GetHost();
    // These hosts are told yes without their request being read; the current buses stay, and
    // getBusArrangement goes on reporting them.
    if (host == kHostArdour || host == kHostMixbus32C)
        return kResultTrue;

    // Checked before the loops, so a negative or oversized count never leads to reading the
    // arrays.
    if (numIns < 0 || numOuts < 0 || numIns > mProcessor.Maxima().nInBuses ||
        numOuts > mProcessor.Maxima().nOutBuses)
        return kResultFalse;
    // A null array is acceptable only with a count of zero.
    if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
        return kResultFalse;

    return CatchAll([&] {
        std::vector<int> inChans;
        std::vector<int> outChans;
        for (int32 b = 0; b < numIns; ++b)
            inChans.push_back(ChannelsInSpeakerArrangement(inputs[b]));
        for (int32 b = 0; b < numOuts; ++b)
            outChans.push_back(ChannelsInSpeakerArrangement(outputs[b]));

        const auto& configs = mProcessor.IOConfigs();
        // Only channel counts per bus are compared. One stereo bus each way gives {2} and {2},
        // which fits "2-2" but not "2.2-2", as the number of buses must agree too. Without a match
        // the existing buses remain.
        const int match = FindMatchingIOConfig(configs, inChans, outChans);
        if (match < 0)
            return kResultFalse;

        // Unlike in initialize(), both directions come from one configuration. Rebuilding puts
        // every bus back to its default activity, discarding earlier activateBus calls.
        mProcessor.CreateBuses(configs[match], configs[match]);
        return kResultTrue;
    });
}

tresult PLUGIN_API IPlugVST3::getBusArrangement(BusDirection dir, int32 index,
                                                SpeakerArrangement& arr)
{
    ERoute direction;
    if (!ToRoute(dir, direction))
        return kResultFalse;
    const BusDescription* description = mProcessor.GetBus(direction, index);
    if (!description)
        return kResultFalse;
    // The answer is derived from the channel count alone; the arrangement word the host once
    // passed is not stored.
    arr = SpeakerArrangementForChannels(description->nChannels);
    return kResultTrue;
}

} // namespace iplug
