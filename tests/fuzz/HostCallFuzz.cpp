// Host call sequences on one instance of the built bundle, loaded with the host library the
// way a host loads it: the input chooses each call and its arguments (initialise and
// terminate, bus arrangements and activation, set-ups with any values, activation,
// processing in 32 or 64 bit with any block size, buses, channel pointers, parameter queues
// and samples, state with mutated bytes, the parameter text calls, views and the editor
// drawn without a window). No X display is reachable, so attaching a view must fail cleanly.
//
// Oracles, after every call: every answer is one the interface allows for the call and the
// instance's state; the host parameters stay within 0..1; a processing call allocates
// nothing and turns finite input into finite output; the stored state keeps every slot in
// range and reads back to the same bytes.
#include "common/CountingAllocator.h"
#include "FuzzInput.h"

#include "vst3host/vst3host.h"
#include "vst3/editorpicture.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using fuzz::fail;
using fuzz::Input;

// The quiet NaN has two uses: it is fed in as a hostile value, and it presets the output doubles
// of the text calls. A value the plug-in never wrote then fails the later 0..1 test, because every
// comparison with NaN is false.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// This ID is 65536, far outside the slot IDs 0..9, so it must not be used as an index into
// kRanges. Code that looks up a range excludes it first.
constexpr ParamID kHostBypass = 0x10000;
constexpr int kSlots = 10;
constexpr int kLatency = 64;
// Plain ranges of the ten slots.
constexpr double kRanges[kSlots][2] = {{-96, 0}, {0, 10}, {-20, 20}, {0, 1000}, {0, 10},
                                       {0, 100}, {0, 1},  {0, 5},    {0, 1},    {0, 1}};
// Channels per input bus and per output bus of the accepted bus configurations.
using Configuration = std::pair<std::vector<int32>, std::vector<int32>>;
// Each entry reads inputs first, then outputs: {{1, 2}, {1}} is a mono input, a stereo input and a
// mono output. A combination not listed, such as one mono input with a stereo output, must be
// refused for a host that gets no special treatment.
const Configuration kConfigurations[] = {{{1}, {1}},    {{1, 1}, {1}}, {{1, 2}, {1}},
                                         {{1, 2}, {2}}, {{2, 1}, {1}}, {{2, 1}, {2}},
                                         {{2}, {2}},    {{2, 2}, {2}}};
// Largest picture drawn, in pixels; larger ones are only measured.
constexpr std::int64_t kMaxPicturePixels = 1 << 20;

// One module serves the whole run, and each input gets its own instance from the module's factory.
// It has to be loaded before the first Session is built, which LLVMFuzzerInitialize does.
std::shared_ptr<vst3host::Module> gModule;

// The raw result code is printed because the allowed answer depends on the call and on the model.
// The call name in the message tells which expectation was broken.
void expect(bool ok, const char* call, tresult result)
{
    if (!ok)
        fail("%s answered %d", call, static_cast<int>(result));
}

// Used where the model can't predict a single answer, so that an answer outside the listed codes
// is still caught.
bool oneOf(tresult r, std::initializer_list<tresult> allowed)
{
    return std::find(allowed.begin(), allowed.end(), r) != allowed.end();
}

// What the host knows of the instance from the calls it made.
struct Model {
    // Set by a successful initialize and cleared by terminate. The other fields here outlive
    // terminate, so later calls are judged as if set-up, activation and host bypass had been kept.
    bool initialized = false;
    bool setUp = false; // a set-up was accepted (a refused one changes nothing)
    bool active = false;
    // The defaults matter before the first accepted set-up: process then builds 32-bit buffers and
    // picks its own block limit, since maxBlock is still 0.
    int32 sampleSize = kSample32;
    int32 maxBlock = 0;
    double sampleRate = 0.0;
    // Only a processing call that succeeded changes this. Setting the bypass parameter through the
    // controller or restoring a state leaves it alone, and getState compares it with the flag in
    // the stored bytes.
    bool hostBypassed = false;
    // Screen scale the view sizes are measured with.
    float screenScale = 1.f;
};

// Plays one input against one plug-in instance. Each call method takes its arguments from the
// input, makes the call, works out from the model which answers are allowed, and updates the model
// only as the answer warrants. A new call therefore needs its effect on the model spelled out, or
// later checks will compare against stale expectations.
class Session {
public:
    // The instance is created but deliberately not initialised, so the input can make any call
    // before initialize. One object must offer all three interfaces, as the controller is queried
    // from the component and not created separately.
    explicit Session(Input& in) : in_(in)
    {
        void* obj = nullptr;
        const auto cid = gModule->audioEffectClass().cid;
        const tresult r = gModule->factory()->createInstance(cid.data(), IComponent::iid, &obj);
        expect(r == kResultOk && obj, "createInstance", r);
        // createInstance hands over a reference that the caller owns, so the pointer is adopted
        // and not given a second reference. Otherwise the instance would outlive the session.
        component_ = vst3host::Ptr<IComponent>::adopt(static_cast<IComponent*>(obj));
        processor_ = vst3host::queryAs<IAudioProcessor>(component_.get());
        controller_ = vst3host::queryAs<IEditController>(component_.get());
        if (!processor_ || !controller_)
            fail("the component is not also the processor and the controller");
        handler_ = vst3host::ComponentHandler::create();
        loop_ = vst3host::RunLoop::create();
    }

    // The view is released before terminate, because it was made by the controller that terminate
    // shuts down. terminate is called here only if the input left the instance initialised.
    ~Session()
    {
        view_.reset();
        if (model_.initialized)
            component_->terminate();
    }

    void run()
    {
        // A sequence ends after 48 calls or when the input is used up, which bounds the time per
        // input. The parameter check follows each call, so a broken range is reported at the call
        // that caused it.
        for (int calls = 0; calls < 48 && !in_.empty(); ++calls) {
            step(in_.byte());
            checkParameters();
        }
    }

private:
    void step(std::uint8_t op)
    {
        // The operation byte is reduced modulo 20, so byte 27 selects case 7. Processing has four
        // cases (7, 8, 9 and 19) and is thus picked about a fifth of the time. Renumbering the
        // cases or changing the modulus gives saved inputs a different meaning.
        switch (op % 20) {
        case 0:
            initialize();
            break;
        case 1:
            terminate();
            break;
        case 2:
            setBusArrangements();
            break;
        case 3:
            activateBus();
            break;
        case 4:
            setupProcessing();
            break;
        case 5:
            setActive();
            break;
        case 6:
            setProcessing();
            break;
        case 7:
        case 8:
        case 9:
            process();
            break;
        case 10:
            getAndRestoreState();
            break;
        case 11:
            setMutatedState();
            break;
        case 12:
            parameterTexts();
            break;
        case 13:
            setParamNormalized();
            break;
        case 14:
            createView();
            break;
        case 15:
            viewCall();
            break;
        case 16:
            editorPicture();
            break;
        case 17:
            queries();
            break;
        case 18:
            setComponentHandler();
            break;
        case 19:
            process();
            break;
        }
    }

    // --- Lifetime -------------------------------------------------------------------------

    void initialize()
    {
        static const char* const kHosts[] = {"Fuzz Host", "WaveLab 11", "Ardour 8", "Mixbus32C",
                                             "WaveLab Elements 12"};
        // The choice modulo 7 covers three kinds of host: 0 to 4 take a fixed name, 5 takes a name
        // from the input, and 6 passes no host context at all. Choice 13, for example, gives 6 and
        // so a null context, which initialize must still accept.
        const std::uint8_t choice = in_.byte();
        vst3host::Ptr<vst3host::HostApplication> host;
        if (choice % 7 < 5)
            host = vst3host::HostApplication::create(kHosts[choice % 7]);
        else if (choice % 7 == 5)
            host = vst3host::HostApplication::create(in_.text(40));
        auto* context = host ? static_cast<IHostApplication*>(host.get()) : nullptr;
        const tresult r = component_->initialize(context);
        // A second initialize without a terminate between must be refused. The host flags below
        // are then left as the first, successful call set them, because the instance still belongs
        // to that host.
        expect(r == (model_.initialized ? kResultFalse : kResultOk), "initialize", r);
        if (r == kResultOk) {
            model_.initialized = true;
            // Ardour and Mixbus get every arrangement they propose; a name of the input's
            // own may or may not be one of them.
            trustedHost_ = choice % 7 == 2 || choice % 7 == 3;
            // Only a name made from the input is unknown here. A null context counts as known, so
            // the strict list of configurations applies to it.
            knownHost_ = choice % 7 != 5;
        }
    }

    void terminate()
    {
        // terminate is expected to succeed even when the instance was never initialised or was
        // already terminated.
        const tresult r = component_->terminate();
        expect(r == kResultOk, "terminate", r);
        model_.initialized = false;
    }

    // --- Buses ----------------------------------------------------------------------------

    SpeakerArrangement arrangement()
    {
        // Mono and stereo are listed twice so that acceptable arrangements turn up often. The rest
        // are an empty arrangement, 0x7 with three speaker bits and so three channels, and the
        // value with all 64 bits set.
        return in_.pick<SpeakerArrangement>({SpeakerArr::kMono, SpeakerArr::kStereo,
                                             SpeakerArr::kEmpty, SpeakerArr::kMono,
                                             SpeakerArr::kStereo, 0x7, 0xFFFFFFFFFFFFFFFFull});
    }

    void setBusArrangements()
    {
        // The counts run from -1 to 3 inputs and from -1 to 2 outputs, so they include a negative
        // count, zero, and one more than the plug-in may have.
        const int32 numIns = static_cast<int32>(in_.below(5)) - 1;
        const int32 numOuts = static_cast<int32>(in_.below(4)) - 1;
        // The extra element keeps data() non-null for a count of zero or less. A null pointer is
        // then passed only when the input asks for it below, and the two cases stay distinct.
        std::vector<SpeakerArrangement> ins(static_cast<size_t>(std::max(numIns, 0)) + 1);
        std::vector<SpeakerArrangement> outs(static_cast<size_t>(std::max(numOuts, 0)) + 1);
        for (int32 i = 0; i < numIns; ++i)
            ins[static_cast<size_t>(i)] = arrangement();
        for (int32 i = 0; i < numOuts; ++i)
            outs[static_cast<size_t>(i)] = arrangement();
        const bool nullIns = in_.byte() == 1;
        const bool nullOuts = in_.byte() == 1;
        const tresult r = processor_->setBusArrangements(nullIns ? nullptr : ins.data(), numIns,
                                                         nullOuts ? nullptr : outs.data(), numOuts);
        std::vector<int32> inChannels, outChannels;
        for (int32 i = 0; i < numIns; ++i)
            inChannels.push_back(SpeakerArr::getChannelCount(ins[static_cast<size_t>(i)]));
        for (int32 i = 0; i < numOuts; ++i)
            outChannels.push_back(SpeakerArr::getChannelCount(outs[static_cast<size_t>(i)]));
        // An arrangement with a null pointer is never listed, whatever its counts. Zero or
        // negative counts leave the channel lists empty, which matches no entry either. For a
        // known host without special treatment all of these must therefore give kResultFalse.
        const bool listed =
            !nullIns && !nullOuts &&
            std::find(std::begin(kConfigurations), std::end(kConfigurations),
                      Configuration{inChannels, outChannels}) != std::end(kConfigurations);
        // Before initialize the plug-in has no host to go by, and an input-made name may match a
        // specially treated one, so either answer passes. The buses are still checked afterwards,
        // so an accepted arrangement can't leave an unlisted number of buses or channels behind.
        if (!model_.initialized || !knownHost_) {
            expect(oneOf(r, {kResultTrue, kResultFalse}), "setBusArrangements", r);
        } else if (trustedHost_) {
            expect(r == kResultTrue, "setBusArrangements (Ardour, Mixbus)", r);
        } else {
            // A yes alone isn't enough: the channel counts reported afterwards must equal the ones
            // proposed. The specially treated hosts skip this comparison, as they get a yes even
            // for arrangements the plug-in can't take over as proposed.
            expect(r == (listed ? kResultTrue : kResultFalse), "setBusArrangements", r);
            if (r == kResultTrue && busChannels() != Configuration{inChannels, outChannels})
                fail("the buses differ from the arrangement accepted");
        }
        checkBuses();
    }

    void activateBus()
    {
        const MediaType type = in_.pick<MediaType>({kAudio, kAudio, kAudio, kEvent});
        const BusDirection dir = in_.pick<BusDirection>({kInput, kInput, kOutput});
        // Index 1 is listed twice to reach the second input often; it exists only while a
        // two-input configuration is in force. Index 2 and -1 are never valid.
        const int32 index = in_.pick<int32>({1, 0, 1, -1, 2});
        const TBool state = in_.pick<TBool>({1, 0});
        const tresult r = component_->activateBus(type, dir, index, state);
        // Whether the bus exists is judged by the current bus count, so the same call can be right
        // after one arrangement and invalid after another. Event buses are expected never to
        // exist.
        const bool exists = type == kAudio && (dir == kInput || dir == kOutput) && index >= 0 &&
                            index < component_->getBusCount(type, dir);
        expect(r == (exists ? kResultTrue : kInvalidArgument), "activateBus", r);
    }

    Configuration busChannels()
    {
        Configuration c;
        for (BusDirection dir : {kInput, kOutput}) {
            for (int32 b = 0; b < component_->getBusCount(kAudio, dir); ++b) {
                BusInfo info{};
                component_->getBusInfo(kAudio, dir, b, info);
                (dir == kInput ? c.first : c.second).push_back(info.channelCount);
            }
        }
        return c;
    }

    // The buses the plug-in reports: at most two inputs and one output, of one or two
    // channels, in one of the accepted configurations.
    void checkBuses()
    {
        for (BusDirection dir : {kInput, kOutput}) {
            const int32 n = component_->getBusCount(kAudio, dir);
            // The limits are those of kConfigurations, so an entry there with a third input or a
            // second output would need them raised as well.
            if (n < 0 || n > (dir == kInput ? 2 : 1))
                fail("%d buses in direction %d", static_cast<int>(n), static_cast<int>(dir));
            for (int32 b = 0; b < n; ++b) {
                BusInfo info{};
                const tresult r = component_->getBusInfo(kAudio, dir, b, info);
                expect(r == kResultTrue, "getBusInfo", r);
                SpeakerArrangement arr = 0;
                const tresult ra = processor_->getBusArrangement(dir, b, arr);
                expect(ra == kResultTrue, "getBusArrangement", ra);
                // The bus info and the speaker arrangement come from two interfaces, IComponent
                // and IAudioProcessor. Comparing the channel counts catches the two drifting
                // apart.
                if (info.channelCount < 1 || info.channelCount > 2 ||
                    SpeakerArr::getChannelCount(arr) != info.channelCount)
                    fail("bus %d of direction %d has %d channels, arrangement %llx",
                         static_cast<int>(b), static_cast<int>(dir),
                         static_cast<int>(info.channelCount), static_cast<unsigned long long>(arr));
            }
        }
    }

    // --- Processing -----------------------------------------------------------------------

    void setupProcessing()
    {
        ProcessSetup setup{};
        setup.processMode = in_.pick<int32>({kRealtime, kOffline, kPrefetch, -1});
        setup.symbolicSampleSize = in_.pick<int32>({kSample32, kSample64, 2, -1});
        // Several values sit on either side of a limit: 65536 and 65537 here, 1000.0 and 999.999
        // or 768000.0 and 768000.5 for the rate below. If the plug-in's limits change, these lists
        // and the test for a valid set-up must change together.
        setup.maxSamplesPerBlock =
            in_.pick<int32>({512, 64, 1, 4096, 65536, 0, 65537, -1, 1023, 2});
        setup.sampleRate =
            in_.pick<double>({48000.0, 44100.0, 96000.0, 22050.0, 1234.5678, 1000.0, 768000.0,
                              999.999, 768000.5, 0.0, -48000.0, kNaN, kInf, 192000.0, 8000.0});
        // The process mode is left out on purpose, so -1 must not cause a refusal. Nor does
        // activation count: a valid set-up is expected to be accepted while the instance is
        // active.
        const bool valid =
            (setup.symbolicSampleSize == kSample32 || setup.symbolicSampleSize == kSample64) &&
            std::isfinite(setup.sampleRate) && setup.sampleRate >= 1000.0 &&
            setup.sampleRate <= 768000.0 && setup.maxSamplesPerBlock >= 1 &&
            setup.maxSamplesPerBlock <= 65536;
        const tresult r = processor_->setupProcessing(setup);
        expect(r == (valid ? kResultOk : kResultFalse), "setupProcessing", r);
        if (r == kResultOk) {
            model_.setUp = true;
            model_.sampleSize = setup.symbolicSampleSize;
            model_.maxBlock = setup.maxSamplesPerBlock;
            model_.sampleRate = setup.sampleRate;
        }
    }

    void setActive()
    {
        const TBool state = in_.pick<TBool>({1, 0, 2});
        const tresult r = component_->setActive(state);
        expect(r == kResultOk, "setActive", r);
        // Any non-zero state means active, so 2 counts like 1. Activation is also expected to
        // succeed before a set-up; process then answers kNotInitialized until both are in place.
        model_.active = state != 0;
    }

    void setProcessing()
    {
        // The state isn't kept in the model, because the expected answer of process depends only
        // on set-up and activation.
        const TBool state = in_.pick<TBool>({1, 0});
        const tresult r = processor_->setProcessing(state);
        expect(r == kResultOk, "setProcessing", r);
    }

    // One channel's samples: silence, a tone, noise or a constant, with special values
    // sprinkled in.
    template <typename Sample>
    void fillChannel(Sample* samples, int32 n)
    {
        // One byte holds two choices: its lowest two bits pick the signal and the next two the
        // number of special samples. Kind 13 gives 13 % 4 = 1, a tone, and 13 / 4 % 4 = 3 special
        // samples.
        const std::uint8_t kind = in_.byte();
        const std::uint8_t seed = in_.byte();
        std::uint32_t state = 0x9E3779B9u ^ seed;
        for (int32 i = 0; i < n; ++i) {
            double v = 0.0;
            switch (kind % 4) {
            case 0:
                v = 0.0;
                break;
            case 1:
                // Adding 1 to the seed keeps the tone from being silent at seed 0, where the phase
                // moves 0.05 radians per sample.
                v = 0.8 * std::sin(0.05 * (seed + 1) * i);
                break;
            case 2:
                state = state * 1664525u + 1013904223u;
                // The upper 24 bits divided by 8388608, less 1, give a value from -1 to just under
                // 1. The seed scales it, so seed 0 is silent, 64 is full scale and 255 reaches
                // almost 4 times full scale.
                v = (static_cast<double>(state >> 8) / 8388608.0 - 1.0) * (seed / 64.0);
                break;
            case 3:
                // Seed 0 gives -4, 128 gives 0 and 255 gives just under 4, so constants of either
                // sign are covered.
                v = seed / 32.0 - 4.0;
                break;
            }
            samples[i] = static_cast<Sample>(v);
        }
        // Special samples at chosen places.
        const int specials = kind / 4 % 4;
        // The test for n > 0 is needed as well as the count, because the position is taken modulo
        // n and an empty block would divide by zero. Sixteen bits are enough to reach the last
        // frame of the largest block, 65536.
        for (int k = 0; k < specials && n > 0; ++k) {
            const int32 at = static_cast<int32>(in_.raw<std::uint16_t>() % n);
            const double v = in_.pick<double>({kNaN, kInf, -kInf, 1e-310, 1e-40, FLT_MAX, -FLT_MAX,
                                               1e30, DBL_MAX, 1e6, -1.0, 1.0, 4.0,
                                               std::numeric_limits<double>::denorm_min()});
            // Converting a finite double beyond the float range to float is undefined in C++, so
            // DBL_MAX becomes FLT_MAX in 32 bit. NaN and the infinities convert as they are, and
            // 1e-310 becomes zero.
            samples[at] = static_cast<Sample>(
                sizeof(Sample) == 4 && std::isfinite(v) && std::fabs(v) > FLT_MAX ? FLT_MAX : v);
        }
    }

    // Builds the queues for one processing call and also works out what they do to the host
    // bypass, left in pendingBypass_. The caller must set pendingBypass_ to the current bypass
    // first, because it is left untouched when no readable bypass point exists.
    vst3host::Ptr<vst3host::ParameterChanges> parameterChanges(int32 numSamples)
    {
        auto changes = vst3host::ParameterChanges::create();
        const int queues = in_.below(4);
        for (int q = 0; q < queues; ++q) {
            const ParamID id = in_.pick<ParamID>(
                {kHostBypass, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, kHostBypass, 10, 0xFFFFFFFFu, 65537});
            const int points = in_.below(4);
            int32 index = 0;
            IParamValueQueue* queue = changes->addParameterData(id, index);
            for (int k = 0; k < points; ++k) {
                // The offsets are the first and last frame of the block and the positions just
                // outside it. In an empty block the second choice is -1 as well, and no offset is
                // inside.
                const int32 offset = in_.pick<int32>({0, numSamples - 1, numSamples, -1});
                const double value = normalizedValue();
                int32 pointIndex = 0;
                queue->addPoint(offset, value, pointIndex);
            }
            // The rare value 7 makes about one queue in 256 with points unreadable, so most bypass
            // changes still get through.
            if (points > 0 && in_.byte() == 7)
                changes->queue(id)->setUnreadable(true);
        }
        // What the plug-in takes: for each queue the last point, if it can be read.
        for (int32 i = 0; i < changes->getParameterCount(); ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            const int32 n = queue->getPointCount();
            int32 offset = 0;
            double value = 0.0;
            // The bypass is on only above one half: 0.5000000000000001 turns it on, while 0.5 and
            // NaN turn it off. If the last point can't be read, the earlier points aren't used
            // instead.
            if (queue->getParameterId() == kHostBypass && n > 0 &&
                queue->getPoint(n - 1, offset, value) == kResultOk)
                pendingBypass_ = value > 0.5;
        }
        return changes;
    }

    double normalizedValue()
    {
        // The two long decimals are the neighbours of 0.5 in double precision, there to test
        // rounding at the on/off threshold. Values outside 0..1 and non-finite ones are included
        // because a host can send them.
        return in_.pick<double>({0.0, 1.0, 0.5, 0.25, -0.0, kNaN, kInf, -kInf, -1.0, 2.0,
                                 0.49999999999999994, 0.5000000000000001, 1e-300, 0.8125});
    }

    void process()
    {
        const bool is64 = model_.sampleSize == kSample64;
        // Without an accepted set-up there is no block limit, so 1024 is used. The call must then
        // be refused, but it still gets proper buffers.
        const int32 maxBlock = model_.setUp ? model_.maxBlock : 1024;
        int32 numSamples = 0;
        // Short blocks of up to 255 frames, any length, the full block and the empty block each
        // get a quarter of the calls. All stay within the limit given at set-up, as the interface
        // requires of a host.
        switch (in_.byte() % 4) {
        case 0:
            numSamples = std::min<int32>(in_.byte(), maxBlock);
            break;
        case 1:
            numSamples = static_cast<int32>(in_.below(static_cast<std::uint32_t>(maxBlock) + 1));
            break;
        case 2:
            numSamples = maxBlock;
            break;
        case 3:
            numSamples = 0;
            break;
        }

        // The buses as the plug-in reports them; the host may pass fewer, fewer channels,
        // or channels without memory.
        std::vector<int32> inChannels, outChannels;
        for (BusDirection dir : {kInput, kOutput}) {
            const int32 n = component_->getBusCount(kAudio, dir);
            for (int32 b = 0; b < n; ++b) {
                BusInfo info{};
                component_->getBusInfo(kAudio, dir, b, info);
                (dir == kInput ? inChannels : outChannels).push_back(info.channelCount);
            }
        }
        // Each bit of this byte bends the call in one way. 0x01 limits the input buses to the
        // number in 0x02, 0x04 removes the outputs, 0x08 takes memory from input bus 0x10, the
        // whole pointer array if 0x20 is set, 0x40 cuts the output's channels, and 0x80 drops the
        // context. Shape 0x2B thus leaves at most one input bus, without a channel pointer array.
        const std::uint8_t shape = in_.byte();
        vst3host::ProcessBuffers buffers(is64 ? vst3host::SampleSize::Float64
                                              : vst3host::SampleSize::Float32,
                                         inChannels, outChannels, std::max(maxBlock, 1));
        std::vector<bool> inputFinite;
        bool finiteIn = true;
        for (int32 b = 0; b < buffers.inputBusCount(); ++b) {
            for (int32 c = 0; c < buffers.inputChannels(b); ++c) {
                if (is64)
                    fillChannel(buffers.input64(b, c), numSamples);
                else
                    fillChannel(buffers.input32(b, c), numSamples);
                // This looks at all the buses filled, including any taken away again below. A NaN
                // on a bus the plug-in never sees therefore skips the output check for this call,
                // which can lose a check but can't raise a false alarm.
                for (int32 i = 0; i < numSamples; ++i)
                    finiteIn = finiteIn && std::isfinite(buffers.input(b, c, i));
            }
        }
        // The outputs start at a finite value, so a non-finite sample found after the call was put
        // there by the call.
        buffers.fillOutputs(0.125);

        // Must come before parameterChanges, which overwrites this only when a readable bypass
        // point exists.
        pendingBypass_ = model_.hostBypassed;
        auto changes = parameterChanges(numSamples);
        auto outputChanges = vst3host::ParameterChanges::create();
        ProcessContext context{};
        context.sampleRate = model_.sampleRate;
        context.tempo = 120.0;
        const bool passChanges = !in_.flag();
        const bool passOutputChanges = !in_.flag();
        const int32 mode = in_.pick<int32>({kRealtime, kOffline, kPrefetch});
        ProcessData& data =
            buffers.prepare(numSamples, passChanges ? changes.get() : nullptr,
                            passOutputChanges ? outputChanges.get() : nullptr, mode);
        data.processContext = (shape & 0x80) ? nullptr : &context;
        // Fewer buses than the plug-in has, or none; channels without memory.
        if (shape & 0x01)
            data.numInputs = std::min<int32>(data.numInputs, shape >> 1 & 1);
        if (shape & 0x04)
            data.numOutputs = 0;
        // With no buses the array pointer is cleared too, so the plug-in must look at the count
        // before it follows the pointer.
        if (data.numInputs == 0)
            data.inputs = nullptr;
        if (data.numOutputs == 0)
            data.outputs = nullptr;
        // In the VST3 bus structure the 32-bit and 64-bit channel pointers share a union, so the
        // 64-bit name serves here for both sample sizes. The bus number is checked against the
        // count as already reduced above.
        if (shape & 0x08) {
            const int32 bus = shape >> 4 & 1;
            if (bus < data.numInputs && data.inputs[bus].numChannels > 0) {
                if (shape & 0x20)
                    data.inputs[bus].channelBuffers64 = nullptr;
                else
                    data.inputs[bus].channelBuffers64[0] = nullptr;
            }
        }
        // With two channels the second loses its memory and the first must still be written. With
        // one, the bus stays but reports no channels.
        if (shape & 0x40 && data.numOutputs > 0) {
            if (data.outputs[0].numChannels > 1)
                data.outputs[0].channelBuffers64[1] = nullptr;
            else
                data.outputs[0].numChannels = 0;
        }

        const bool bypassBefore = model_.hostBypassed;
        // Queues that were built but not passed have no effect, so the old bypass stays in the
        // prediction when the pointer is null.
        const bool willBypass = data.inputParameterChanges ? pendingBypass_ : bypassBefore;
        int allocations = 0;
        tresult r;
        {
            // The scope holds only the processing call, and the count is read before it ends.
            // Buffers, queues and failure messages allocate as well and must stay outside, or they
            // would be blamed on the plug-in.
            counting_allocator::Scope counting;
            r = processor_->process(data);
            allocations = counting.count();
        }
        // Initialisation isn't part of the condition: a set-up, active instance must process even
        // before initialize or after terminate.
        const bool ready = model_.setUp && model_.active;
        expect(r == (ready ? kResultOk : kNotInitialized), "process", r);
        if (allocations != 0)
            fail("process allocated %d times (%d frames, %s)", allocations, numSamples,
                 is64 ? "64 bit" : "32 bit");
        if (r != kResultOk)
            return;
        // Stored only after a successful call, so a refused one must not have applied its bypass
        // change. The next getState compares this with the plug-in's own flag.
        model_.hostBypassed = willBypass;

        // The engine takes a non-finite sample as silence; the host bypass passes samples on
        // as they are, 64 later, and a channel the host stops feeding keeps its last ones.
        if (!finiteIn)
            nonFiniteFed_ = true;
        if (!finiteIn || (willBypass && nonFiniteFed_) || data.numOutputs == 0)
            return;
        for (int32 c = 0; c < data.outputs[0].numChannels; ++c) {
            // Channels whose pointer was cleared above are skipped, as the plug-in had nowhere to
            // write them.
            const bool present = is64 ? data.outputs[0].channelBuffers64[c] != nullptr
                                      : data.outputs[0].channelBuffers32[c] != nullptr;
            if (!present)
                continue;
            for (int32 i = 0; i < numSamples; ++i) {
                const double v = buffers.output(0, c, i);
                if (!std::isfinite(v))
                    fail("output channel %d frame %d is %g from finite input (%d frames, %s%s)",
                         static_cast<int>(c), static_cast<int>(i), v, numSamples,
                         is64 ? "64 bit" : "32 bit", willBypass ? ", host bypass" : "");
            }
        }
    }

    // --- State ----------------------------------------------------------------------------

    std::vector<std::uint8_t> getState()
    {
        auto stream = vst3host::MemoryStream::create();
        const tresult r = component_->getState(stream.get());
        expect(r == kResultOk, "getState", r);
        std::vector<std::uint8_t> bytes = stream->bytes();
        if (bytes.size() != 96)
            fail("getState wrote %zu bytes", bytes.size());
        for (int i = 0; i < kSlots; ++i) {
            double v;
            // The ten doubles start at byte 12, so slot 3 is at 36 and slot 9 ends at 92, where
            // the four-byte flag follows and completes the 96. memcpy is used because a byte
            // vector promises no alignment for a double at these offsets.
            std::memcpy(&v, bytes.data() + 12 + 8 * i, 8);
            // The test is written as a negated range so that NaN fails it too; v < low || v > high
            // would let NaN through.
            if (!(v >= kRanges[i][0] && v <= kRanges[i][1]))
                fail("the state holds %g for slot %d", v, i);
        }
        std::int32_t flag;
        std::memcpy(&flag, bytes.data() + 92, 4);
        if (flag != (model_.hostBypassed ? 1 : 0))
            fail("the state's host bypass flag is %d", static_cast<int>(flag));
        return bytes;
    }

    // getState, setState with those bytes, getState again: the same bytes.
    void getAndRestoreState()
    {
        const std::vector<std::uint8_t> bytes = getState();
        lastState_ = bytes;
        auto stream = vst3host::MemoryStream::create(bytes);
        const tresult r = component_->setState(stream.get());
        expect(r == kResultOk, "setState of its own bytes", r);
        if (getState() != bytes)
            fail("the state read back differs from the bytes restored");
    }

    void setMutatedState()
    {
        // Mutation starts from the last state the plug-in wrote itself, not from the previous
        // mutated bytes. Edits therefore don't pile up from call to call, and most of the layout
        // stays readable.
        std::vector<std::uint8_t> bytes = lastState_.empty() ? getState() : lastState_;
        const int edits = in_.below(6);
        for (int k = 0; k < edits; ++k) {
            const std::uint8_t kind = in_.byte();
            if (kind % 4 == 0) {
                // The new size is 0 to 128, so the 96 bytes of a real state can be cut short or
                // extended with zeros.
                bytes.resize(in_.below(129));
            } else if (kind % 4 == 1 && !bytes.empty()) {
                const size_t at = in_.below(static_cast<std::uint32_t>(bytes.size()));
                bytes[at] = in_.byte();
            } else if (kind % 4 == 2 && bytes.size() >= 8) {
                // Subtracting 7 lets the double start at the last place where it fits whole: with
                // 96 bytes the start is 0 to 88. It need not line up with a slot, so it can also
                // straddle two of them.
                const size_t at = in_.below(static_cast<std::uint32_t>(bytes.size() - 7));
                const double v = in_.pick<double>(
                    {kNaN, kInf, -kInf, -0.0, 1e300, -1e300, 2.6, 150.0, -200.0, 0.5});
                std::memcpy(bytes.data() + at, &v, 8);
            } else {
                // Also reached when an edit of the bytes was chosen but too few were left for it.
                bytes.push_back(in_.byte());
            }
        }
        vst3host::StreamFaults faults;
        const std::uint8_t mode = in_.byte();
        // The low five bits switch the faults on one by one, and the top three set the size of
        // short reads. Mode 0xE1 gives reads of at most 1 + 7 = 8 bytes, mode 0x01 of a single
        // byte.
        if (mode & 0x01)
            faults.maxBytesPerRead = 1 + (mode >> 5);
        if (mode & 0x02)
            faults.failReadsFrom = static_cast<std::int64_t>(in_.below(100));
        faults.failedReadDelivers = (mode & 0x04) != 0;
        faults.errorAtEnd = (mode & 0x08) != 0;
        faults.failSeeks = (mode & 0x10) != 0;
        auto stream = vst3host::MemoryStream::create(bytes, faults);
        const tresult r = component_->setState(in_.byte() == 9 ? nullptr : stream.get());
        // Either answer passes, since a damaged state may still be readable. The stronger test is
        // the getState that follows: accepted or refused, the slots must be in range and the host
        // bypass unchanged.
        expect(oneOf(r, {kResultOk, kResultFalse}), "setState", r);
        lastState_ = getState();
    }

    // --- Parameters -----------------------------------------------------------------------

    ParamID paramId()
    {
        // Besides the valid IDs this offers 10, the first one past the slots, and the all-ones
        // value.
        return in_.pick<ParamID>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, kHostBypass, 10, 0xFFFFFFFFu});
    }

    bool known(ParamID id) const
    {
        // Before initialize and after terminate the plug-in is expected to know no parameter, so
        // even slot IDs must be refused then.
        return model_.initialized && (id < static_cast<ParamID>(kSlots) || id == kHostBypass);
    }

    void parameterTexts()
    {
        const ParamID id = paramId();
        const double value = normalizedValue();
        String128 text{};
        tresult r = controller_->getParamStringByValue(id, value, text);
        expect(r == (known(id) ? kResultOk : kResultFalse), "getParamStringByValue", r);
        if (r == kResultOk) {
            // The terminator is checked before the text is passed back, because
            // getParamValueByString gets no length and reads up to it.
            if (std::find(std::begin(text), std::end(text), u'\0') == std::end(text))
                fail("the text of ID %u is not terminated", static_cast<unsigned>(id));
            double back = kNaN;
            r = controller_->getParamValueByString(id, text, back);
            expect(r == kResultOk, "getParamValueByString of its own text", r);
            // Only the range is checked, not that the value matches: a rounded text can't give
            // back every value, and the value may have been NaN to begin with.
            if (!(back >= 0.0 && back <= 1.0))
                fail("ID %u reads its own text back as %g", static_cast<unsigned>(id), back);
        }

        // A text of the host's.
        const std::string typed = in_.text(64);
        std::u16string wide(typed.begin(), typed.end());
        double v = kNaN;
        r = controller_->getParamValueByString(id, wide.data(), v);
        // A slot must make something of any text, even an empty or senseless one, and the result
        // must still be within 0..1. The bypass may refuse a text it doesn't understand.
        if (known(id) && id != kHostBypass)
            expect(r == kResultOk, "getParamValueByString", r);
        else
            expect(oneOf(r, {kResultOk, kResultFalse}), "getParamValueByString", r);
        if (r == kResultOk && !(v >= 0.0 && v <= 1.0))
            fail("ID %u reads \"%s\" as %g", static_cast<unsigned>(id), typed.c_str(), v);

        const double plain = controller_->normalizedParamToPlain(id, value);
        // The test for a known slot comes first because it also guards the index into kRanges. A
        // NaN or infinite normalized value must still come out inside the slot's plain range.
        if (known(id) && id != kHostBypass && !(plain >= kRanges[id][0] && plain <= kRanges[id][1]))
            fail("ID %u: normalized %g is plain %g", static_cast<unsigned>(id), value, plain);
        const double normalized = controller_->plainParamToNormalized(
            id, in_.pick<double>({-18.0, 0.0, 5.0, 100.0, kNaN, kInf, -kInf, 1e300, 2.6}));
        if (known(id) && !(normalized >= 0.0 && normalized <= 1.0))
            fail("ID %u: a plain value is normalized %g", static_cast<unsigned>(id), normalized);
    }

    void setParamNormalized()
    {
        const ParamID id = paramId();
        // The value isn't filtered, so NaN and values beyond 0..1 must be accepted for a known ID.
        // checkParameters, which runs after this call, shows whether they were brought into range.
        const tresult r = controller_->setParamNormalized(id, normalizedValue());
        expect(r == (known(id) ? kResultOk : kResultFalse), "setParamNormalized", r);
    }

    void checkParameters()
    {
        const int32 n = controller_->getParameterCount();
        // An initialised instance has eleven parameters, the ten slots and the host bypass.
        // Otherwise it must report none, and the loop below does nothing.
        if (n != (model_.initialized ? kSlots + 1 : 0))
            fail("%d host parameters", static_cast<int>(n));
        for (int32 i = 0; i < n; ++i) {
            ParameterInfo info{};
            const tresult r = controller_->getParameterInfo(i, info);
            expect(r == kResultOk, "getParameterInfo", r);
            const double v = controller_->getParamNormalized(info.id);
            if (!(v >= 0.0 && v <= 1.0))
                fail("ID %u is at %g", static_cast<unsigned>(info.id), v);
        }
    }

    // --- Views ----------------------------------------------------------------------------

    void createView()
    {
        const std::uint8_t choice = in_.byte();
        std::string name = choice % 4 == 3 ? in_.text(16) : "editor";
        // The pointer refers to the local name, which therefore has to live until the last use of
        // type in this method.
        const char* type = choice % 4 == 2 ? nullptr : name.c_str();
        // The old view goes before its frame, because the view was handed a plain pointer to that
        // frame through setFrame.
        view_.reset();
        frame_.reset();
        IPlugView* raw = controller_->createView(type);
        // The strings are compared, not the choice, since a name taken from the input could happen
        // to spell the editor type. A view is expected even when the instance isn't initialised.
        const bool editor = type && std::strcmp(type, ViewType::kEditor) == 0;
        if (static_cast<bool>(raw) != editor)
            fail("createView(\"%s\") gave %s", type ? type : "(null)", raw ? "a view" : "none");
        if (!raw)
            return;
        view_ = vst3host::Ptr<IPlugView>::adopt(raw);
        // A scale set on the previous view doesn't carry over: a new view is expected to measure
        // at 1 until told otherwise.
        model_.screenScale = 1.f;
        if (view_->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue)
            fail("the view does not embed in X11 windows");
    }

    void viewCall()
    {
        // Without a view the call only makes one, or tries to. The input reaches the cases below
        // with a later operation.
        if (!view_)
            return createView();
        tresult r = kResultOk;
        switch (in_.byte() % 8) {
        case 0: {
            // No display is reachable: the editor cannot open, whatever the host offers.
            const bool withFrame = in_.flag();
            // The frame is made once per view and kept in a member, so it lives as long as the
            // view may call it. Later attempts reuse it.
            if (withFrame && !frame_) {
                frame_ = vst3host::PlugFrame::create(loop_);
                view_->setFrame(frame_.get());
            }
            const unsigned long parent = in_.pick<unsigned long>({0x200001, 0, 1});
            r = view_->attached(reinterpret_cast<void*>(parent),
                                in_.flag() ? kPlatformTypeX11EmbedWindowID : kPlatformTypeNSView);
            expect(r == kResultFalse, "attached without a display", r);
            break;
        }
        case 1:
            // Must succeed even though attached can never have succeeded in this run.
            r = view_->removed();
            expect(r == kResultOk, "removed", r);
            break;
        case 2: {
            ViewRect rect{};
            r = view_->getSize(&rect);
            expect(r == kResultOk, "getSize", r);
            if (rect.left != 0 || rect.top != 0 || rect.right < 1 || rect.bottom < 1)
                fail("getSize gave %d %d %d %d", rect.left, rect.top, rect.right, rect.bottom);
            break;
        }
        case 3: {
            ViewRect rect{in_.raw<int32>(), in_.raw<int32>(), in_.raw<int32>(), in_.raw<int32>()};
            const ViewRect proposed = rect;
            r = view_->checkSizeConstraint(&rect);
            // The differences are taken in 64 bits because the corners are arbitrary 32-bit
            // values. From -2147483648 to 2147483647 the width wouldn't fit in an int32.
            const std::int64_t w = std::int64_t{rect.right} - rect.left;
            const std::int64_t h = std::int64_t{rect.bottom} - rect.top;
            const float s = model_.screenScale;
            // Limits are scaled and then truncated to whole pixels: at scale 1.5 the smallest
            // width is 407 * 1.5 = 610.5, so 610. The plug-in must round the same way, or a size
            // exactly at the limit fails here.
            const auto px = [s](int points) { return static_cast<int>(points * s); };
            // Refused only where no allowed size fits before the last 32-bit coordinate.
            const bool fits = std::int64_t{proposed.left} + px(407) <= INT32_MAX &&
                              std::int64_t{proposed.top} + px(165) <= INT32_MAX;
            // At scale 1 a left edge of 2147483240 still leaves room for 407 pixels and 2147483241
            // doesn't. In the second case only a refusal that leaves the rectangle untouched can
            // pass, since no answer could meet the width test below.
            if (!fits && r == kInvalidArgument && std::memcmp(&rect, &proposed, sizeof rect) == 0)
                break;
            expect(r == kResultOk, "checkSizeConstraint", r);
            if (rect.left != proposed.left || rect.top != proposed.top || w < px(407) ||
                w > px(1630) || h < px(165) || h > px(662))
                fail("checkSizeConstraint(%d %d %d %d) gave %d %d %d %d at scale %g", proposed.left,
                     proposed.top, proposed.right, proposed.bottom, rect.left, rect.top, rect.right,
                     rect.bottom, s);
            break;
        }
        case 4: {
            ViewRect rect{in_.raw<int32>(), in_.raw<int32>(), in_.raw<int32>(), in_.raw<int32>()};
            // Any rectangle must be accepted, including inverted ones, so the view can't rely on
            // the host having called checkSizeConstraint first.
            r = view_->onSize(&rect);
            expect(r == kResultOk, "onSize", r);
            break;
        }
        case 5: {
            auto scale = vst3host::queryAs<IPlugViewContentScaleSupport>(view_.get());
            if (!scale)
                fail("the view has no content scale support");
            const float factor = in_.pick<float>({2.f, 1.f, 1.5f, 0.f, -1.f, 8.f, 0.25f,
                                                  std::numeric_limits<float>::quiet_NaN(),
                                                  std::numeric_limits<float>::infinity()});
            r = scale->setContentScaleFactor(factor);
            const bool valid = std::isfinite(factor) && factor > 0.f;
            expect(r == (valid ? kResultOk : kInvalidArgument), "setContentScaleFactor", r);
            // An accepted factor is limited to 0.5..4, so 8 counts as 4 and 0.25 as 0.5. The model
            // has to follow this, because checkSizeConstraint is judged by the scale in force. A
            // refused factor leaves the old scale.
            if (valid)
                model_.screenScale = std::clamp(factor, 0.5f, 4.f);
            break;
        }
        case 6:
            r = view_->canResize();
            expect(r == kResultFalse, "canResize", r);
            r = view_->onKeyDown(in_.raw<char16>(), in_.raw<int16>(), in_.raw<int16>());
            expect(r == kResultFalse, "onKeyDown", r);
            r = view_->onWheel(in_.raw<float>());
            expect(r == kResultFalse, "onWheel", r);
            r = view_->onFocus(in_.byte());
            expect(r == kResultOk, "onFocus", r);
            break;
        case 7:
            // The view is told to forget the frame before the frame is released, so it isn't left
            // with a pointer to an object that may be gone.
            view_->setFrame(nullptr);
            frame_.reset();
            view_.reset();
            break;
        }
    }

    // The editor as it opens, drawn without a window.
    void editorPicture()
    {
        auto picture = vst3host::queryAs<Quillhaven::IEditorPicture>(controller_.get());
        if (!picture)
            fail("no editor picture");
        const float drawScale = in_.pick<float>({0.f, 1.2f, 0.6f, 2.4f, 0.1f, 10.f, -1.f,
                                                 std::numeric_limits<float>::quiet_NaN(), 1.f});
        const float screenScale = in_.pick<float>(
            {1.f, 2.f, 0.5f, 4.f, 0.f, 100.f, std::numeric_limits<float>::infinity()});
        int32 width = 0;
        int32 height = 0;
        tresult r = picture->getEditorPictureSize(drawScale, screenScale, &width, &height);
        // A draw scale of 0 is valid while a screen scale of 0 is not, hence the two different
        // comparisons. The finite tests are needed for infinity, which would pass the comparisons.
        const bool valid = std::isfinite(drawScale) && drawScale >= 0.f &&
                           std::isfinite(screenScale) && screenScale > 0.f;
        expect(r == (valid ? kResultOk : kInvalidArgument), "getEditorPictureSize", r);
        if (r != kResultOk)
            return;
        if (width < 1 || height < 1)
            fail("an editor picture of %d x %d", static_cast<int>(width), static_cast<int>(height));
        // Read before the size cut-off, so the input is used up the same way whether or not the
        // picture is drawn.
        const bool wrongSize = in_.byte() == 5;
        const std::int64_t pixels = std::int64_t{width} * height;
        // Besides limiting time and memory, this keeps the row size computed below within an int:
        // a width of at most 1048576 gives at most 4194308 bytes.
        if (pixels > kMaxPicturePixels)
            return;
        // Each row has four spare bytes, so drawing that assumes tightly packed rows goes wrong.
        // The spare bytes also make room for the deliberately wrong width: at 407 pixels a row has
        // 1632 bytes, exactly 408 pixels.
        std::vector<std::uint8_t> rgba(static_cast<size_t>(height) * (width * 4 + 4));
        r = picture->drawEditorPicture(drawScale, screenScale, rgba.data(),
                                       wrongSize ? width + 1 : width, height, width * 4 + 4);
        expect(r == (wrongSize ? kInvalidArgument : kResultOk), "drawEditorPicture", r);
    }

    // --- The rest -------------------------------------------------------------------------

    void queries()
    {
        tresult r = processor_->canProcessSampleSize(in_.pick<int32>({kSample32, kSample64, 2}));
        expect(oneOf(r, {kResultTrue, kResultFalse}), "canProcessSampleSize", r);
        // Latency and tail must be the same in every state, even before initialize and while
        // bypassed.
        if (processor_->getLatencySamples() != kLatency)
            fail("latency %u", processor_->getLatencySamples());
        if (processor_->getTailSamples() != 0)
            fail("tail %u", processor_->getTailSamples());
        BusInfo info{};
        r = component_->getBusInfo(in_.pick<MediaType>({kAudio, kEvent, 5}),
                                   in_.pick<BusDirection>({kInput, kOutput, 2}),
                                   in_.pick<int32>({0, 1, 2, -1}), info);
        expect(oneOf(r, {kResultTrue, kInvalidArgument}), "getBusInfo", r);
        SpeakerArrangement arr = 0;
        r = processor_->getBusArrangement(in_.pick<BusDirection>({kInput, kOutput, 2}),
                                          in_.pick<int32>({0, 1, 2, -1}), arr);
        expect(oneOf(r, {kResultTrue, kResultFalse}), "getBusArrangement", r);
        RoutingInfo a{}, b{};
        r = component_->getRoutingInfo(a, b);
        expect(oneOf(r, {kNotImplemented, kResultFalse}), "getRoutingInfo", r);
        r = component_->setIoMode(in_.pick<int32>({kSimple, kAdvanced, kOfflineProcessing}));
        expect(oneOf(r, {kResultOk, kNotImplemented, kResultFalse}), "setIoMode", r);
        auto units = vst3host::queryAs<IUnitInfo>(controller_.get());
        // Unit support is optional, so its calls are tested only if the interface is there.
        if (units) {
            UnitInfo unit{};
            r = units->getUnitInfo(in_.pick<int32>({0, 1, -1}), unit);
            expect(oneOf(r, {kResultTrue, kResultFalse}), "getUnitInfo", r);
            String128 name{};
            r = units->getProgramName(in_.pick<int32>({0, -1}), in_.pick<int32>({0, 1}), name);
            expect(oneOf(r, {kResultTrue, kResultFalse}), "getProgramName", r);
        }
        // The stream is empty, and setComponentState must still succeed.
        auto stream = vst3host::MemoryStream::create();
        r = controller_->setComponentState(stream.get());
        expect(r == kResultOk, "setComponentState", r);
        // Checked again at the end, since none of the calls above, setIoMode included, may leave
        // the buses in an unlisted form.
        checkBuses();
    }

    void setComponentHandler()
    {
        // A null handler must be accepted too, as a host uses it to take its handler back.
        const tresult r = controller_->setComponentHandler(in_.flag() ? nullptr : handler_.get());
        expect(r == kResultTrue, "setComponentHandler", r);
    }

    // Only a reference is held, so the Input must outlive the session.
    Input& in_;
    Model model_;
    bool trustedHost_ = false;
    bool knownHost_ = true;
    bool nonFiniteFed_ = false;
    bool pendingBypass_ = false;
    // Empty until the first state operation. After that it holds bytes from getState, so it has
    // passed the size, range and flag checks.
    std::vector<std::uint8_t> lastState_;
    // Members are destroyed in reverse order, so the view, frame, run loop and handler are
    // released before the last references to the plug-in's interfaces.
    vst3host::Ptr<IComponent> component_;
    vst3host::Ptr<IAudioProcessor> processor_;
    vst3host::Ptr<IEditController> controller_;
    vst3host::Ptr<vst3host::ComponentHandler> handler_;
    vst3host::Ptr<vst3host::RunLoop> loop_;
    vst3host::Ptr<vst3host::PlugFrame> frame_;
    vst3host::Ptr<IPlugView> view_;
};

} // namespace

// Runs once before the first input. The order matters: the display is taken away and the
// allocation counter proven before the bundle is loaded, so no plug-in code runs under other
// conditions.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A fuzzing machine has no display; the editor must cope with that.
    unsetenv("DISPLAY");
    // The allocation oracle must see every way to allocate.
    if (!counting_allocator::kCountsAllocations)
        fail("this build cannot count allocations");
    {
        // Without this trial a route the counter doesn't see would make the check in process pass
        // silently. The block ends the scope before loading, as loading is free to allocate.
        counting_allocator::Scope counting;
        if (const char* unseen = counting_allocator::firstUnseenAllocation())
            fail("allocations through %s are not counted", unseen);
    }
    // The module stays loaded between inputs, so anything it keeps globally carries over from one
    // input to the next. Only the instance is new each time.
    gModule = vst3host::Module::load(TOVRANE_BUNDLE, {.requireModuleEntry = true});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    // The session is a temporary, so its destructor runs at the end of this statement. The view is
    // released and terminate called while the input object still exists and before the next input
    // starts.
    Session(in).run();
    return 0;
}
