/*
 * Creates a plug-in instance from a loaded module and drives it through its component, processor
 * and edit controller. Creation initializes the parts, links them and passes the initial state
 * across; shutdown takes them apart in the opposite sense, guided by flags that record what was
 * reached. In between, most methods forward to one of the three interfaces and turn its records
 * into plain C++ values. The accepted processing setup is shared state: buffers, processing and
 * flushing all take their values from it.
 */
#include "vst3host/Plugin.h"

#include "vst3host/Error.h"
#include "vst3host/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

std::string text(const String128& s)
{
    return utf16ToUtf8(s, 128);
}

} // namespace

// Each step throws on failure. The half-built Plugin is then destroyed, and shutDown undoes just
// the steps whose flags or pointers are set.
std::unique_ptr<Plugin> Plugin::create(std::shared_ptr<Module> module, PluginOptions options)
{
    if (!module)
        throw Error(ErrorKind::NoFactory, "no module");
    std::unique_ptr<Plugin> p(new Plugin);
    // The module is kept for as long as the Plugin lives, because the code of its objects lies in
    // that library.
    p->module_ = module;
    p->host_ = options.host ? options.host : HostApplication::create();
    p->handler_ = options.handler ? options.handler : ComponentHandler::create();

    // An id given by the caller is accepted whatever the category of its class; without an id the
    // first audio effect is taken.
    if (options.classId) {
        bool found = false;
        for (auto& c : module->classes()) {
            if (c.cid == *options.classId) {
                p->classInfo_ = c;
                found = true;
                break;
            }
        }
        if (!found)
            throw Error(ErrorKind::NoAudioEffectClass,
                        "the factory has no class " + toHex(*options.classId));
    } else {
        p->classInfo_ = module->audioEffectClass();
    }

    IPluginFactory* factory = module->factory();
    void* obj = nullptr;
    // Success with a null object also counts as a failure, since the pointer is used right after.
    if (factory->createInstance(p->classInfo_.cid.data(), IComponent::iid, &obj) != kResultOk ||
        !obj)
        throw Error(ErrorKind::CreateFailed,
                    "cannot create an IComponent of class " + toHex(p->classInfo_.cid));
    p->component_ = Ptr<IComponent>::adopt(static_cast<IComponent*>(obj));

    auto* context = static_cast<Vst::IHostApplication*>(p->host_.get());
    if (p->component_->initialize(context) != kResultOk)
        throw Error(ErrorKind::InitializeFailed, "the component refused initialize");
    // Set only after success, so shutDown doesn't terminate a component that refused to
    // initialize.
    p->componentInitialized_ = true;

    p->processor_ = queryAs<IAudioProcessor>(p->component_.get());
    if (!p->processor_)
        throw Error(ErrorKind::MissingInterface, "the component offers no IAudioProcessor");

    // A component may be its own controller. It is then already initialized, and
    // controllerInitialized_ stays false so that it isn't terminated twice.
    p->controller_ = queryAs<IEditController>(p->component_.get());
    if (!p->controller_) {
        TUID controllerId{};
        // Otherwise the component names the class of its controller, and the same factory creates
        // it. A missing id or a failed creation falls through to the check for a null controller
        // below.
        if (p->component_->getControllerClassId(controllerId) == kResultOk) {
            obj = nullptr;
            if (factory->createInstance(controllerId, IEditController::iid, &obj) == kResultOk &&
                obj) {
                p->controller_ = Ptr<IEditController>::adopt(static_cast<IEditController*>(obj));
                if (p->controller_->initialize(context) != kResultOk) {
                    p->controller_.reset();
                    throw Error(ErrorKind::InitializeFailed,
                                "the edit controller refused initialize");
                }
                p->controllerInitialized_ = true;
                p->separateController_ = true;
            }
        }
    }
    if (!p->controller_)
        throw Error(ErrorKind::MissingInterface, "the component offers no edit controller");

    if (p->separateController_ && options.connect) {
        p->componentPoint_ = queryAs<IConnectionPoint>(p->component_.get());
        p->controllerPoint_ = queryAs<IConnectionPoint>(p->controller_.get());
        // The two are connected in both directions or not at all. If one side lacks the interface,
        // both pointers are dropped, and shutDown has nothing to disconnect.
        if (p->componentPoint_ && p->controllerPoint_) {
            p->componentPoint_->connect(p->controllerPoint_.get());
            p->controllerPoint_->connect(p->componentPoint_.get());
        } else {
            p->componentPoint_.reset();
            p->controllerPoint_.reset();
        }
    }

    // Set before the state goes across, so the controller already has its handler during
    // setComponentState.
    p->controller_->setComponentHandler(p->handler_.get());

    if (p->separateController_) {
        // The controller learns the component's initial state, as hosts do after creation.
        auto stream = MemoryStream::create();
        if (p->component_->getState(stream.get()) == kResultOk) {
            // Writing the state left the position at the end; without the rewind the controller
            // would read nothing.
            stream->rewind();
            p->controller_->setComponentState(stream.get());
        }
    }
    return p;
}

Plugin::~Plugin()
{
    shutDown();
}

// May run more than once, since each step clears its flag or pointer; the destructor calls it
// again. After it the other methods must not be called, as they use the interfaces without a null
// check.
void Plugin::shutDown()
{
    // Processing stops before the component is deactivated, the reverse of the order in which a
    // host starts them.
    if (processing_ && processor_)
        processor_->setProcessing(0);
    processing_ = false;
    if (active_ && component_)
        component_->setActive(0);
    active_ = false;
    // The parts are disconnected while both are still initialized, so neither can send a message
    // to a terminated peer.
    if (componentPoint_ && controllerPoint_) {
        componentPoint_->disconnect(controllerPoint_.get());
        controllerPoint_->disconnect(componentPoint_.get());
    }
    componentPoint_.reset();
    controllerPoint_.reset();
    // The handler is withdrawn before the controller is terminated and before the host may release
    // the handler.
    if (controller_)
        controller_->setComponentHandler(nullptr);
    // True only for a separate controller. A component that is its own controller gets its single
    // terminate call further down.
    if (controllerInitialized_)
        controller_->terminate();
    controllerInitialized_ = false;
    controller_.reset();
    processor_.reset();
    if (componentInitialized_)
        component_->terminate();
    componentInitialized_ = false;
    component_.reset();
}

int32 Plugin::busCount(MediaType type, BusDirection dir) const
{
    return component_->getBusCount(type, dir);
}

// A bus whose record cannot be read is skipped, so positions in the result match bus indexes only
// when every call succeeds.
std::vector<BusDescription> Plugin::buses(MediaType type, BusDirection dir) const
{
    std::vector<BusDescription> r;
    const int32 n = component_->getBusCount(type, dir);
    for (int32 i = 0; i < n; ++i) {
        BusInfo info{};
        if (component_->getBusInfo(type, dir, i, info) != kResultOk)
            continue;
        r.push_back({info.mediaType, info.direction, info.channelCount, text(info.name),
                     info.busType, info.flags});
    }
    return r;
}

tresult Plugin::activateBus(BusDirection dir, int32 index, bool active, MediaType type)
{
    return component_->activateBus(type, dir, index, active ? 1 : 0);
}

tresult Plugin::setBusArrangements(std::vector<SpeakerArrangement> inputs,
                                   std::vector<SpeakerArrangement> outputs)
{
    // An empty list is passed as a null pointer with count 0, because data() of an empty vector
    // has no fixed value.
    return processor_->setBusArrangements(
        inputs.empty() ? nullptr : inputs.data(), static_cast<int32>(inputs.size()),
        outputs.empty() ? nullptr : outputs.data(), static_cast<int32>(outputs.size()));
}

std::vector<SpeakerArrangement> Plugin::busArrangements(BusDirection dir) const
{
    std::vector<SpeakerArrangement> r;
    const int32 n = component_->getBusCount(kAudio, dir);
    for (int32 i = 0; i < n; ++i) {
        SpeakerArrangement arr = 0;
        // A failed query yields 0 instead of being skipped, so that entry i still belongs to bus i
        // when the list is proposed again.
        if (processor_->getBusArrangement(dir, i, arr) != kResultOk)
            arr = 0;
        r.push_back(arr);
    }
    return r;
}

// Returns the answer to the first proposal, even if the fallback is accepted. A caller that gets a
// refusal must ask busArrangements for what is in force.
tresult Plugin::negotiateArrangements(std::vector<SpeakerArrangement> inputs,
                                      std::vector<SpeakerArrangement> outputs)
{
    const tresult result = setBusArrangements(inputs, outputs);
    if (result != kResultOk) {
        // A host falls back to what the plug-in reports and proposes that.
        setBusArrangements(busArrangements(kInput), busArrangements(kOutput));
    }
    return result;
}

std::vector<ParameterDescription> Plugin::parameters() const
{
    std::vector<ParameterDescription> r;
    const int32 n = controller_->getParameterCount();
    for (int32 i = 0; i < n; ++i) {
        ParameterInfo info{};
        if (controller_->getParameterInfo(i, info) != kResultOk)
            continue;
        r.push_back({info.id, text(info.title), text(info.shortTitle), text(info.units),
                     info.stepCount, info.defaultNormalizedValue, info.unitId, info.flags});
    }
    return r;
}

// Reads the whole parameter list from the controller on each call, so a loop over many ids does
// better with one call to parameters().
std::optional<ParameterDescription> Plugin::parameter(ParamID id) const
{
    for (auto& p : parameters())
        if (p.id == id)
            return p;
    return std::nullopt;
}

std::optional<std::string> Plugin::paramString(ParamID id, double normalized) const
{
    String128 s{};
    if (controller_->getParamStringByValue(id, normalized, s) != kResultOk)
        return std::nullopt;
    return text(s);
}

// The text goes through a buffer of 128 UTF-16 units, the fixed size of a String128. An empty
// result means the controller could not interpret it.
std::optional<double> Plugin::paramValueFromString(ParamID id, std::string_view t) const
{
    String128 s{};
    Steinberg::copyUtf8ToUtf16(s, 128, t);
    ParamValue v = 0.0;
    if (controller_->getParamValueByString(id, s, v) != kResultOk)
        return std::nullopt;
    return v;
}

double Plugin::normalizedToPlain(ParamID id, double normalized) const
{
    return controller_->normalizedParamToPlain(id, normalized);
}

double Plugin::plainToNormalized(ParamID id, double plain) const
{
    return controller_->plainParamToNormalized(id, plain);
}

double Plugin::paramNormalized(ParamID id) const
{
    return controller_->getParamNormalized(id);
}

// Changes the controller's value alone. The processor learns of a new value through the parameter
// changes given to process or flush.
tresult Plugin::setParamNormalized(ParamID id, double normalized)
{
    return controller_->setParamNormalized(id, normalized);
}

std::vector<UnitDescription> Plugin::units() const
{
    std::vector<UnitDescription> r;
    auto unitInfo = queryAs<IUnitInfo>(controller_.get());
    // Units are optional: a controller without IUnitInfo gives an empty list, not an error.
    if (!unitInfo)
        return r;
    const int32 n = unitInfo->getUnitCount();
    for (int32 i = 0; i < n; ++i) {
        UnitInfo info{};
        if (unitInfo->getUnitInfo(i, info) == kResultOk)
            r.push_back({info.id, info.parentUnitId, text(info.name), info.programListId});
    }
    return r;
}

bool Plugin::canProcess(SampleSize size) const
{
    return processor_->canProcessSampleSize(static_cast<int32>(size)) == kResultTrue;
}

uint32 Plugin::latency() const
{
    return processor_->getLatencySamples();
}

uint32 Plugin::tail() const
{
    return processor_->getTailSamples();
}

tresult Plugin::setupProcessing(double sampleRate, int32 maxBlock, SampleSize size,
                                int32 processMode)
{
    ProcessSetup setup{processMode, static_cast<int32>(size), maxBlock, sampleRate};
    const tresult r = processor_->setupProcessing(setup);
    // A refused setup leaves the former one in place, so setup_ holds the last values the
    // processor accepted.
    if (r == kResultOk)
        setup_ = setup;
    return r;
}

tresult Plugin::setActive(bool active)
{
    const tresult r = component_->setActive(active ? 1 : 0);
    // The flag follows only successful calls, and shutDown uses it to decide whether to
    // deactivate.
    if (r == kResultOk)
        active_ = active;
    return r;
}

tresult Plugin::setProcessing(bool processing)
{
    const tresult r = processor_->setProcessing(processing ? 1 : 0);
    // Some plug-ins answer kNotImplemented; the host goes on as if it had worked.
    if (r == kResultOk || r == kNotImplemented)
        processing_ = processing;
    return r;
}

// Sizes the buffers from the buses as they are now; after a change of arrangement new ones must be
// made. A maxFrames of 0 or less takes the block size of the accepted setup, so setupProcessing
// should come first in that case.
std::unique_ptr<ProcessBuffers> Plugin::makeBuffers(int32 maxFrames) const
{
    std::vector<int32> in;
    std::vector<int32> out;
    for (auto& b : buses(kAudio, kInput))
        in.push_back(b.channelCount);
    for (auto& b : buses(kAudio, kOutput))
        out.push_back(b.channelCount);
    return std::make_unique<ProcessBuffers>(sampleSize(), in, out,
                                            maxFrames > 0 ? maxFrames : setup_.maxSamplesPerBlock);
}

tresult Plugin::process(ProcessBuffers& buffers, int32 numFrames, IParameterChanges* changes,
                        IParameterChanges* outputChanges)
{
    // prepare throws when numFrames is negative or exceeds the buffers' capacity, and the
    // processor is then not called.
    return process(buffers.prepare(numFrames, changes, outputChanges, setup_.processMode));
}

tresult Plugin::process(ProcessData& data)
{
    return processor_->process(data);
}

tresult Plugin::flush(IParameterChanges* changes)
{
    // Zero samples and no buses: the processor takes in the parameter changes without making
    // sound. Changes it would report are not collected, since the output pointer stays null.
    ProcessData data{};
    data.processMode = setup_.processMode;
    data.symbolicSampleSize = setup_.symbolicSampleSize;
    data.inputParameterChanges = changes;
    return processor_->process(data);
}

tresult Plugin::getState(IBStream* stream) const
{
    return component_->getState(stream);
}

// Returns whatever was written even when the call fails, so only the result code tells whether the
// bytes are complete.
std::vector<std::uint8_t> Plugin::getState(tresult* result) const
{
    auto stream = MemoryStream::create();
    const tresult r = component_->getState(stream.get());
    if (result)
        *result = r;
    return stream->bytes();
}

// Reaches the component alone; the overload that takes bytes also informs a separate controller.
tresult Plugin::setState(IBStream* stream)
{
    return component_->setState(stream);
}

tresult Plugin::setState(const std::vector<std::uint8_t>& bytes)
{
    auto stream = MemoryStream::create(bytes);
    const tresult r = component_->setState(stream.get());
    // The controller must follow the component, or it would show old values. It gets a stream of
    // its own because reading has moved the first one's position. A component that is its own
    // controller already has the state.
    if (separateController_ && r == kResultOk) {
        auto copy = MemoryStream::create(bytes);
        controller_->setComponentState(copy.get());
    }
    return r;
}

// This is the controller's own state, distinct from the component state that getState returns.
std::vector<std::uint8_t> Plugin::getControllerState(tresult* result) const
{
    auto stream = MemoryStream::create();
    const tresult r = controller_->getState(stream.get());
    if (result)
        *result = r;
    return stream->bytes();
}

tresult Plugin::setControllerState(const std::vector<std::uint8_t>& bytes)
{
    auto stream = MemoryStream::create(bytes);
    return controller_->setState(stream.get());
}

} // namespace vst3host
