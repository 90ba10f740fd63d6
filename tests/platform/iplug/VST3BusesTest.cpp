// Buses and the processing set-up: the default buses of the channel I/O string, arrangement
// requests, activation, sample sizes, and which set-ups prepare, reset or are refused.

#include "TestPlug.h"

#include <gtest/gtest.h>

#include <limits>

using namespace testplug;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Drives the plug-in's bus and set-up entry points as a host would and compares what it reports
// with tables of expected results. ExpectBuses reads the bus list back through getBusInfo and
// getBusArrangement, so the tests that change or refuse an arrangement confirm the outcome by
// querying afterwards. Most table rows run on a fresh Initialized instance. The set-up table is
// the exception: its rows share one instance, and each is judged against the last accepted rate
// and block, so their order matters. The exception tests arm a throwing hook and check the result
// code that comes back.
struct BusExpect {
    const char* name;
    int32 channels;
    int32 type;
    uint32 flags;
};

// A failed ASSERT returns from this helper only, so the calling test goes on. The count is
// asserted first because the loop indexes the plug-in's buses by the size of the expected list.
void ExpectBuses(TestPlug& plug, BusDirection dir, const std::vector<BusExpect>& expect)
{
    ASSERT_EQ(plug.getBusCount(kAudio, dir), static_cast<int32>(expect.size()));
    for (size_t b = 0; b < expect.size(); ++b) {
        BusInfo info{};
        ASSERT_EQ(plug.getBusInfo(kAudio, dir, static_cast<int32>(b), info), kResultOk);
        SCOPED_TRACE(testing::Message() << (dir == Vst::kInput ? "input " : "output ") << b);
        EXPECT_EQ(info.mediaType, kAudio);
        EXPECT_EQ(info.direction, dir);
        EXPECT_EQ(ToUtf8(info.name), expect[b].name);
        EXPECT_EQ(info.channelCount, expect[b].channels);
        EXPECT_EQ(info.busType, expect[b].type);
        EXPECT_EQ(info.flags, expect[b].flags);

        SpeakerArrangement arr = 0;
        ASSERT_EQ(plug.getBusArrangement(dir, static_cast<int32>(b), arr), kResultTrue);
        // One channel means mono and any other count is taken as stereo, so the tables can
        // describe only buses of one or two channels.
        EXPECT_EQ(arr, expect[b].channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo);
    }
}

// An input bus is called "Main" when an aux bus accompanies it and "Input" when it is alone, as
// the arrangement table below shows. The aux bus has no default-active flag and so starts
// inactive.
const BusExpect kMainStereo{"Main", 2, kMain, BusInfo::kDefaultActive};
const BusExpect kAuxStereo{"Aux", 2, kAux, 0};
const BusExpect kOutStereo{"Output", 2, kMain, BusInfo::kDefaultActive};

} // namespace

TEST(BusConsistency, DefaultBusesComeFromTheConfigurationWithTheMostBuses)
{
    Initialized plug;
    // The channel string is "1-1 2-2 2.2-2". Its last entry has two stereo inputs and the others
    // have one input each, so the defaults are main plus aux in and one stereo out.
    ExpectBuses(*plug, Vst::kInput, {kMainStereo, kAuxStereo});
    ExpectBuses(*plug, Vst::kOutput, {kOutStereo});
    EXPECT_EQ(plug->getBusCount(kEvent, Vst::kInput), 0);

    SpeakerArrangement arr = 0;
    // Valid input indexes are 0 and 1, so 2 is the first one out of range. Direction 7 is neither
    // input nor output.
    EXPECT_NE(plug->getBusArrangement(Vst::kInput, 2, arr), kResultOk);
    EXPECT_NE(plug->getBusArrangement(7, 0, arr), kResultOk);
    BusInfo info{};
    EXPECT_NE(plug->getBusInfo(kAudio, Vst::kInput, 2, info), kResultOk);
    EXPECT_NE(plug->getBusInfo(kEvent, Vst::kInput, 0, info), kResultOk);
    EXPECT_NE(plug->getBusInfo(kAudio, 7, 0, info), kResultOk);
}

TEST(BusConsistency, ArrangementRequests)
{
    const SpeakerArrangement M = SpeakerArr::kMono, S = SpeakerArr::kStereo;
    struct Case {
        const char* what;
        std::vector<SpeakerArrangement> ins, outs;
        bool accepted;
        std::vector<BusExpect> inBuses; // when accepted
    };
    // The accepted rows are the three entries of the channel string: 2.2-2, 2-2 and 1-1. Mono into
    // stereo is refused although each side occurs in some entry, because a request has to match
    // one entry as a whole.
    const Case cases[] = {
        {"stereo + stereo into stereo", {S, S}, {S}, true, {kMainStereo, kAuxStereo}},
        {"stereo into stereo", {S}, {S}, true, {{"Input", 2, kMain, BusInfo::kDefaultActive}}},
        {"mono into mono", {M}, {M}, true, {{"Input", 1, kMain, BusInfo::kDefaultActive}}},
        {"mono into stereo", {M}, {S}, false, {}},
        {"stereo + mono into stereo", {S, M}, {S}, false, {}},
        {"three input buses", {S, S, S}, {S}, false, {}},
        {"two output buses", {S}, {S, S}, false, {}},
        {"nothing", {}, {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Initialized plug;
        // Start from a non-default arrangement so that a refusal visibly keeps it.
        SpeakerArrangement monoIn[1] = {M}, monoOut[1] = {M};
        ASSERT_EQ(plug->setBusArrangements(monoIn, 1, monoOut, 1), kResultTrue);

        // setBusArrangements takes pointers to non-const arrangements while the table row is
        // const, hence the copies.
        auto ins = c.ins;
        auto outs = c.outs;
        EXPECT_EQ(plug->setBusArrangements(ins.data(), static_cast<int32>(ins.size()), outs.data(),
                                           static_cast<int32>(outs.size())),
                  c.accepted ? kResultTrue : kResultFalse);
        if (c.accepted) {
            ExpectBuses(*plug, Vst::kInput, c.inBuses);
            // Accepted rows have exactly one output, so outs[0] exists here. The expected width
            // comes from the request: kStereo gives 2 channels, kMono gives 1.
            ExpectBuses(
                *plug, Vst::kOutput,
                {{"Output", SpeakerArr::getChannelCount(outs[0]), kMain, BusInfo::kDefaultActive}});
        } else {
            ExpectBuses(*plug, Vst::kInput, {{"Input", 1, kMain, BusInfo::kDefaultActive}});
            ExpectBuses(*plug, Vst::kOutput, {{"Output", 1, kMain, BusInfo::kDefaultActive}});
        }
    }
    // A null array with a count is refused too.
    Initialized plug;
    EXPECT_EQ(plug->setBusArrangements(nullptr, 1, nullptr, 1), kResultFalse);
}

TEST(BusConsistency, ArdourAndMixbusAcceptEverythingAndChangeNothing)
{
    for (const char* hostName : {"Ardour 8", "Mixbus 32C"}) {
        SCOPED_TRACE(hostName);
        Initialized plug(hostName);
        // Three mono inputs match no entry of the channel string, and under the default host name
        // three inputs are refused. Here the call reports success, yet the buses read back are
        // still the defaults.
        SpeakerArrangement ins[3] = {SpeakerArr::kMono, SpeakerArr::kMono, SpeakerArr::kMono};
        SpeakerArrangement outs[1] = {SpeakerArr::kStereo};
        EXPECT_EQ(plug->setBusArrangements(ins, 3, outs, 1), kResultTrue);
        ExpectBuses(*plug, Vst::kInput, {kMainStereo, kAuxStereo});
    }
}

TEST(BusConsistency, ActivationAndReactivationByNewArrangement)
{
    Initialized plug;
    // Both calls flip a default: the aux input starts inactive and the output starts active. The
    // check after the new arrangement can therefore tell recreated buses from kept ones.
    EXPECT_EQ(plug->activateBus(kAudio, Vst::kInput, 1, 1), kResultTrue);
    EXPECT_TRUE(plug->IsBusActive(iplug::kInput, 1));
    EXPECT_EQ(plug->activateBus(kAudio, Vst::kOutput, 0, 0), kResultTrue);
    EXPECT_FALSE(plug->IsBusActive(iplug::kOutput, 0));
    EXPECT_NE(plug->activateBus(kAudio, Vst::kInput, 2, 1), kResultTrue);
    EXPECT_NE(plug->activateBus(kEvent, Vst::kInput, 0, 1), kResultTrue);

    // A new arrangement recreates the buses with their default activity.
    SpeakerArrangement ins[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    SpeakerArrangement outs[1] = {SpeakerArr::kStereo};
    // This is the same layout the instance already has, so even an unchanged arrangement has to
    // restore the default activity.
    ASSERT_EQ(plug->setBusArrangements(ins, 2, outs, 1), kResultTrue);
    EXPECT_FALSE(plug->IsBusActive(iplug::kInput, 1));
    EXPECT_TRUE(plug->IsBusActive(iplug::kOutput, 0));
}

TEST(ProcessFormat, SampleSizesLatencyTailAndContext)
{
    Initialized plug;
    EXPECT_EQ(plug->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(plug->canProcessSampleSize(kSample64), kResultTrue);
    // The two valid sizes are 0 for 32-bit and 1 for 64-bit, so 2 is the first unknown value.
    EXPECT_EQ(plug->canProcessSampleSize(2), kResultFalse);
    EXPECT_EQ(plug->getLatencySamples(), static_cast<uint32>(kLatency));
    EXPECT_EQ(plug->getTailSamples(), 0u);
    EXPECT_EQ(plug->getProcessContextRequirements(), 0u);
    TUID cid{};
    // The same object also implements the edit controller, so there is no separate controller
    // class to name.
    EXPECT_NE(plug->getControllerClassId(cid), kResultOk);
}

TEST(ProcessSetup, PreparesOnlyWhenRateOrBlockChangesAndResetsEveryTime)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double rate;
        int block;
        int32 sampleSize;
        tresult result;
        bool prepares;
    };
    // Rows run in order on one instance. After "new block size" the accepted state is 22050 Hz and
    // 64 samples, and it has to survive the five refusals that follow. The first of those asks for
    // 96000 and 4096, so a refusal that stored even part of its request would show in the checks
    // below.
    const Case cases[] = {
        {"first set-up", 44100., 512, kSample32, kResultOk, true},
        {"same again, other sample size", 44100., 512, kSample64, kResultOk, false},
        {"new rate", 22050., 512, kSample64, kResultOk, true},
        {"new block size", 22050., 64, kSample64, kResultOk, true},
        {"unknown sample size", 96000., 4096, 2, kResultFalse, false},
        {"rate NaN", nan, 64, kSample64, kResultFalse, false},
        {"rate below the limit", 999., 64, kSample64, kResultFalse, false},
        {"block zero", 22050., 0, kSample64, kResultFalse, false},
        {"block above the limit", 22050., 65537, kSample64, kResultFalse, false},
        {"the limits themselves", 768000., 65536, kSample64, kResultOk, true},
        {"and the lower ones", 1000., 1, kSample32, kResultOk, true},
    };
    Initialized plug;
    EXPECT_FALSE(plug->IsSetUp());
    // These starting values are never compared, because the first row is accepted and replaces
    // them.
    double rate = 48000.;
    int block = 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plug->ClearRecords();
        ProcessSetup setup = MakeSetup(c.rate, c.block);
        // MakeSetup can choose only between the two valid sizes, so the row's own value is written
        // over it to allow the invalid 2.
        setup.symbolicSampleSize = c.sampleSize;
        EXPECT_EQ(plug->setupProcessing(setup), c.result);
        if (c.result == kResultOk) {
            rate = c.rate;
            block = c.block;
        }
        EXPECT_EQ(plug->prepareCount, c.prepares ? 1 : 0);
        EXPECT_EQ(plug->resetCount, c.result == kResultOk ? 1 : 0);
        EXPECT_EQ(plug->GetSampleRate(), rate);
        EXPECT_EQ(plug->GetBlockSize(), block);
        // The scratch buffers follow the accepted block size, whichever sample size was asked for.
        EXPECT_EQ(plug->GetProcessor().ScratchSize(), block);
        EXPECT_TRUE(plug->IsSetUp());
    }

    // Processing off resets; nothing else does.
    plug->ClearRecords();
    EXPECT_EQ(plug->setProcessing(1), kResultOk);
    EXPECT_EQ(plug->setActive(1), kResultOk);
    EXPECT_EQ(plug->setActive(0), kResultOk);
    EXPECT_EQ(plug->resetCount, 0);
    EXPECT_EQ(plug->setProcessing(0), kResultOk);
    EXPECT_EQ(plug->resetCount, 1);
    EXPECT_EQ(plug->prepareCount, 0);
}

TEST(ProcessSetup, AFailedPreparationLeavesNothingToProcess)
{
    Initialized plug;
    StartProcessing(*plug);
    plug->throwing = Throw::OnPrepare;
    // The rate has to differ from the 44100 Hz of StartProcessing. With the same rate and block
    // OnPrepare would not be called and nothing would throw. The hook throws std::bad_alloc, which
    // is why the result is kOutOfMemory and not kInternalError.
    ProcessSetup setup = MakeSetup(96000., 256);
    EXPECT_EQ(plug->setupProcessing(setup), kOutOfMemory);
    EXPECT_FALSE(plug->IsSetUp());
    // An empty block is enough: the same data is processed successfully at the end, so the refusal
    // comes from the missing set-up and not from the data.
    ProcessData data{};
    EXPECT_EQ(plug->process(data), kNotInitialized);

    // A later set-up that succeeds makes it usable again.
    plug->throwing = Throw::Nothing;
    EXPECT_EQ(plug->setupProcessing(setup), kResultOk);
    EXPECT_EQ(plug->process(data), kResultOk);
}

TEST(ProcessSetup, NoExceptionLeavesAnEntryPoint)
{
    struct Case {
        const char* what;
        Throw hook;
        tresult (*call)(TestPlug& plug);
        tresult expected;
    };
    const Case cases[] = {
        {"initialize", Throw::OnParamChange,
         [](TestPlug& plug) {
             // A second initialize is refused without calling OnParamChange, so the instance is
             // terminated first to let the hook run.
             plug.terminate();
             return plug.initialize(nullptr);
         },
         kInternalError},
        {"setupProcessing", Throw::OnReset,
         [](TestPlug& plug) {
             ProcessSetup setup = MakeSetup(48000., 128);
             return plug.setupProcessing(setup);
         },
         kInternalError},
        {"setProcessing", Throw::OnReset, [](TestPlug& plug) { return plug.setProcessing(0); },
         kInternalError},
        {"process", Throw::OnParamChange,
         [](TestPlug& plug) {
             // The queued gain change is what makes process call OnParamChange. ProcessData holds
             // only a raw pointer to the queue, so changes has to stay alive until the call
             // returns.
             auto changes = vst3host::ParameterChanges::create();
             changes->add(kGain, 0.5);
             ProcessData data{};
             data.inputParameterChanges = changes.get();
             return plug.process(data);
         },
         kInternalError},
        {"getState", Throw::Serialize,
         [](TestPlug& plug) { return plug.getState(vst3host::MemoryStream::create().get()); },
         kInternalError},
        {"setState", Throw::Unserialize,
         [](TestPlug& plug) {
             // The hook throws before it reads the chunk, so the three bytes need not form a valid
             // state.
             return plug.setState(vst3host::MemoryStream::create({1, 2, 3}).get());
         },
         kInternalError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Initialized plug;
        // Processing starts before the hook is armed. Otherwise the set-up itself would meet the
        // exception, and without a set-up process would return kNotInitialized before reaching its
        // hook.
        StartProcessing(*plug);
        plug->throwing = c.hook;
        EXPECT_EQ(c.call(*plug), c.expected);
    }
}
