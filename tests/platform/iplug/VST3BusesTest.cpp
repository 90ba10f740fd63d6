// Bus Consistency: default buses, arrangement requests, activation and the processing
// set-up queries.

#include "TestPlug.h"

#include <gtest/gtest.h>

using namespace testplug;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

struct BusExpect {
    const char* name;
    int32 channels;
    int32 type;
    uint32 flags;
};

void ExpectBuses(TestPlug* plug, BusDirection dir, const std::vector<BusExpect>& expect)
{
    ASSERT_EQ(plug->getBusCount(kAudio, dir), static_cast<int32>(expect.size()));
    for (size_t b = 0; b < expect.size(); ++b) {
        BusInfo info{};
        ASSERT_EQ(plug->getBusInfo(kAudio, dir, static_cast<int32>(b), info), kResultOk);
        SCOPED_TRACE(testing::Message() << (dir == Vst::kInput ? "input " : "output ") << b);
        EXPECT_EQ(info.mediaType, kAudio);
        EXPECT_EQ(info.direction, dir);
        EXPECT_EQ(ToUtf8(info.name), expect[b].name);
        EXPECT_EQ(info.channelCount, expect[b].channels);
        EXPECT_EQ(info.busType, expect[b].type);
        EXPECT_EQ(info.flags, expect[b].flags);

        SpeakerArrangement arr = 0;
        ASSERT_EQ(plug->getBusArrangement(dir, static_cast<int32>(b), arr), kResultTrue);
        EXPECT_EQ(arr, expect[b].channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo);
    }
}

PlugPtr InitializedPlug(const char* hostName = "Test Host")
{
    auto plug = MakePlug();
    EXPECT_EQ(plug->initialize(&HostNamed(hostName)), kResultOk);
    return plug;
}

} // namespace

TEST(BusConsistency, DefaultBuses)
{
    auto plug = InitializedPlug();
    ExpectBuses(plug.get(), Vst::kInput,
                {{"Main", 2, kMain, BusInfo::kDefaultActive}, {"Aux", 2, kAux, 0}});
    ExpectBuses(plug.get(), Vst::kOutput, {{"Output", 2, kMain, BusInfo::kDefaultActive}});
    EXPECT_EQ(plug->getBusCount(kEvent, Vst::kInput), 0);
    EXPECT_EQ(plug->getBusCount(kEvent, Vst::kOutput), 0);

    SpeakerArrangement arr = 0;
    EXPECT_EQ(plug->getBusArrangement(Vst::kInput, 0, arr), kResultOk);
    EXPECT_EQ(arr, SpeakerArr::kStereo);
    EXPECT_EQ(plug->getBusArrangement(Vst::kInput, 1, arr), kResultOk);
    EXPECT_EQ(arr, SpeakerArr::kStereo);
    EXPECT_EQ(plug->getBusArrangement(Vst::kOutput, 0, arr), kResultOk);
    EXPECT_EQ(arr, SpeakerArr::kStereo);
    EXPECT_NE(plug->getBusArrangement(Vst::kInput, 2, arr), kResultOk);
    EXPECT_NE(plug->getBusArrangement(Vst::kOutput, 1, arr), kResultOk);

    BusInfo info{};
    EXPECT_NE(plug->getBusInfo(kAudio, Vst::kInput, 2, info), kResultOk);
    EXPECT_NE(plug->getBusInfo(kEvent, Vst::kInput, 0, info), kResultOk);
    EXPECT_NE(plug->getBusInfo(kAudio, 7, 0, info), kResultOk);

    EXPECT_TRUE(plug->IsBusActive(iplug::kInput, 0));
    EXPECT_FALSE(plug->IsBusActive(iplug::kInput, 1));
    EXPECT_TRUE(plug->IsBusActive(iplug::kOutput, 0));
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
    const Case cases[] = {
        {"stereo + stereo into stereo",
         {S, S},
         {S},
         true,
         {{"Main", 2, kMain, BusInfo::kDefaultActive}, {"Aux", 2, kAux, 0}}},
        {"stereo + mono into stereo",
         {S, M},
         {S},
         true,
         {{"Main", 2, kMain, BusInfo::kDefaultActive}, {"Aux", 1, kAux, 0}}},
        {"stereo into stereo", {S}, {S}, true, {{"Input", 2, kMain, BusInfo::kDefaultActive}}},
        {"mono into mono", {M}, {M}, true, {{"Input", 1, kMain, BusInfo::kDefaultActive}}},
        {"mono + stereo into stereo",
         {M, S},
         {S},
         true,
         {{"Main", 1, kMain, BusInfo::kDefaultActive}, {"Aux", 2, kAux, 0}}},
        {"mono into stereo", {M}, {S}, false, {}},
        {"stereo into mono", {S}, {M}, false, {}},
        {"mono + mono into stereo", {M, M}, {S}, false, {}},
        {"stereo + stereo into mono", {S, S}, {M}, false, {}},
        {"three input buses", {S, S, S}, {S}, false, {}},
        {"two output buses", {S}, {S, S}, false, {}},
        {"5.1 into stereo", {0x3F}, {S}, false, {}},
        {"nothing", {}, {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plug = InitializedPlug();
        // Start from a non-default arrangement so that a refusal visibly keeps it.
        SpeakerArrangement monoIn[1] = {M}, monoOut[1] = {M};
        ASSERT_EQ(plug->setBusArrangements(monoIn, 1, monoOut, 1), kResultTrue);

        auto ins = c.ins;
        auto outs = c.outs;
        const tresult result =
            plug->setBusArrangements(ins.data(), static_cast<int32>(ins.size()), outs.data(),
                                     static_cast<int32>(outs.size()));
        EXPECT_EQ(result, c.accepted ? kResultTrue : kResultFalse);
        if (c.accepted) {
            ExpectBuses(plug.get(), Vst::kInput, c.inBuses);
            ExpectBuses(
                plug.get(), Vst::kOutput,
                {{"Output", SpeakerArr::getChannelCount(outs[0]), kMain, BusInfo::kDefaultActive}});
        } else {
            ExpectBuses(plug.get(), Vst::kInput, {{"Input", 1, kMain, BusInfo::kDefaultActive}});
            ExpectBuses(plug.get(), Vst::kOutput, {{"Output", 1, kMain, BusInfo::kDefaultActive}});
        }
    }
}

TEST(BusConsistency, ArdourAndMixbusAcceptEverythingAndChangeNothing)
{
    for (const char* hostName : {"Ardour 8", "Mixbus 32C"}) {
        auto plug = InitializedPlug(hostName);
        SpeakerArrangement ins[3] = {SpeakerArr::kMono, SpeakerArr::kMono, SpeakerArr::kMono};
        SpeakerArrangement outs[1] = {SpeakerArr::kStereo};
        EXPECT_EQ(plug->setBusArrangements(ins, 3, outs, 1), kResultTrue) << hostName;
        ExpectBuses(plug.get(), Vst::kInput,
                    {{"Main", 2, kMain, BusInfo::kDefaultActive}, {"Aux", 2, kAux, 0}});
    }
}

TEST(BusConsistency, ActivationAndReactivationByNewArrangement)
{
    auto plug = InitializedPlug();
    EXPECT_EQ(plug->activateBus(kAudio, Vst::kInput, 1, 1), kResultTrue);
    EXPECT_TRUE(plug->IsBusActive(iplug::kInput, 1));
    EXPECT_EQ(plug->activateBus(kAudio, Vst::kOutput, 0, 0), kResultTrue);
    EXPECT_FALSE(plug->IsBusActive(iplug::kOutput, 0));
    EXPECT_NE(plug->activateBus(kAudio, Vst::kInput, 2, 1), kResultTrue);
    EXPECT_NE(plug->activateBus(kEvent, Vst::kInput, 0, 1), kResultTrue);

    // A new arrangement recreates the buses with their default activity.
    SpeakerArrangement ins[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    SpeakerArrangement outs[1] = {SpeakerArr::kStereo};
    ASSERT_EQ(plug->setBusArrangements(ins, 2, outs, 1), kResultTrue);
    EXPECT_FALSE(plug->IsBusActive(iplug::kInput, 1));
    EXPECT_TRUE(plug->IsBusActive(iplug::kOutput, 0));
}

TEST(ProcessFormat, SampleSizesLatencyTailAndContext)
{
    auto plug = InitializedPlug();
    EXPECT_EQ(plug->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(plug->canProcessSampleSize(kSample64), kResultTrue);
    EXPECT_EQ(plug->canProcessSampleSize(2), kResultFalse);
    EXPECT_EQ(plug->getLatencySamples(), 64u);
    EXPECT_EQ(plug->getTailSamples(), 0u);
    EXPECT_EQ(plug->getProcessContextRequirements(), 0u);
    TUID cid{};
    EXPECT_NE(plug->getControllerClassId(cid), kResultOk);
}

TEST(ProcessFormat, SetupStoresRateAndBlockAndResets)
{
    auto plug = InitializedPlug();
    struct Case {
        double rate;
        int block;
        int32 sampleSize;
        bool accepted;
    };
    const Case cases[] = {
        {44100., 512, kSample32, true},   {22050., 64, kSample64, true},
        {1234.5678, 1, kSample64, true},  {96000., 4096, 2, false},
        {192000., 8192, kSample32, true},
    };
    double lastRate = 48000.;
    for (const Case& c : cases) {
        plug->ClearRecords();
        ProcessSetup setup = MakeSetup(c.rate, c.block);
        setup.symbolicSampleSize = c.sampleSize;
        EXPECT_EQ(plug->setupProcessing(setup), c.accepted ? kResultOk : kResultFalse) << c.rate;
        if (c.accepted)
            lastRate = c.rate;
        EXPECT_EQ(plug->GetSampleRate(), lastRate);
        EXPECT_EQ(plug->resetCount, c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(plug->resetSampleRate, c.rate);
            EXPECT_EQ(plug->GetBlockSize(), c.block);
            EXPECT_EQ(plug->GetProcessor().ScratchSize(), c.block);
        }
    }

    plug->ClearRecords();
    EXPECT_EQ(plug->setProcessing(1), kResultOk);
    EXPECT_EQ(plug->resetCount, 0);
    EXPECT_EQ(plug->setProcessing(0), kResultOk);
    EXPECT_EQ(plug->resetCount, 1);
    EXPECT_EQ(plug->setActive(1), kResultOk);
    EXPECT_EQ(plug->setActive(0), kResultOk);
    EXPECT_EQ(plug->resetCount, 1);
}
