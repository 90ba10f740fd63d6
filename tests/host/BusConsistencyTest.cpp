// Buses, arrangement proposals, latency, tail and sample sizes.
#include "TovraneHost.h"

using namespace tovrane_test;

namespace {

constexpr SpeakerArrangement M = SpeakerArr::kMono;
constexpr SpeakerArrangement S = SpeakerArr::kStereo;

// What a test expects getBusInfo to report for one bus; media type and direction are not stored,
// since expectBuses gets or assumes them.
struct Bus {
    const char* name;
    int32 channels;
    BusType type;
    uint32 flags;
};

// Compares every bus of one direction, in order, with the expected list and also checks its
// speaker arrangement.
void expectBuses(const Plugin& p, BusDirection dir, const std::vector<Bus>& expected)
{
    const auto buses = p.buses(kAudio, dir);
    // A wrong count leaves this helper before the loop can index past the reported buses. The
    // calling test still carries on, as ASSERT only returns from the function it stands in.
    ASSERT_EQ(buses.size(), expected.size()) << "direction " << dir;
    const auto arrangements = p.busArrangements(dir);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(buses[i].mediaType, kAudio);
        EXPECT_EQ(buses[i].direction, dir);
        EXPECT_EQ(buses[i].name, expected[i].name);
        EXPECT_EQ(buses[i].channelCount, expected[i].channels);
        EXPECT_EQ(buses[i].busType, expected[i].type);
        EXPECT_EQ(buses[i].flags, expected[i].flags);
        // The arrangement follows from the channel count: 1 expects mono, anything else stereo.
        EXPECT_EQ(arrangements[i], expected[i].channels == 1 ? M : S);
    }
}

// Aux has no flags, so a host has to activate it itself, while Main starts out active.
const std::vector<Bus> kDefaultInputs = {{"Main", 2, kMain, BusInfo::kDefaultActive},
                                         {"Aux", 2, kAux, 0}};
const std::vector<Bus> kStereoOutput = {{"Output", 2, kMain, BusInfo::kDefaultActive}};

} // namespace

TEST(BusConsistency, DefaultBuses)
{
    auto p = makePlugin();
    expectBuses(*p, kInput, kDefaultInputs);
    expectBuses(*p, kOutput, kStereoOutput);
    EXPECT_EQ(p->busCount(kEvent, kInput), 0);
    EXPECT_EQ(p->busCount(kEvent, kOutput), 0);
    BusInfo info{};
    // Index 2 is one past the two audio inputs; for events even index 0 is out of range, as there
    // are no event buses.
    EXPECT_NE(p->component()->getBusInfo(kAudio, kInput, 2, info), kResultOk);
    EXPECT_NE(p->component()->getBusInfo(kEvent, kInput, 0, info), kResultOk);
}

// Each proposal must be accepted and then show up in the bus names, types and channel counts. When
// both inputs have the same width the output must match it; when they differ, the output may be
// mono or stereo.
TEST(BusConsistency, AcceptedProposalsRebuildTheBuses)
{
    struct Case {
        std::vector<SpeakerArrangement> in;
        std::vector<SpeakerArrangement> out;
        std::vector<Bus> inputs;
        std::vector<Bus> outputs;
    };
    const Bus main1{"Main", 1, kMain, BusInfo::kDefaultActive};
    const Bus main2{"Main", 2, kMain, BusInfo::kDefaultActive};
    const Bus aux1{"Aux", 1, kAux, 0};
    const Bus aux2{"Aux", 2, kAux, 0};
    // The first input's name depends on the layout: "Input" when it stands alone, "Main" when an
    // Aux follows it.
    const Bus input1{"Input", 1, kMain, BusInfo::kDefaultActive};
    const Bus input2{"Input", 2, kMain, BusInfo::kDefaultActive};
    const Bus out1{"Output", 1, kMain, BusInfo::kDefaultActive};
    const Bus out2{"Output", 2, kMain, BusInfo::kDefaultActive};
    const Case cases[] = {
        {{M}, {M}, {input1}, {out1}},
        {{M, M}, {M}, {main1, aux1}, {out1}},
        {{M, S}, {M}, {main1, aux2}, {out1}},
        {{M, S}, {S}, {main1, aux2}, {out2}},
        {{S, M}, {M}, {main2, aux1}, {out1}},
        {{S, M}, {S}, {main2, aux1}, {out2}},
        {{S}, {S}, {input2}, {out2}},
        {{S, S}, {S}, {main2, aux2}, {out2}},
        // Only the number of speakers counts; the buses come back with the plug-in's own words.
        {{0x30}, {0x30}, {input2}, {out2}},
        {{0x4}, {M}, {input1}, {out1}},
    };
    // 0x30 has two bits set, so it counts as stereo, and expectBuses then requires kStereo back
    // rather than the proposed 0x30. 0x4 has one bit and comes back as mono.
    for (const auto& c : cases) {
        // The trace reads the first entry of both lists, so a row in this table needs at least one
        // input and one output.
        SCOPED_TRACE(::testing::Message()
                     << c.in.size() << " inputs, first " << c.in[0] << ", output " << c.out[0]);
        // A new instance per case, so that each proposal is judged from the default buses and not
        // from the previous row's result.
        auto p = makePlugin();
        ASSERT_EQ(p->setBusArrangements(c.in, c.out), kResultOk);
        expectBuses(*p, kInput, c.inputs);
        expectBuses(*p, kOutput, c.outputs);
    }
}

// A refusal has to be free of side effects: the buses are compared with the defaults after each
// refused proposal.
TEST(BusConsistency, RefusedProposalsLeaveTheBuses)
{
    struct Case {
        const char* name;
        std::vector<SpeakerArrangement> in;
        std::vector<SpeakerArrangement> out;
    };
    // The rows cover widths that do not match, too many or too few buses, and a main input with
    // three speakers (0x7) or none (0).
    const Case cases[] = {
        {"mono into stereo", {M}, {S}},
        {"stereo into mono", {S}, {M}},
        {"mono plus mono into stereo", {M, M}, {S}},
        {"stereo plus stereo into mono", {S, S}, {M}},
        {"three inputs", {S, S, S}, {S}},
        {"two outputs", {S}, {S, S}},
        {"no inputs", {}, {S}},
        {"no outputs", {S}, {}},
        {"three channels", {0x7}, {S}},
        {"empty main", {0}, {S}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = makePlugin();
        EXPECT_NE(p->setBusArrangements(c.in, c.out), kResultOk);
        expectBuses(*p, kInput, kDefaultInputs);
        expectBuses(*p, kOutput, kStereoOutput);
    }
    // After an accepted change, a refused one keeps the changed buses.
    auto p = makePlugin();
    ASSERT_EQ(p->setBusArrangements({M}, {M}), kResultOk);
    // Mono into stereo is refused here as in the table, but now the buses in force are the mono
    // ones, so falling back to the defaults would show up as a failure.
    EXPECT_NE(p->setBusArrangements({M}, {S}), kResultOk);
    expectBuses(*p, kInput, {{"Input", 1, kMain, BusInfo::kDefaultActive}});
}

// For these hosts the answer is kResultOk whatever is proposed, yet the proposal is not applied.
// The host is recognised by a name contained in its own, regardless of case, as "Ardour 8.4" and
// "MIXBUS" show.
TEST(BusConsistency, ArdourAndMixbusAcceptEveryProposalUnchanged)
{
    struct Case {
        const char* host;
        bool acceptsAnything;
    };
    const Case cases[] = {
        {"Ardour", true},
        {"Ardour 8.4", true},
        {"Harrison Mixbus32C", true},
        {"MIXBUS", true},
        // The first known name in the host's name wins: "live" comes before "ardour".
        {"Ardour Live", false},
        {"Bitwig Studio", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        auto p = makePlugin(c.host);
        // Mono into stereo is a proposal that other hosts get refused, so the result tells the two
        // behaviours apart.
        const tresult r = p->setBusArrangements({M}, {S});
        if (c.acceptsAnything) {
            EXPECT_EQ(r, kResultOk);
            // Three inputs and two outputs exceed what the plug-in has, which shows that not even
            // the bus counts are checked.
            EXPECT_EQ(p->setBusArrangements({S, S, S}, {S, S}), kResultOk);
        } else {
            EXPECT_NE(r, kResultOk);
        }
        // Either way the buses are the default ones.
        expectBuses(*p, kInput, kDefaultInputs);
        expectBuses(*p, kOutput, kStereoOutput);
    }
}

// Latency is a fixed number of samples: it reads 64 before any setup and still 64 at 96 kHz with
// blocks of 512, so it scales with neither rate nor block size.
TEST(BusConsistency, LatencyAndTail)
{
    auto p = makePlugin();
    EXPECT_EQ(p->latency(), 64u);
    EXPECT_EQ(p->tail(), 0u);
    startProcessing(*p, 96000.0, 512);
    EXPECT_EQ(p->latency(), 64u);
    EXPECT_EQ(p->tail(), 0u);
}

TEST(BusConsistency, SampleSizes)
{
    auto p = makePlugin();
    struct Case {
        int32 size;
        bool supported;
    };
    // 2 and -1 lie just outside the two sizes that VST 3 defines, one on each side.
    for (const Case c :
         {Case{kSample32, true}, Case{kSample64, true}, Case{2, false}, Case{-1, false}}) {
        EXPECT_EQ(p->processor()->canProcessSampleSize(c.size),
                  c.supported ? kResultTrue : kResultFalse)
            << c.size;
        // Only success or failure is compared, since the error code of a refused setup does not
        // matter here. All sizes go through the same instance, one after the other.
        EXPECT_EQ(p->setupProcessing(44100.0, 256, static_cast<SampleSize>(c.size)) == kResultOk,
                  c.supported)
            << c.size;
    }
}

// Passes when the component offers the interface and the call returns; the flags themselves are
// not checked.
TEST(BusConsistency, ProcessContextRequirementsAnswered)
{
    auto p = makePlugin();
    auto req = vst3host::queryAs<IProcessContextRequirements>(p->component());
    ASSERT_TRUE(req);
    req->getProcessContextRequirements();
}

// Aux is switched on and off again, then both main buses are activated although they are active by
// default; each call must succeed.
TEST(BusConsistency, BusActivation)
{
    auto p = makePlugin();
    EXPECT_EQ(p->activateBus(kInput, 1, true), kResultOk);
    EXPECT_EQ(p->activateBus(kInput, 1, false), kResultOk);
    EXPECT_EQ(p->activateBus(kInput, 0, true), kResultOk);
    EXPECT_EQ(p->activateBus(kOutput, 0, true), kResultOk);
    // Activation changes no bus description.
    expectBuses(*p, kInput, kDefaultInputs);
}

// Covers the first index past the end in each direction and a negative one. Only the result code
// is checked, not what becomes of arr.
TEST(BusConsistency, ArrangementsOfBusesThatDoNotExist)
{
    auto p = makePlugin();
    SpeakerArrangement arr = 12345;
    EXPECT_NE(p->processor()->getBusArrangement(kInput, 2, arr), kResultOk);
    EXPECT_NE(p->processor()->getBusArrangement(kOutput, 1, arr), kResultOk);
    EXPECT_NE(p->processor()->getBusArrangement(kOutput, -1, arr), kResultOk);
}
