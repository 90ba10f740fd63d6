// The host's view of the parameters, the units, initialisation and the interfaces the
// object answers.

#include "TestPlug.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace testplug;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

class InitializedPlug : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(plug->initialize(&host), kResultOk);
        controller = plug.get();
    }

    std::string Text(ParamID id, double normalized)
    {
        String128 text{};
        EXPECT_EQ(controller->getParamStringByValue(id, normalized, text), kResultOk);
        return ToUtf8(text);
    }

    double ValueOf(ParamID id, const char* text)
    {
        String128 utf16{};
        copyUtf8ToUtf16(utf16, 128, text);
        double normalized = -1.;
        EXPECT_EQ(controller->getParamValueByString(id, utf16, normalized), kResultOk) << text;
        return normalized;
    }

    FakeHostApplication host{"Test Host"};
    PlugPtr plug = MakePlug();
    IEditController* controller = nullptr;
};

} // namespace

TEST_F(InitializedPlug, ElevenHostParametersInOrder)
{
    struct Expect {
        ParamID id;
        const char* title;
        const char* units;
        int32 stepCount;
        double defaultNormalized;
        int32 flags;
    };
    const Expect expect[] = {
        {65536, "Bypass", "", 1, 0., 0x10009},
        {0, "Input Gain", "dB", 0, 0.8125, 1},
        {1, "Threshold", "", 0, 0., 1},
        {2, "Output", "dB", 0, 0.5, 1},
        {3, "Sidechain Filter", "Hz", 0, 0., 1},
        {4, "DC Threshold", "", 0, 0.5, 1},
        {5, "Mix", "%", 0, 1., 1},
        {6, "", "", 1, 0., 1},
        {7, "Time Constant", "", 5, 0., 1},
        {8, "Bypass", "", 1, 1., 1},
        {9, "External Sidechain", "", 1, 0., 1},
    };
    ASSERT_EQ(controller->getParameterCount(), 11);
    for (int32 i = 0; i < 11; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        SCOPED_TRACE(testing::Message() << "index " << i);
        EXPECT_EQ(info.id, expect[i].id);
        EXPECT_EQ(ToUtf8(info.title), expect[i].title);
        EXPECT_EQ(ToUtf8(info.shortTitle), "");
        EXPECT_EQ(ToUtf8(info.units), expect[i].units);
        EXPECT_EQ(info.stepCount, expect[i].stepCount);
        EXPECT_EQ(info.defaultNormalizedValue, expect[i].defaultNormalized);
        EXPECT_EQ(info.unitId, 0);
        EXPECT_EQ(info.flags, expect[i].flags);
        EXPECT_EQ(controller->getParamNormalized(info.id), expect[i].defaultNormalized);
    }
    ParameterInfo info{};
    EXPECT_NE(controller->getParameterInfo(11, info), kResultOk);
    EXPECT_NE(controller->getParameterInfo(-1, info), kResultOk);
}

TEST(VST3Parameters, UnitsAreEmptyWhenTheValueHasADisplayText)
{
    auto plug = MakePlug();
    plug->GetParam(kTimeConstant)->InitInt("Time Constant", 0, 0, 5, "ms");
    plug->GetParam(kTimeConstant)->SetDisplayText(0, "fast");
    plug->GetParam(kMix)->SetDisplayText(50, "half"); // not the current value
    ASSERT_EQ(plug->initialize(&HostNamed("x")), kResultOk);
    ParameterInfo info{};
    plug->getParameterInfo(1 + kTimeConstant, info);
    EXPECT_EQ(ToUtf8(info.units), "");
    plug->getParameterInfo(1 + kMix, info);
    EXPECT_EQ(ToUtf8(info.units), "%");
}

TEST_F(InitializedPlug, ValueToTextAndBack)
{
    struct ToText {
        ParamID id;
        double normalized;
        const char* text;
    };
    const ToText toText[] = {
        {0, 0.8125, "-18"},
        {2, 0.5, "0.0"},
        {5, 1., "100"},
        {6, 0.5, "1"},
        {6, 0.49, "0"},
        {7, 0.5, "0.8ms - 5sec"},
        {7, 0., "0.2ms - 0.3sec"},
        {2, 0.5785, "3.1"},
        {1, 0.37, "3.7"},
        {3, 0.0005, "1"},
        {0, 1.5, "0"},
        {65536, 0., "off"},
        {65536, 1., "on"},
        {65536, 0.49, "off"},
        {65536, 0.5, "on"},
    };
    for (const ToText& c : toText)
        EXPECT_EQ(Text(c.id, c.normalized), c.text) << "ID " << c.id << " " << c.normalized;

    struct FromText {
        ParamID id;
        const char* text;
        double normalized;
    };
    const FromText fromText[] = {
        {7, "0.4ms - Auto", 1.}, {7, "7", 1.},      {7, "2.4", 0.4},
        {2, "3.14", 0.5785},     {4, "abc", 0.},    {0, "-18", 0.8125},
        {5, "150 %", 1.},        {65536, "on", 1.}, {65536, "off", 0.},
    };
    for (const FromText& c : fromText)
        EXPECT_NEAR(ValueOf(c.id, c.text), c.normalized, 1e-12) << "ID " << c.id << " " << c.text;

    // The bypass list knows only its two texts.
    String128 text{};
    copyUtf8ToUtf16(text, 128, "maybe");
    double normalized = 0.;
    EXPECT_NE(controller->getParamValueByString(65536, text, normalized), kResultOk);
    EXPECT_NE(controller->getParamValueByString(42, text, normalized), kResultOk);
    EXPECT_NE(controller->getParamStringByValue(42, 0., text), kResultOk);
}

TEST_F(InitializedPlug, NormalizedAndPlain)
{
    struct Case {
        ParamID id;
        double normalized, plain;
    };
    const Case toPlain[] = {{0, 0.8125, -18.}, {7, 0.5, 3.},     {7, 0.4, 2.},
                            {2, 1.2, 20.},     {65536, 0.7, 1.}, {65536, 0.2, 0.}};
    for (const Case& c : toPlain)
        EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(c.id, c.normalized), c.plain) << c.id;

    const Case toNormalized[] = {
        {0, 0.8125, -18.}, {2, 0.5785, 3.14}, {7, 0.4, 2.4}, {5, 1., 150.}, {65536, 1., 1.}};
    for (const Case& c : toNormalized)
        EXPECT_DOUBLE_EQ(controller->plainParamToNormalized(c.id, c.plain), c.normalized) << c.id;
}

TEST_F(InitializedPlug, SetParamNormalizedSetsTheSlotWithoutOnParamChange)
{
    plug->ClearRecords();
    EXPECT_EQ(controller->setParamNormalized(kMix, 0.25), kResultOk);
    EXPECT_EQ(plug->GetParam(kMix)->Value(), 25.);
    EXPECT_EQ(controller->getParamNormalized(kMix), 0.25);
    EXPECT_TRUE(plug->paramChanges.empty());
    double delegated = -1.;
    EXPECT_TRUE(plug->TakeDelegateValue(kMix, delegated));
    EXPECT_EQ(delegated, 0.25);

    EXPECT_EQ(controller->setParamNormalized(kTimeConstant, 0.5), kResultOk);
    EXPECT_EQ(plug->GetParam(kTimeConstant)->Value(), 3.);

    // The host side keeps what the host wrote, clamped.
    EXPECT_EQ(controller->setParamNormalized(testplug::kOutput, 1.5), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(testplug::kOutput), 1.0);

    // The bypass parameter only changes on the host side.
    EXPECT_EQ(controller->setParamNormalized(65536, 1.), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(65536), 1.);
    EXPECT_FALSE(plug->GetBypassed());

    // Not-a-number from the host counts as 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(controller->setParamNormalized(kInputGain, nan), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(kInputGain), 0.);
    EXPECT_EQ(plug->GetParam(kInputGain)->Value(), -96.);
    EXPECT_EQ(Text(65536, nan), "off");
    EXPECT_EQ(Text(kMix, nan), "0");
    EXPECT_EQ(controller->plainParamToNormalized(65536, nan), 0.);

    EXPECT_NE(controller->setParamNormalized(10, 0.5), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(10), 0.);
}

TEST(VST3Initialize, CallsOnParamChangeForAllSlotsAndIdentifiesTheHost)
{
    struct Case {
        const char* hostName; // nullptr: no host application
        iplug::EHost expect;
    };
    const Case cases[] = {
        {"REAPER", iplug::kHostReaper},
        {"WaveLab Pro", iplug::kHostWaveLab},
        {"Unnamed", iplug::kHostUnknown},
        {nullptr, iplug::kHostUnknown},
    };
    for (const Case& c : cases) {
        auto plug = MakePlug();
        EXPECT_EQ(plug->getParameterCount(), 0) << "parameters appear at initialisation";
        FUnknown* context = c.hostName ? &HostNamed(c.hostName) : nullptr;
        ASSERT_EQ(plug->initialize(context), kResultOk);
        EXPECT_EQ(plug->GetHost(), c.expect);
        EXPECT_EQ(plug->paramChanges, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_EQ(plug->uiChanges, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_EQ(plug->getParameterCount(), 11);

        // Initialising twice is refused; terminate allows it again.
        plug->ClearRecords();
        EXPECT_NE(plug->initialize(nullptr), kResultOk);
        EXPECT_TRUE(plug->paramChanges.empty());
        EXPECT_EQ(plug->terminate(), kResultOk);
        EXPECT_EQ(plug->initialize(nullptr), kResultOk);
        EXPECT_EQ(plug->paramChanges.size(), 10u);
    }
}

TEST_F(InitializedPlug, RootUnitOnlyAndNoPrograms)
{
    IUnitInfo* units = plug.get();
    ASSERT_EQ(units->getUnitCount(), 1);
    UnitInfo info{};
    ASSERT_EQ(units->getUnitInfo(0, info), kResultOk);
    EXPECT_EQ(info.id, 0);
    EXPECT_EQ(info.parentUnitId, -1);
    EXPECT_EQ(ToUtf8(info.name), "Root");
    EXPECT_EQ(info.programListId, -1);
    EXPECT_NE(units->getUnitInfo(1, info), kResultOk);
    EXPECT_EQ(units->getProgramListCount(), 0);
    ProgramListInfo list{};
    EXPECT_NE(units->getProgramListInfo(0, list), kResultOk);
    String128 name{};
    EXPECT_NE(units->getProgramName(0, 0, name), kResultOk);
    EXPECT_EQ(units->getSelectedUnit(), 0);
}

TEST_F(InitializedPlug, NoViewYet)
{
    EXPECT_EQ(controller->createView("editor"), nullptr);
    EXPECT_EQ(controller->createView("other"), nullptr);
    EXPECT_EQ(controller->createView(nullptr), nullptr);
}

TEST(VST3Object, AnswersItsInterfacesWithAdjustedPointersAndCountsReferences)
{
    auto* plug = new TestPlug();
    struct Case {
        const char* name;
        const char* iid;
        void* expect;
    };
    const Case cases[] = {
        {"FUnknown", FUnknown::iid, static_cast<FUnknown*>(static_cast<IComponent*>(plug))},
        {"IPluginBase", Steinberg::IPluginBase::iid,
         static_cast<Steinberg::IPluginBase*>(static_cast<IComponent*>(plug))},
        {"IComponent", IComponent::iid, static_cast<IComponent*>(plug)},
        {"IAudioProcessor", IAudioProcessor::iid, static_cast<IAudioProcessor*>(plug)},
        {"IProcessContextRequirements", IProcessContextRequirements::iid,
         static_cast<IProcessContextRequirements*>(plug)},
        {"IEditController", IEditController::iid, static_cast<IEditController*>(plug)},
        {"IUnitInfo", IUnitInfo::iid, static_cast<IUnitInfo*>(plug)},
    };
    uint32 refs = 1;
    for (const Case& c : cases) {
        void* obj = nullptr;
        EXPECT_EQ(plug->queryInterface(c.iid, &obj), kResultOk) << c.name;
        EXPECT_EQ(obj, c.expect) << c.name;
        ++refs;
    }
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(plug->queryInterface(IPlugView::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(plug->queryInterface(IConnectionPoint::iid, &obj), kNoInterface);

    EXPECT_EQ(plug->addRef(), refs + 1);
    // Release through another interface's pointer works the same.
    auto* processor = static_cast<IAudioProcessor*>(plug);
    for (uint32 n = refs + 1; n > 1; --n)
        EXPECT_EQ(processor->release(), n - 1);
    EXPECT_EQ(processor->release(), 0u); // deleted
}

TEST_F(InitializedPlug, UserEditsReachTheHostAndTheEngine)
{
    struct Handler : IComponentHandler {
        tresult PLUGIN_API queryInterface(const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return ++refs; }
        uint32 PLUGIN_API release() override { return --refs; }
        tresult PLUGIN_API beginEdit(ParamID id) override
        {
            calls.push_back("begin " + std::to_string(id));
            return kResultOk;
        }
        tresult PLUGIN_API performEdit(ParamID id, ParamValue v) override
        {
            calls.push_back("perform " + std::to_string(id) + " " + std::to_string(v));
            return kResultOk;
        }
        tresult PLUGIN_API endEdit(ParamID id) override
        {
            calls.push_back("end " + std::to_string(id));
            return kResultOk;
        }
        tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
        std::vector<std::string> calls;
        uint32 refs = 1;
    } handler;

    EXPECT_EQ(controller->setComponentHandler(&handler), kResultOk);
    EXPECT_EQ(handler.refs, 2u);
    plug->ClearRecords();
    plug->BeginInformHostOfParamChangeFromUI(kMix);
    plug->SendParameterValueFromUI(kMix, 1.25);
    plug->EndInformHostOfParamChangeFromUI(kMix);
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin 5", "perform 5 1.000000", "end 5"}));
    EXPECT_EQ(plug->GetParam(kMix)->Value(), 100.);
    EXPECT_EQ(controller->getParamNormalized(kMix), 1.);
    EXPECT_EQ(plug->paramChanges, std::vector<int>{kMix});
    EXPECT_EQ(controller->setComponentHandler(nullptr), kResultOk);
    EXPECT_EQ(handler.refs, 1u);
}
