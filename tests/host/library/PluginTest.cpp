// Driving a module's effect as a host does, against the fake gain module whose controller
// is a separate class.
#include "vst3host/vst3host.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst3host;

namespace {

// Every test gets a fresh fixture object from GoogleTest, so the module is loaded and the plug-in
// created anew each time. Parameter values, handler records and bus arrangements changed by one
// test do not reach the next.
class FakeGainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = Module::load(std::filesystem::path(FAKE_BUNDLES) / "FakeGain.vst3");
        PluginOptions options;
        // The host's name is given before creation because the component asks for it while it is
        // being set up, which the first test counts.
        options.host = HostApplication::create("Test Host");
        plugin = Plugin::create(module, options);
    }

    std::shared_ptr<Module> module;
    // Declared after the module, so it is destroyed first and the plug-in's objects go before the
    // fixture's reference to their code.
    std::unique_ptr<Plugin> plugin;
};

} // namespace

TEST_F(FakeGainTest, CreatesComponentAndSeparateControllerAndConnectsThem)
{
    EXPECT_TRUE(plugin->hasSeparateController());
    // The two pointers have different interface types, so both are cast to FUnknown to compare
    // them as objects.
    EXPECT_NE(static_cast<FUnknown*>(plugin->component()),
              static_cast<FUnknown*>(plugin->controller()));
    EXPECT_EQ(plugin->classInfo().name, "Fake Gain");
    // The component asked the host its name, and its greeting reached the controller
    // through a message the host created.
    EXPECT_EQ(plugin->host().nameQueries(), 1);
    // Parameter 1 is the read-only "Link" parameter. Its value of 1.0 is how the greeting shows
    // from outside, so this fails if the two halves were created but not connected.
    EXPECT_EQ(plugin->paramNormalized(1), 1.0);
}

TEST_F(FakeGainTest, DescribesBusesAndParameters)
{
    const auto in = plugin->buses(kAudio, kInput);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].name, "In");
    EXPECT_EQ(in[0].channelCount, 2);
    EXPECT_EQ(in[0].flags, BusInfo::kDefaultActive);
    // Asking for a kind of bus the plug-in does not have gives a count of zero, not an error.
    EXPECT_EQ(plugin->busCount(kEvent, kInput), 0);

    const auto params = plugin->parameters();
    ASSERT_EQ(params.size(), 2u);
    // The two bytes are the UTF-8 form of U+00B5, the micro sign. VST 3 strings are UTF-16, so the
    // title checks the conversion with a character outside ASCII.
    EXPECT_EQ(params[0].title, "Gain \xC2\xB5");
    EXPECT_EQ(params[0].units, "%");
    EXPECT_EQ(params[0].defaultNormalized, 0.5);
    EXPECT_EQ(params[1].flags, ParameterInfo::kIsReadOnly);
    EXPECT_EQ(plugin->parameter(1)->title, "Link");
    // An id that no parameter has gives an empty result, which a caller must test before
    // dereferencing it as the line above does.
    EXPECT_FALSE(plugin->parameter(99));

    // The gain's plain range is 0 to 100, so normalized 0.25 is shown as 25.0 and the text 40
    // parses to 0.4. A parameter without text, or text that is no number, gives an empty result.
    EXPECT_EQ(plugin->paramString(0, 0.25), "25.0");
    EXPECT_FALSE(plugin->paramString(1, 0.25));
    EXPECT_EQ(plugin->paramValueFromString(0, "40"), 0.4);
    EXPECT_FALSE(plugin->paramValueFromString(0, "loud"));
    EXPECT_EQ(plugin->normalizedToPlain(0, 0.5), 50.0);
    EXPECT_EQ(plugin->plainToNormalized(0, 50.0), 0.5);
    EXPECT_TRUE(plugin->units().empty());
}

TEST_F(FakeGainTest, NegotiatesArrangements)
{
    // An accepted proposal changes the channel counts too: the buses start with two channels and
    // report one afterwards.
    EXPECT_EQ(plugin->negotiateArrangements({SpeakerArr::kMono}, {SpeakerArr::kMono}), kResultOk);
    EXPECT_EQ(plugin->busArrangements(kInput), std::vector<SpeakerArrangement>{SpeakerArr::kMono});
    EXPECT_EQ(plugin->buses(kAudio, kOutput)[0].channelCount, 1);
    // A refused proposal leaves the plug-in's own arrangement.
    EXPECT_EQ(plugin->negotiateArrangements({SpeakerArr::kStereo, SpeakerArr::kStereo},
                                            {SpeakerArr::kStereo}),
              kResultFalse);
    // Mono is what the accepted proposal above set, so the refused one, with two inputs for a
    // single input bus, changed neither the arrangement nor its channel count.
    EXPECT_EQ(plugin->busArrangements(kOutput), std::vector<SpeakerArrangement>{SpeakerArr::kMono});
}

TEST_F(FakeGainTest, ControllerEditsReachTheComponentHandler)
{
    // One call on the controller must come back to the host's handler as a complete gesture:
    // begin, perform with the new value, end. The records are compared in order, so a missing or
    // swapped step fails.
    ASSERT_EQ(plugin->setParamNormalized(0, 0.75), kResultOk);
    using C = ComponentHandler::Call;
    const std::vector<ComponentHandler::Record> expected = {
        {C::BeginEdit, 0}, {C::PerformEdit, 0, 0.75}, {C::EndEdit, 0}};
    EXPECT_EQ(plugin->handler().records(), expected);
}

TEST_F(FakeGainTest, StateGoesToComponentAndController)
{
    double gain = 0.125;
    std::vector<std::uint8_t> bytes(8);
    // The fake's state is the eight raw bytes of one double. 0.125 is exact in binary, so the
    // comparisons below need no tolerance.
    std::memcpy(bytes.data(), &gain, 8);
    ASSERT_EQ(plugin->setState(bytes), kResultOk);
    EXPECT_EQ(plugin->getState(), bytes);
    // The controller is a separate object, so it shows 0.125 only because setState also hands it
    // the component's state.
    EXPECT_EQ(plugin->paramNormalized(0), 0.125);

    // The result is read separately because an empty state alone would not tell a controller with
    // nothing to save from one that failed.
    tresult r = kResultOk;
    EXPECT_TRUE(plugin->getControllerState(&r).empty());
    EXPECT_EQ(r, kResultOk);
    // Three bytes cannot hold a double, so the fake refuses them and the wrapper passes that
    // result on.
    EXPECT_EQ(plugin->setState(std::vector<std::uint8_t>(3)), kResultFalse);

    StreamFaults faults;
    faults.failWrites = true;
    auto broken = MemoryStream::create({}, faults);
    // The stream refuses writes, and the failure must come back through the plug-in to the caller,
    // not be lost as a short state.
    EXPECT_EQ(plugin->getState(broken.get()), kResultFalse);
}

TEST_F(FakeGainTest, ProcessesBothSampleSizesWithParameterChanges)
{
    // Both sizes run on the same plug-in instance. Setup is only allowed while the component is
    // inactive, so each pass ends by stopping processing and deactivating, in the reverse order of
    // the start.
    for (SampleSize size : {SampleSize::Float32, SampleSize::Float64}) {
        SCOPED_TRACE(static_cast<int>(size));
        ASSERT_TRUE(plugin->canProcess(size));
        ASSERT_EQ(plugin->setupProcessing(44100.0, 16, size), kResultOk);
        ASSERT_EQ(plugin->setActive(true), kResultOk);
        ASSERT_EQ(plugin->setProcessing(true), kResultOk);
        // Made after setupProcessing, since the buffers take their sample size and their limit of
        // 16 frames from it.
        auto buffers = plugin->makeBuffers();
        EXPECT_EQ(buffers->sampleSize(), size);
        EXPECT_EQ(buffers->maxFrames(), 16);
        const std::vector<double> ramp = {0.5, -1.0, 0.25, 0.1};
        buffers->setInput(0, 0, ramp);
        buffers->setInput(0, 1, ramp);
        auto changes = ParameterChanges::create();
        changes->add(0, 0.9, 0);
        // With points 0.9 at sample 0 and 0.5 at sample 3, all four samples are scaled by 0.5, not
        // only the last.
        changes->add(0, 0.5, 3); // the fake takes the last point
        ASSERT_EQ(plugin->process(*buffers, 4, changes.get()), kResultOk);
        for (int32 i = 0; i < 4; ++i) {
            const double exact = ramp[static_cast<size_t>(i)] * 0.5;
            // The same narrowing as a 32-bit path: input to float, product to float. Of the ramp's
            // values only 0.1 is inexact in binary, so it is the one that tells the two sizes
            // apart.
            const double converted =
                static_cast<float>(static_cast<float>(ramp[static_cast<size_t>(i)]) * 0.5);
            EXPECT_EQ(buffers->output(0, 1, i), size == SampleSize::Float32 ? converted : exact);
        }
        // A flush call carries changes without audio.
        auto later = ParameterChanges::create();
        later->add(0, 0.25);
        ASSERT_EQ(plugin->flush(later.get()), kResultOk);
        // No changes are passed here, so the gain of 0.25 can only come from the flush before it.
        // The first input sample is still 0.5, which gives 0.125.
        ASSERT_EQ(plugin->process(*buffers, 1), kResultOk);
        EXPECT_EQ(buffers->output(0, 0, 0),
                  size == SampleSize::Float32 ? static_cast<double>(0.5f * 0.25f) : 0.125);
        EXPECT_EQ(plugin->setProcessing(false), kResultOk);
        EXPECT_EQ(plugin->setActive(false), kResultOk);
    }
    // 7 is neither of the two sizes used above, and both the query and the setup must refuse it.
    EXPECT_FALSE(plugin->canProcess(static_cast<SampleSize>(7)));
    EXPECT_EQ(plugin->setupProcessing(44100.0, 16, static_cast<SampleSize>(7)), kResultFalse);
    EXPECT_EQ(plugin->latency(), 3u);
    EXPECT_EQ(plugin->tail(), 0u);
}

TEST_F(FakeGainTest, RendersInBlocksWithAutomation)
{
    ASSERT_EQ(plugin->setupProcessing(48000.0, 8, SampleSize::Float64), kResultOk);
    plugin->setActive(true);
    plugin->setProcessing(true);
    RenderRequest request;
    // One bus with two channels of 20 frames. The opposite signs show if the channels are swapped,
    // as only channel 1 is checked below.
    request.inputs = {{std::vector<double>(20, 1.0), std::vector<double>(20, -1.0)}};
    // The sizes repeat until the input is used up, and the last block is cut to fit: 3, 0, 8, 3,
    // 0, then 6 of 8, which makes 20.
    request.blockSizes = {3, 0, 8}; // a 0 makes a call with no samples
    std::vector<std::int64_t> starts;
    std::vector<int32> sizes;
    request.beforeBlock = [&](std::int64_t frame, int32 size, ParameterChanges& changes) {
        starts.push_back(frame);
        sizes.push_back(size);
        // An empty block shares its start with the one after it, so frames 3 and 14 are reported
        // twice. Frame 11 is reported once, so the change is added once.
        if (frame == 11)
            changes.add(0, 0.25);
    };
    const RenderResult r = render(*plugin, request);
    EXPECT_EQ(r.result, kResultOk);
    EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 3, 3, 11, 14, 14}));
    EXPECT_EQ(sizes, (std::vector<int32>{3, 0, 8, 3, 0, 6}));
    ASSERT_EQ(r.outputs.size(), 1u);
    ASSERT_EQ(r.outputs[0].size(), 2u);
    ASSERT_EQ(r.outputs[0][1].size(), 20u);
    // The default gain of 0.5 turns -1.0 into -0.5 up to frame 10, and the change takes hold from
    // frame 11.
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ(r.outputs[0][1][i], i < 11 ? -0.5 : -0.25) << i;
}

TEST_F(FakeGainTest, RenderAppliesChangesFromTheirBlockOn)
{
    ASSERT_EQ(plugin->setupProcessing(48000.0, 4, SampleSize::Float32), kResultOk);
    plugin->setActive(true);
    plugin->setProcessing(true);
    RenderRequest request;
    request.inputs = {{std::vector<double>(10, 1.0)}}; // the second channel reads zeros
    request.blockSizes = {4};
    std::vector<std::int64_t> starts;
    request.beforeBlock = [&](std::int64_t frame, int32 size, ParameterChanges& changes) {
        starts.push_back(frame);
        // Ten frames in blocks of four leave two for the call that starts at frame 8.
        EXPECT_EQ(size, frame == 8 ? 2 : 4);
        if (frame == 4)
            changes.add(0, 0.25);
    };
    const RenderResult r = render(*plugin, request);
    EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 4, 8}));
    EXPECT_EQ(r.calls, 3);
    // The block at frame 8 adds no change, so its 0.25 shows that the value set at frame 4 stays
    // in force.
    const std::vector<double> expected = {0.5, 0.5, 0.5, 0.5, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25};
    EXPECT_EQ(r.outputs[0][0], expected);
    EXPECT_EQ(r.outputs[0][1], std::vector<double>(10, 0.0));
}

TEST(PluginCreation, UnknownClassIdIsAnError)
{
    auto module = Module::load(std::filesystem::path(FAKE_BUNDLES) / "FakeGain.vst3");
    PluginOptions options;
    options.classId = ClassId{};
    try {
        Plugin::create(module, options);
        // Reached only if create returns. FAIL does not throw, so the catch below cannot swallow
        // it.
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::NoAudioEffectClass);
    }
}

TEST(PluginCreation, ModuleOutlivesTheHostsReferenceWhilePluginsLive)
{
    // The module keeps this address and writes to it on exit. It is declared before the plug-in,
    // so it is still there if the plug-in is destroyed at the end of the test.
    int exits = 0;
    std::unique_ptr<Plugin> plugin;
    {
        auto module = Module::load(std::filesystem::path(FAKE_BUNDLES) / "FakeGain.vst3");
        // The symbol is an untyped address and has to be cast to the function's exact signature
        // before the call. The counter is handed over before the plug-in exists, so no exit can go
        // uncounted.
        reinterpret_cast<void (*)(int*)>(module->symbol("FakeSetExitCounter"))(&exits);
        plugin = Plugin::create(module);
    }
    EXPECT_EQ(exits, 0);
    // The host's own module reference ended with the block above, so this call runs code that only
    // the plug-in keeps loaded.
    EXPECT_EQ(plugin->paramString(0, 1.0), "100.0");
    plugin.reset();
    EXPECT_EQ(exits, 1);
}
