// A small VST 3 module for testing the host library: a stereo gain effect whose edit
// controller is a separate class, in the manner of the SDK's samples. Variants leave out
// pieces of the module, or add a minimal X11 editor view (see the FAKE_* definitions in
// CMakeLists.txt).
#include "vst3/vst3.h"

#ifdef FAKE_EDITOR
#include "FakeEditorHooks.h"

#include <X11/Xlib.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Implements a gain plug-in that a host can load, run and inspect, with counters and switches the
// tests read back. The host fetches the factory, which creates the component and the controller by
// class ID. The component owns the gain that scales audio, while the controller keeps its own
// copy, brought in line through setComponentState(). connect() must follow initialize() for the
// component's greeting to reach the controller, since the host object that creates messages is
// obtained there. With the editor built in, the controller also creates views, which report what
// happens to them in one shared global record.
constexpr InterfaceId kComponentId = makeTuid(0x11111111, 0x22222222, 0x33333333, 0x44444444);
constexpr InterfaceId kControllerId = makeTuid(0x55555555, 0x66666666, 0x77777777, 0x88888888);
constexpr ParamID kGainId = 0;
constexpr ParamID kLinkId = 1; // read-only: 1 once a message from the component has arrived

// Successful entries minus exits, so a host that pairs its calls brings it back to 0.
int gEntries = 0;
// Borrowed pointer to an int owned by the test. It has to stay valid until ModuleExit() has run or
// another pointer replaces it.
int* gExitCounter = nullptr;

// Shared reference counting for the heap objects here. The count starts at 1, so whoever calls new
// already owns a reference and must hand it on or release it.
template <class Self>
struct RefCount {
    std::atomic<uint32> refs{1};
    uint32 add() { return ++refs; }
    uint32 drop(Self* self)
    {
        // The new count is kept in a local because the counter lives inside the object being
        // deleted; reading refs after the delete would touch freed memory.
        const uint32 n = --refs;
        if (n == 0)
            delete self;
        return n;
    }
};

// Replaces a held reference: takes one on the new object and gives back the old one's.
template <class T>
void hold(T*& slot, T* object)
{
    // Taking the new reference before dropping the old one matters when both are the same object:
    // a count of 1 goes to 2 and back to 1 instead of reaching 0 and deleting it. Either side may
    // be null, so passing null just clears the slot.
    if (object)
        object->addRef();
    if (slot)
        slot->release();
    slot = object;
}

// One step of a queryInterface() chain: it stores the pointer only on a match and takes no
// reference, which the caller does once for the whole chain. The pointer must already be cast to
// the interface asked for, because with several base classes each has its own address and void*
// can't be adjusted later.
bool answer(const TUID iid, void** obj, const InterfaceId& id, void* as)
{
    if (!iidEqual(iid, id))
        return false;
    *obj = as;
    return true;
}

// The processing half. Apart from the host application reference, it holds nothing it must give
// back: the peer pointer is borrowed and is cleared by disconnect().
class Component final : public IComponent, public IAudioProcessor, public IConnectionPoint {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        *obj = nullptr;
        // FUnknown is reachable through all three bases, so one path is fixed, via IComponent.
        // That gives the same pointer for every FUnknown query, which is how COM-style callers
        // compare object identity.
        if (answer(iid, obj, FUnknown::iid, static_cast<IComponent*>(this)) ||
            answer(iid, obj, IPluginBase::iid, static_cast<IComponent*>(this)) ||
            answer(iid, obj, IComponent::iid, static_cast<IComponent*>(this)) ||
            answer(iid, obj, IAudioProcessor::iid, static_cast<IAudioProcessor*>(this)) ||
            answer(iid, obj, IConnectionPoint::iid, static_cast<IConnectionPoint*>(this))) {
            addRef();
            return kResultOk;
        }
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return rc.add(); }
    uint32 PLUGIN_API release() override { return rc.drop(this); }

    tresult PLUGIN_API initialize(FUnknown* context) override
    {
        // The queried reference is kept and given back in terminate(). A context without
        // IHostApplication is accepted too; host then stays null and connect() sends no greeting.
        if (auto* app = queryInterfaceAs<IHostApplication>(context)) {
            host = app;
            String128 name{};
            app->getName(name);
        }
        return kResultOk;
    }
    tresult PLUGIN_API terminate() override
    {
        if (host)
            host->release();
        // Clearing the pointer makes a repeated terminate() harmless and stops a later connect()
        // from using a released host.
        host = nullptr;
        return kResultOk;
    }
    tresult PLUGIN_API getControllerClassId(TUID classId) override
    {
        copyTuid(classId, kControllerId);
        return kResultOk;
    }
    tresult PLUGIN_API setIoMode(IoMode) override { return kNotImplemented; }
    int32 PLUGIN_API getBusCount(MediaType type, BusDirection) override
    {
        // The direction is ignored: there is one audio input and one audio output, and no event
        // buses.
        return type == kAudio ? 1 : 0;
    }
    tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index,
                                  BusInfo& bus) override
    {
        if (type != kAudio || index != 0)
            return kInvalidArgument;
        bus = BusInfo{};
        bus.mediaType = kAudio;
        bus.direction = dir;
        // The channel count follows the negotiated arrangement, so it reads 2 at first and 1 after
        // mono has been accepted.
        bus.channelCount = SpeakerArr::getChannelCount(arrangement[dir]);
        Steinberg::copyAsciiToUtf16(bus.name, 128, dir == kInput ? "In" : "Out");
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }
    tresult PLUGIN_API getRoutingInfo(RoutingInfo&, RoutingInfo&) override
    {
        return kNotImplemented;
    }
    tresult PLUGIN_API activateBus(MediaType type, BusDirection, int32 index, TBool) override
    {
        return type == kAudio && index == 0 ? kResultOk : kInvalidArgument;
    }
    tresult PLUGIN_API setActive(TBool) override { return kResultOk; }
    tresult PLUGIN_API setState(IBStream* state) override
    {
        // The whole state is one double in the machine's own byte order. It is read into a local
        // first, so a short or failed read leaves the current gain untouched.
        // Controller::setComponentState() reads the same 8 bytes, so the two and getState() must
        // change together.
        double g = 0.0;
        int32 n = 0;
        if (!state || state->read(&g, 8, &n) != kResultOk || n != 8)
            return kResultFalse;
        gain = g;
        return kResultOk;
    }
    tresult PLUGIN_API getState(IBStream* state) override
    {
        double g = gain;
        int32 n = 0;
        return state && state->write(&g, 8, &n) == kResultOk && n == 8 ? kResultOk : kResultFalse;
    }

    tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                          SpeakerArrangement* outputs, int32 numOuts) override
    {
        // Input and output must match, and only mono or stereo is taken. Stereo in with mono out
        // is refused, for instance, and a refusal leaves the earlier arrangement in place.
        if (numIns != 1 || numOuts != 1 || inputs[0] != outputs[0])
            return kResultFalse;
        if (inputs[0] != SpeakerArr::kMono && inputs[0] != SpeakerArr::kStereo)
            return kResultFalse;
        arrangement[0] = arrangement[1] = inputs[0];
        return kResultOk;
    }
    tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index,
                                         SpeakerArrangement& arr) override
    {
        if (index != 0 || (dir != kInput && dir != kOutput))
            return kInvalidArgument;
        arr = arrangement[dir];
        return kResultOk;
    }
    tresult PLUGIN_API canProcessSampleSize(int32 size) override
    {
        return size == kSample32 || size == kSample64 ? kResultTrue : kResultFalse;
    }
    // A constant report. process() writes each output sample from the input sample at the same
    // index, so no delay stands behind the number.
    uint32 PLUGIN_API getLatencySamples() override { return 3; }
    tresult PLUGIN_API setupProcessing(ProcessSetup& setup) override
    {
        // Only the sample size is checked; the rate and the maximum block size have no effect on a
        // plain gain.
        return canProcessSampleSize(setup.symbolicSampleSize) == kResultTrue ? kResultOk
                                                                             : kResultFalse;
    }
    tresult PLUGIN_API setProcessing(TBool) override { return kResultOk; }
    tresult PLUGIN_API process(ProcessData& data) override
    {
        // Parameter changes are applied before the buffers are looked at, so a call that carries
        // no buses or samples still updates the gain.
        if (auto* changes = data.inputParameterChanges) {
            for (int32 i = 0; i < changes->getParameterCount(); ++i) {
                auto* q = changes->getParameterData(i);
                int32 offset = 0;
                ParamValue v = 0.0;
                // Only the last point of a queue counts and its offset is ignored. With points 0.2
                // at sample 0 and 0.8 at sample 100, the whole block is scaled by 0.8. If several
                // queues carry the gain ID, the last one wins.
                if (q && q->getParameterId() == kGainId &&
                    q->getPoint(q->getPointCount() - 1, offset, v) == kResultOk)
                    gain = v;
            }
        }
        if (data.numInputs < 1 || data.numOutputs < 1 || !data.inputs || !data.outputs)
            return kResultOk;
        // The smaller channel count bounds the loop, so neither side's channel array is indexed
        // past its end. Output channels beyond it are not written.
        const int32 channels = std::min(data.inputs[0].numChannels, data.outputs[0].numChannels);
        for (int32 c = 0; c < channels; ++c) {
            for (int32 i = 0; i < data.numSamples; ++i) {
                // The 32-bit and 64-bit buffer pointers share storage in the bus structure, so the
                // sample size of this call decides which one may be read. In the 32-bit case the
                // product is computed in double and then rounded to float.
                if (data.symbolicSampleSize == kSample32)
                    data.outputs[0].channelBuffers32[c][i] =
                        static_cast<float>(data.inputs[0].channelBuffers32[c][i] * gain);
                else
                    data.outputs[0].channelBuffers64[c][i] =
                        data.inputs[0].channelBuffers64[c][i] * gain;
            }
        }
        return kResultOk;
    }
    uint32 PLUGIN_API getTailSamples() override { return kNoTail; }

    tresult PLUGIN_API connect(IConnectionPoint* other) override
    {
        // One peer at a time: a second connect() fails until disconnect() has been called with the
        // current peer.
        if (!other || peer)
            return kResultFalse;
        peer = other;
        // Greet the controller through a message that the host creates.
        void* obj = nullptr;
        TUID id;
        copyTuid(id, IMessage::iid);
        // The message is created, delivered and released within this call, so the receiver has to
        // read what it needs inside notify(). If the host can't create one, the connection still
        // succeeds and the controller's link parameter stays at 0.
        if (host && host->createInstance(id, id, &obj) == kResultOk) {
            auto* msg = static_cast<IMessage*>(obj);
            msg->setMessageID("hello");
            msg->getAttributes()->setFloat("gain", gain);
            peer->notify(msg);
            msg->release();
        }
        return kResultOk;
    }
    tresult PLUGIN_API disconnect(IConnectionPoint* other) override
    {
        if (other != peer)
            return kResultFalse;
        peer = nullptr;
        return kResultOk;
    }
    tresult PLUGIN_API notify(IMessage*) override { return kResultOk; }

private:
    RefCount<Component> rc;
    IHostApplication* host = nullptr;
    IConnectionPoint* peer = nullptr;
    SpeakerArrangement arrangement[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    double gain = 0.5;
};

// The editing half. Its gain is a separate copy of the component's, with the same starting value
// of 0.5, and notify() uses the greeting to check that the two agree.
class Controller final : public IEditController, public IConnectionPoint {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        *obj = nullptr;
        if (answer(iid, obj, FUnknown::iid, static_cast<IEditController*>(this)) ||
            answer(iid, obj, IPluginBase::iid, static_cast<IEditController*>(this)) ||
            answer(iid, obj, IEditController::iid, static_cast<IEditController*>(this)) ||
            answer(iid, obj, IConnectionPoint::iid, static_cast<IConnectionPoint*>(this))) {
            addRef();
            return kResultOk;
        }
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return rc.add(); }
    uint32 PLUGIN_API release() override { return rc.drop(this); }

    tresult PLUGIN_API initialize(FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override
    {
        // The handler is given back here rather than in a destructor, so the host must call
        // terminate() for this reference to be released.
        if (handler)
            handler->release();
        handler = nullptr;
        return kResultOk;
    }
    tresult PLUGIN_API setComponentState(IBStream* state) override
    {
        double g = 0.0;
        int32 n = 0;
        if (!state || state->read(&g, 8, &n) != kResultOk || n != 8)
            return kResultFalse;
        gain = g;
        return kResultOk;
    }
    tresult PLUGIN_API setState(IBStream*) override { return kResultOk; }
    tresult PLUGIN_API getState(IBStream*) override { return kResultOk; }
    int32 PLUGIN_API getParameterCount() override { return 2; }
    tresult PLUGIN_API getParameterInfo(int32 index, ParameterInfo& info) override
    {
        // Index and ID happen to coincide: 0 is the gain, 1 the read-only link flag.
        if (index < 0 || index > 1)
            return kInvalidArgument;
        info = ParameterInfo{};
        info.id = index == 0 ? kGainId : kLinkId;
        // The title holds a character outside ASCII, so it needs the UTF-8 conversion; the units
        // are plain ASCII.
        Steinberg::copyUtf8ToUtf16(info.title, 128, index == 0 ? "Gain \xC2\xB5" : "Link");
        Steinberg::copyAsciiToUtf16(info.units, 128, index == 0 ? "%" : "");
        // A step count of 0 means continuous and 1 means an on/off switch, so the link flag shows
        // as two states.
        info.stepCount = index == 0 ? 0 : 1;
        info.defaultNormalizedValue = index == 0 ? 0.5 : 0.0;
        info.flags = index == 0 ? ParameterInfo::kCanAutomate : ParameterInfo::kIsReadOnly;
        return kResultOk;
    }
    tresult PLUGIN_API getParamStringByValue(ParamID id, ParamValue v, String128 out) override
    {
        if (id != kGainId)
            return kResultFalse;
        char buf[32];
        // The text is the plain percentage without its unit: a normalized 0.5 gives "50.0".
        std::snprintf(buf, sizeof buf, "%.1f", v * 100.0);
        Steinberg::copyAsciiToUtf16(out, 128, buf);
        return kResultOk;
    }
    tresult PLUGIN_API getParamValueByString(ParamID id, TChar* s, ParamValue& v) override
    {
        if (id != kGainId)
            return kResultFalse;
        const auto utf8 = utf16ToUtf8(s, 128);
        char* end = nullptr;
        const double d = std::strtod(utf8.c_str(), &end);
        // strtod() leaves end at the start when it finds no number, which is how "abc" is refused.
        // Trailing text is ignored, so "50%" parses as 50 and gives 0.5.
        if (end == utf8.c_str())
            return kResultFalse;
        v = d / 100.0;
        return kResultOk;
    }
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID id, ParamValue v) override
    {
        return id == kGainId ? v * 100.0 : v;
    }
    ParamValue PLUGIN_API plainParamToNormalized(ParamID id, ParamValue v) override
    {
        return id == kGainId ? v / 100.0 : v;
    }
    ParamValue PLUGIN_API getParamNormalized(ParamID id) override
    {
        if (id == kGainId)
            return gain;
        // The link reads 1.0 once the greeting was accepted. Any unknown ID reads 0.0, as the
        // interface has no way to report an error here.
        return id == kLinkId && greeted ? 1.0 : 0.0;
    }
    tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue v) override
    {
        if (id != kGainId)
            return kResultFalse;
        gain = v;
        if (handler) {
            handler->beginEdit(id);
            handler->performEdit(id, v);
            handler->endEdit(id);
        }
        return kResultOk;
    }
    tresult PLUGIN_API setComponentHandler(IComponentHandler* h) override
    {
        hold(handler, h);
        return kResultOk;
    }
    IPlugView* PLUGIN_API createView(FIDString name) override;

    tresult PLUGIN_API connect(IConnectionPoint* other) override
    {
        // The other side isn't stored, so there is nothing to undo in disconnect(); messages run
        // only from component to controller.
        return other ? kResultOk : kInvalidArgument;
    }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(IMessage* message) override
    {
        double g = 0.0;
        // The greeting counts only if its gain equals the local copy exactly. Exact comparison
        // works because the value is passed on without arithmetic. If the component holds 0.8
        // while this side still has 0.5, greeted stays false, so a host must hand over the
        // component state before connecting. Once set, the flag is never cleared.
        if (message && message->getMessageID() &&
            std::strcmp(message->getMessageID(), "hello") == 0 &&
            message->getAttributes()->getFloat("gain", g) == kResultOk && g == gain)
            greeted = true;
        return kResultOk;
    }

    // Returns a borrowed pointer, null before a handler is set and after terminate(); the caller
    // must not release it.
    IComponentHandler* componentHandler() const { return handler; }

private:
    RefCount<Controller> rc;
    IComponentHandler* handler = nullptr;
    double gain = 0.5;
    bool greeted = false;
};

#ifdef FAKE_EDITOR

// One record for every view in the module. Nothing here resets it, so counts run on from one view
// to the next. The fields are plain and unsynchronised, so the run loop and the tests must not
// touch them from different threads at once.
FakeEditorState gEditor;

class FakeView;

// The one object the view hands to the run loop, for its descriptor and its timer. It
// forwards to the view while the view is open.
class LoopHandler final : public Linux::IEventHandler, public Linux::ITimerHandler {
public:
    // The view owns the initial reference. The alive count falls only when the last holder lets
    // go, so a reference left behind elsewhere shows up as a count above 0.
    explicit LoopHandler(FakeView* v) : view(v) { ++gEditor.handlersAlive; }
    ~LoopHandler() { --gEditor.handlersAlive; }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        *obj = nullptr;
        if (answer(iid, obj, FUnknown::iid, static_cast<Linux::IEventHandler*>(this)) ||
            answer(iid, obj, Linux::IEventHandler::iid, static_cast<Linux::IEventHandler*>(this)) ||
            answer(iid, obj, Linux::ITimerHandler::iid, static_cast<Linux::ITimerHandler*>(this))) {
            addRef();
            return kResultOk;
        }
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return rc.add(); }
    uint32 PLUGIN_API release() override { return rc.drop(this); }
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override;
    void PLUGIN_API onTimer() override;

    // Not an owning pointer. FakeView::close() sets it to null, after which late callbacks do
    // nothing even if someone still holds this object.
    FakeView* view;

private:
    RefCount<LoopHandler> rc;
};

// A minimal editor: an X11 child window in the host's parent, painted one colour on every
// Expose, with its connection and a timer on the host's run loop. It asks the frame for
// one resize on opening, records the pointer events it receives, and asks the host for a
// context menu on a right click.
class FakeView final : public IPlugView, public IPlugViewContentScaleSupport {
public:
    explicit FakeView(Controller* c) : controller(c)
    {
        // The view keeps its controller alive, because a right click asks it for the component
        // handler. The settings are copied now, so changing them later affects only views created
        // afterwards.
        controller->addRef();
        ++gEditor.viewsCreated;
        ++gEditor.viewsAlive;
        size = {0, 0, gEditor.initialWidth, gEditor.initialHeight};
        scaleSupport = gEditor.offerContentScale;
    }
    ~FakeView()
    {
        // Covers a view released without removed(): the loop registrations and X resources go
        // first, while the objects they refer to still exist. removedCalls isn't raised on this
        // path.
        close();
        if (frame)
            frame->release();
        controller->release();
        --gEditor.viewsAlive;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        *obj = nullptr;
        // The scale interface is offered only if the setting was on when this view was created, so
        // hosts can meet both kinds of view.
        if (answer(iid, obj, FUnknown::iid, static_cast<IPlugView*>(this)) ||
            answer(iid, obj, IPlugView::iid, static_cast<IPlugView*>(this)) ||
            (scaleSupport && answer(iid, obj, IPlugViewContentScaleSupport::iid,
                                    static_cast<IPlugViewContentScaleSupport*>(this)))) {
            addRef();
            return kResultOk;
        }
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return rc.add(); }
    uint32 PLUGIN_API release() override { return rc.drop(this); }

    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override
    {
        return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue
                                                                             : kResultFalse;
    }
    tresult PLUGIN_API attached(void* parent, FIDString type) override
    {
        ++gEditor.attachedCalls;
        // A frame must have been set beforehand, since the run loop is obtained from it. A view
        // that is already open is refused and keeps its existing window.
        if (display || !parent || isPlatformTypeSupported(type) != kResultTrue || !frame) {
            ++gEditor.attachedRefused;
            return kResultFalse;
        }
        loop = queryInterfaceAs<Linux::IRunLoop>(frame);
        if (loop)
            display = XOpenDisplay(nullptr);
        // Both a frame without a run loop and a failed X connection end here, because display
        // stays null in either case. close() then gives back the loop reference if one was
        // obtained.
        if (!display) {
            close();
            ++gEditor.attachedRefused;
            return kResultFalse;
        }
        ++gEditor.openDisplays;
        // The parent argument is an X window ID carried in a pointer, not an address to follow.
        window = XCreateSimpleWindow(display, reinterpret_cast<Window>(parent), 0, 0,
                                     static_cast<unsigned>(size.getWidth()),
                                     static_cast<unsigned>(size.getHeight()), 0, 0, 0);
        ++gEditor.openWindows;
        gEditor.window = window;
        XSelectInput(display, window,
                     ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
        const Atom info = XInternAtom(display, "_XEMBED_INFO", False);
        // Xlib expects property data of format 32 as an array of long, even where long has 64
        // bits; an array of 32-bit integers would be misread there.
        const long embedInfo[2] = {0, 1}; // version 0, mapped
        XChangeProperty(display, window, info, info, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(embedInfo), 2);
        gc = XCreateGC(display, window, 0, nullptr);
        XMapWindow(display, window);
        // Waits until the server has handled the requests above, so the window exists and is
        // mapped before the host is called. Events that arrive meanwhile sit in Xlib's queue,
        // where the descriptor no longer signals them.
        XSync(display, False);

        handler = new LoopHandler(this);
        // The same object serves as event handler and timer handler, so close() has to unregister
        // it twice.
        loop->registerEventHandler(handler, ConnectionNumber(display));
        loop->registerTimer(handler, gEditor.timerMs);

        ViewRect wanted{0, 0, gEditor.requestWidth, gEditor.requestHeight};
        // The host may call onSize() from inside resizeView(). The flag is up only for that span,
        // which lets onSize() count such nested calls separately.
        inResize = true;
        gEditor.resizeResult = frame->resizeView(this, &wanted);
        inResize = false;
        // An accepted request is applied here too, so the window takes the wanted size even if the
        // host never called onSize(). A refused request leaves the size alone and opening still
        // succeeds.
        if (gEditor.resizeResult == kResultTrue)
            resizeTo(wanted);
        return kResultOk;
    }
    tresult PLUGIN_API removed() override
    {
        // Only a view that is open can be removed; a second call fails and isn't counted.
        if (!display)
            return kResultFalse;
        close();
        ++gEditor.removedCalls;
        return kResultOk;
    }
    tresult PLUGIN_API onWheel(float) override { return kResultFalse; }
    tresult PLUGIN_API onKeyDown(char16, int16, int16) override
    {
        ++gEditor.keyCalls;
        return kResultFalse;
    }
    tresult PLUGIN_API onKeyUp(char16, int16, int16) override
    {
        ++gEditor.keyCalls;
        return kResultFalse;
    }
    tresult PLUGIN_API getSize(ViewRect* r) override
    {
        if (!r)
            return kInvalidArgument;
        *r = size;
        return kResultOk;
    }
    tresult PLUGIN_API onSize(ViewRect* r) override
    {
        if (!r)
            return kInvalidArgument;
        ++gEditor.onSizeCalls;
        gEditor.onSizeInsideResize += inResize ? 1 : 0;
        gEditor.lastOnSize = *r;
        resizeTo(*r);
        return kResultOk;
    }
    tresult PLUGIN_API onFocus(TBool) override { return kResultOk; }
    tresult PLUGIN_API setFrame(IPlugFrame* f) override
    {
        hold(frame, f);
        return kResultOk;
    }
    tresult PLUGIN_API canResize() override { return kResultTrue; }
    tresult PLUGIN_API checkSizeConstraint(ViewRect* r) override
    {
        if (!r)
            return kInvalidArgument;
        // The left and top edges stay put and only the far edges move. A rectangle of 1000 by 40
        // at the origin becomes 800 by 50. onSize() doesn't apply these limits itself.
        r->right = r->left + std::clamp(r->getWidth(), 100, 800);
        r->bottom = r->top + std::clamp(r->getHeight(), 50, 600);
        return kResultTrue;
    }
    tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override
    {
        ++gEditor.scaleCalls;
        gEditor.scaleFactor = factor;
        return kResultOk;
    }

    // The X connection has data: take every event that is queued.
    void onEvents()
    {
        ++gEditor.fdCalls;
        drain();
    }
    void onTick()
    {
        ++gEditor.timerTicks;
        drain(); // events an XSync elsewhere put into the queue wake no descriptor
    }

private:
    void drain()
    {
        // The display is tested on every pass because handling an event can call into the host: if
        // the view is closed during a menu popup, display becomes null and the loop ends.
        while (display && XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            switch (e.type) {
            case Expose:
                // The server splits one exposure into several events whose count says how many
                // follow. Three rectangles arrive with counts 2, 1 and 0, and since paint() fills
                // the whole window, one paint at 0 is enough.
                if (e.xexpose.count == 0)
                    paint();
                break;
            case ButtonPress:
            case ButtonRelease:
                // X reports the button mask as it was just before the event, so a press doesn't
                // include its own button while a release does.
                record({e.type, static_cast<int>(e.xbutton.button), e.xbutton.x, e.xbutton.y,
                        e.xbutton.state});
                // Only the press asks for a menu; reacting to the release as well would ask twice
                // per click.
                if (e.type == ButtonPress && e.xbutton.button == Button3)
                    askForMenu(e.xbutton.x, e.xbutton.y);
                break;
            case MotionNotify:
                record({e.type, 0, e.xmotion.x, e.xmotion.y, e.xmotion.state});
                break;
            default:
                break;
            }
        }
    }
    void paint()
    {
        ++gEditor.exposes;
        XSetForeground(display, gc, gEditor.colour);
        XFillRectangle(display, window, gc, 0, 0, static_cast<unsigned>(size.getWidth()),
                       static_cast<unsigned>(size.getHeight()));
        XSync(display, False);
    }
    static void record(const FakeEditorEvent& event)
    {
        // The count goes on after the array is full. After 300 events it reads 300 while only the
        // first 256 are stored, so readers must limit their index to kMaxEvents.
        if (gEditor.eventCount < FakeEditorState::kMaxEvents)
            gEditor.events[gEditor.eventCount] = event;
        ++gEditor.eventCount;
    }
    void askForMenu(int x, int y)
    {
        // Counted before the host is asked, so a request that yields no menu shows as menuRequests
        // running ahead of contextMenus.
        ++gEditor.menuRequests;
        auto* handler3 = queryInterfaceAs<IComponentHandler3>(controller->componentHandler());
        if (!handler3)
            return;
        const ParamID id = kFakeEditorMenuParam;
        if (IContextMenu* menu = handler3->createContextMenu(this, &id)) {
            ++gEditor.contextMenus;
            menu->popup(x, y);
            // createContextMenu() hands over a reference, which is given back once popup()
            // returns.
            menu->release();
        }
        handler3->release();
    }
    void resizeTo(const ViewRect& r)
    {
        // Only the extent is kept, as the origin is always the view's own corner: {10, 20, 330,
        // 180} is stored as {0, 0, 320, 160}.
        size = {0, 0, r.getWidth(), r.getHeight()};
        // X rejects windows with a zero width or height as an error, so such a size is recorded
        // but not sent to the server.
        if (display && size.getWidth() > 0 && size.getHeight() > 0) {
            XResizeWindow(display, window, static_cast<unsigned>(size.getWidth()),
                          static_cast<unsigned>(size.getHeight()));
            XFlush(display);
        }
    }
    // Gives back every registration and X resource; safe to call more than once.
    void close()
    {
        // Unregistering comes before the connection is closed, or the loop would be left watching
        // a descriptor that is no longer valid. The loop can be set without a handler when
        // attached() failed early, hence the inner test.
        if (loop) {
            if (handler) {
                loop->unregisterEventHandler(handler);
                loop->unregisterTimer(handler);
            }
            loop->release();
            loop = nullptr;
        }
        if (handler) {
            // The back pointer is cut before the reference is dropped, because the handler may
            // outlive this view if someone else still holds it.
            handler->view = nullptr;
            handler->release();
            handler = nullptr;
        }
        if (display) {
            // The graphics context and the window belong to this connection, so they go before
            // XCloseDisplay(). Clearing display afterwards is what marks the view as closed for
            // attached(), removed() and drain().
            XFreeGC(display, gc);
            XDestroyWindow(display, window);
            --gEditor.openWindows;
            XCloseDisplay(display);
            --gEditor.openDisplays;
            display = nullptr;
            window = 0;
            gEditor.window = 0;
        }
    }

    RefCount<FakeView> rc;
    Controller* controller;
    IPlugFrame* frame = nullptr;
    Linux::IRunLoop* loop = nullptr;
    LoopHandler* handler = nullptr;
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    ViewRect size{};
    bool scaleSupport = true;
    bool inResize = false;
};

void PLUGIN_API LoopHandler::onFDIsSet(Linux::FileDescriptor)
{
    if (view)
        view->onEvents();
}

void PLUGIN_API LoopHandler::onTimer()
{
    if (view)
        view->onTick();
}

#endif // FAKE_EDITOR

IPlugView* PLUGIN_API Controller::createView([[maybe_unused]] FIDString name)
{
#ifdef FAKE_EDITOR
    // The new view's initial reference passes to the caller. Any other view name, or a build
    // without the editor, yields null.
    if (name && std::strcmp(name, ViewType::kEditor) == 0)
        return new FakeView(this);
#endif
    return nullptr;
}

// Describes the classes and creates them. The single instance is a global, so its count only
// records references and never leads to deletion.
class Factory final : public IPluginFactory3 {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        *obj = nullptr;
        if (iidEqual(iid, FUnknown::iid) || iidEqual(iid, IPluginFactory::iid) ||
            iidEqual(iid, IPluginFactory2::iid) || iidEqual(iid, IPluginFactory3::iid)) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; } // a module-wide object

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override
    {
        *info = PFactoryInfo{};
        copyString8(info->vendor, PFactoryInfo::kNameSize, "Fake Vendor");
        copyString8(info->url, PFactoryInfo::kURLSize, "https://example.invalid");
        copyString8(info->email, PFactoryInfo::kEmailSize, "fake@example.invalid");
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }
#ifdef FAKE_NO_EFFECT
    // Shifts the class indices so that the effect disappears: one class is reported, and index 0
    // becomes the controller.
    static constexpr int32 kFirst = 1;
#else
    static constexpr int32 kFirst = 0;
#endif
    int32 PLUGIN_API countClasses() override
    {
        return 2 - kFirst;
    }
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        PClassInfo2 i2{};
        // The older record is filled from the newer one, so the two descriptions can't drift
        // apart.
        if (getClassInfo2(index, &i2) != kResultOk)
            return kInvalidArgument;
        *info = PClassInfo{};
        std::memcpy(info->cid, i2.cid, 16);
        info->cardinality = i2.cardinality;
        std::memcpy(info->category, i2.category, sizeof info->category);
        std::memcpy(info->name, i2.name, sizeof info->name);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        *obj = nullptr;
        FUnknown* made = nullptr;
        // The class ID is compared as raw bytes, despite its string type. In the build without the
        // effect, the component is refused here as well, not just left out of the list.
        if (kFirst == 0 && iidEqual(cid, kComponentId))
            made = static_cast<IComponent*>(new Component);
        else if (iidEqual(cid, kControllerId))
            made = static_cast<IEditController*>(new Controller);
        if (!made)
            return kNoInterface;
        // The new object starts with one reference and a successful query adds a second, so the
        // release leaves exactly the caller's. If the query fails, the same release deletes the
        // object and obj stays null.
        const tresult r = made->queryInterface(iid, obj);
        made->release();
        return r;
    }
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override
    {
        const int32 which = index + kFirst;
        // The lower bound is tested on the caller's index and the upper on the shifted one.
        // Without the effect, index 1 becomes 2 and is refused.
        if (index < 0 || which > 1)
            return kInvalidArgument;
        *info = PClassInfo2{};
        copyTuid(info->cid, which == 0 ? kComponentId : kControllerId);
        info->cardinality = PClassInfo::kManyInstances;
        copyString8(info->category, PClassInfo2::kCategorySize,
                    which == 0 ? kVstAudioEffectClass : kVstComponentControllerClass);
        copyString8(info->name, PClassInfo2::kNameSize,
                    which == 0 ? "Fake Gain" : "Fake Gain Controller");
        info->classFlags = which == 0 ? uint32{kDistributable} : 0u;
        copyString8(info->subCategories, PClassInfo2::kSubCategoriesSize, which == 0 ? "Fx" : "");
        copyString8(info->vendor, PClassInfo2::kVendorSize, "Fake Vendor");
        copyString8(info->version, PClassInfo2::kVersionSize, "0.1.2");
        copyString8(info->sdkVersion, PClassInfo2::kVersionSize, kVstVersionString);
        return kResultOk;
    }
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override
    {
        PClassInfo2 i2{};
        if (getClassInfo2(index, &i2) != kResultOk)
            return kInvalidArgument;
        *info = PClassInfoW{};
        std::memcpy(info->cid, i2.cid, 16);
        info->cardinality = i2.cardinality;
        std::memcpy(info->category, i2.category, sizeof info->category);
        // Only this record's name carries the suffix, so the name a host shows reveals which of
        // the calls it used. The suffix lies outside ASCII and therefore needs the UTF-8
        // conversion.
        Steinberg::copyUtf8ToUtf16(info->name, PClassInfoW::kNameSize,
                                   std::string(i2.name) + " \xE2\x9C\x93");
        info->classFlags = i2.classFlags;
        std::memcpy(info->subCategories, i2.subCategories, sizeof info->subCategories);
        Steinberg::copyAsciiToUtf16(info->vendor, PClassInfoW::kVendorSize, i2.vendor);
        Steinberg::copyAsciiToUtf16(info->version, PClassInfoW::kVersionSize, i2.version);
        Steinberg::copyAsciiToUtf16(info->sdkVersion, PClassInfoW::kVersionSize, i2.sdkVersion);
        return kResultOk;
    }
    tresult PLUGIN_API setHostContext(FUnknown* context) override
    {
        // Only whether a context was given is remembered; no reference to it is kept, and a later
        // call overwrites the answer.
        hostContextSet = context != nullptr;
        return kResultOk;
    }

    // Starts at 0, unlike the other objects, since no caller owns the global; the value is the
    // number of references handed out and not yet returned.
    std::atomic<uint32> refs{0};
    bool hostContextSet = false;
};

Factory gFactory;

} // namespace

extern "C" {

#ifndef FAKE_NO_FACTORY
SMTG_EXPORT_SYMBOL IPluginFactory* GetPluginFactory()
{
    // The caller receives its own reference and must release it.
    gFactory.addRef();
    return &gFactory;
}
#endif

#ifndef FAKE_NO_ENTRY
SMTG_EXPORT_SYMBOL bool ModuleEntry(void*)
{
    ++gEntries;
    return true;
}

SMTG_EXPORT_SYMBOL bool ModuleExit()
{
    --gEntries;
    // Reports through the test's own variable, because after unloading the module its globals can
    // no longer be read.
    if (gExitCounter)
        ++*gExitCounter;
    return true;
}
#endif

// Test hooks: what the module saw, read by the tests through dlsym.
SMTG_EXPORT_SYMBOL void FakeSetExitCounter(int* counter)
{
    // Passing null switches the reporting off.
    gExitCounter = counter;
}

SMTG_EXPORT_SYMBOL int FakeEntries()
{
    return gEntries;
}

SMTG_EXPORT_SYMBOL int FakeFactoryRefs()
{
    return static_cast<int>(gFactory.refs.load());
}

SMTG_EXPORT_SYMBOL bool FakeHostContextSet()
{
    return gFactory.hostContextSet;
}

#ifdef FAKE_EDITOR
SMTG_EXPORT_SYMBOL FakeEditorState* FakeEditor()
{
    // The pointer refers to a global of this module, so it is valid only while the module stays
    // loaded.
    return &gEditor;
}
#endif

} // extern "C"
