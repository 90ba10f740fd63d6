// The host's view of the slots: exported parameters and their rules, value and text
// conversions, host writes, user edits, initialisation, the unit and the object's interfaces.

#include "TestPlug.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace testplug;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The host addresses slots by their own index, so the bypass needs an ID outside 0..kNumParams-1;
// the tests reach it through this constant.
constexpr ParamID kHostBypass = iplug::IPlugVST3::kBypassParamID;

// Runs each test on a freshly initialised plug, seen through its IEditController pointer. Tests
// write through one side and read through the other: what the host was told comes from
// `controller`, what the slot holds comes from `plug`.
class Controller : public testing::Test {
protected:
    // Expects the conversion to succeed, so it suits known IDs only; refusals are tested by
    // calling the controller directly.
    std::string Text(ParamID id, double normalized)
    {
        String128 text{};
        EXPECT_EQ(controller->getParamStringByValue(id, normalized, text), kResultOk);
        return ToUtf8(text);
    }

    // The result starts at -1, outside the normalized range, so a call that reports success
    // without writing a value still fails the comparison.
    double ValueOf(ParamID id, const char* text)
    {
        String128 utf16{};
        copyUtf8ToUtf16(utf16, 128, text);
        double normalized = -1.;
        EXPECT_EQ(controller->getParamValueByString(id, utf16, normalized), kResultOk) << text;
        return normalized;
    }

    // Must stay declared before `controller`, which is initialised from it and only borrows the
    // object; members are initialised in declaration order.
    Initialized plug;
    IEditController* controller = plug.plug.get();
};

} // namespace

TEST_F(Controller, TheBypassParameterThenOnePerSlot)
{
    struct Expect {
        ParamID id;
        const char* title;
        const char* units;
        int32 stepCount;
        double defaultNormalized;
        int32 flags;
    };
    // Listed by index, not by ID: the bypass comes first, so slot n sits at index n + 1. The gain
    // runs from -24 to 12, which puts its default of 0 dB at 24 / 36. Mode's default is 1 of 0..2,
    // hence 0.5, and its three values make two steps. 0x10009 combines the VST3 flags for bypass
    // (0x10000), list (8) and automatable (1).
    const Expect expect[] = {
        {kHostBypass, "Bypass", "", 1, 0., 0x10009},
        {kGain, "Gain", "dB", 0, 24. / 36., 1},
        {kMode, "Mode", "", 2, 0.5, 1}, // "Hard" names the default, so no units
        {kLevel, "", "", 1, 0., 1},
    };
    ASSERT_EQ(controller->getParameterCount(), 4);
    for (int32 i = 0; i < 4; ++i) {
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
    // The valid indices are 0 to 3, so these two are the nearest ones outside on either side.
    ParameterInfo info{};
    EXPECT_NE(controller->getParameterInfo(4, info), kResultOk);
    EXPECT_NE(controller->getParameterInfo(-1, info), kResultOk);
}

TEST(VST3Parameters, UnitsGiveWayToTheDefaultsDisplayTextAndFlagsFollowTheSlot)
{
    // The fixture won't do here: the parameter list is built by initialize(), so the slots have to
    // be redefined before that call.
    auto plug = MakePlug();
    // Gives the slot a real unit label, so an empty units text below can only come from the rule
    // that a display text for the default suppresses it.
    plug->GetParam(kMode)->InitInt("Mode", 1, 0, 2, "x");
    plug->GetParam(kLevel)->InitDouble("Level", 0.5, 0., 1., 0.01, "",
                                       iplug::IParam::kFlagCannotAutomate);
    auto host = vst3host::HostApplication::create("x");
    ASSERT_EQ(plug->initialize(HostContext(host)), kResultOk);
    ParameterInfo info{};
    // getParameterInfo takes an index, not an ID, hence the 1 for the bypass in front of the
    // slots.
    plug->getParameterInfo(1 + kMode, info);
    EXPECT_EQ(ToUtf8(info.units), ""); // "Hard" still names the default
    plug->getParameterInfo(1 + kLevel, info);
    EXPECT_EQ(info.flags, 0);
    EXPECT_EQ(info.stepCount, 0);
}

TEST_F(Controller, ValueToTextAndBack)
{
    struct ToText {
        ParamID id;
        double normalized;
        const char* text;
    };
    // Stepped slots round to the nearest step: 0.74 of 0..2 is 1.48 and gives 1, "Hard", while
    // 0.75 is 1.5 and goes up to 2, "Auto". Gain is linear, so 0.6 × 36 - 24 = -2.4, and 1.5 is
    // clamped to the top of the range. The bypass switches at 0.5.
    const ToText toText[] = {
        {kGain, 24. / 36., "0.0"},  {kGain, 0., "-24.0"},     {kGain, 0.5, "-6.0"},
        {kGain, 0.6, "-2.4"},       {kMode, 0.5, "Hard"},     {kMode, 0.74, "Hard"},
        {kMode, 0.75, "Auto"},      {kLevel, 0.5, "1"},       {kLevel, 0.49, "0"},
        {kGain, 1.5, "12.0"},       {kHostBypass, 0., "off"}, {kHostBypass, 1., "on"},
        {kHostBypass, 0.49, "off"}, {kHostBypass, 0.5, "on"},
    };
    for (const ToText& c : toText)
        EXPECT_EQ(Text(c.id, c.normalized), c.text) << "ID " << c.id << " " << c.normalized;

    struct FromText {
        ParamID id;
        const char* text;
        double normalized;
    };
    // A display text is matched by name, and numbers are clamped and rounded as plain values: "7"
    // becomes 2 and "0.4" becomes 0. The unit after "-6" is ignored, giving 18 / 36. "abc" ends at
    // 0 dB, which is both the plain value zero and the slot's default, so this case doesn't tell
    // the two apart.
    const FromText fromText[] = {
        {kMode, "Auto", 1.},     {kMode, "7", 1.},          {kMode, "0.4", 0.},
        {kGain, "-6 dB", 0.5},   {kGain, "abc", 24. / 36.}, {kGain, "99", 1.},
        {kHostBypass, "on", 1.}, {kHostBypass, "off", 0.},
    };
    for (const FromText& c : fromText)
        EXPECT_NEAR(ValueOf(c.id, c.text), c.normalized, 1e-12) << "ID " << c.id << " " << c.text;

    // The bypass list knows only its two texts; unknown IDs are refused.
    String128 text{};
    copyUtf8ToUtf16(text, 128, "maybe");
    double normalized = 0.;
    EXPECT_NE(controller->getParamValueByString(kHostBypass, text, normalized), kResultOk);
    EXPECT_NE(controller->getParamValueByString(42, text, normalized), kResultOk);
    EXPECT_NE(controller->getParamStringByValue(42, 0., text), kResultOk);
    // The missing output buffer is reported with its own code, even though the ID is valid.
    EXPECT_EQ(controller->getParamStringByValue(kGain, 0., nullptr), kInvalidArgument);
}

TEST_F(Controller, TextsAreTheSameInACommaLocale)
{
    // In this locale the C library's number functions use a comma. Formatting through them would
    // give "-2,4", and parsing "-2.4" would stop at the point and yield -2. setlocale returns null
    // and changes nothing when the locale isn't installed.
    const char* const locale = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (!locale)
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/setup.sh test makes it)";
    // Both conversions run first and are compared only after the "C" locale is back, because the
    // locale belongs to the whole process and would leak into later tests.
    const std::string text = Text(kGain, 0.6);
    const double back = ValueOf(kGain, "-2.4");
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(text, "-2.4");
    EXPECT_DOUBLE_EQ(back, 0.6);
}

TEST_F(Controller, NormalizedAndPlain)
{
    struct Case {
        ParamID id;
        double normalized, plain;
    };
    // Plain values come back already rounded and clamped: 0.8 × 2 = 1.6 gives 2, and 1.2 counts as
    // 1, so 12 dB.
    const Case toPlain[] = {{kGain, 0.5, -6.}, {kMode, 0.5, 1.},       {kMode, 0.8, 2.},
                            {kGain, 1.2, 12.}, {kHostBypass, 0.7, 1.}, {kHostBypass, 0.2, 0.}};
    for (const Case& c : toPlain)
        EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(c.id, c.normalized), c.plain) << c.id;

    // The same struct read in the other direction. The plain value is constrained before it is
    // normalized: 1.4 rounds to 1 and gives 0.5, and 150 is clamped to 12 and gives 1.
    const Case toNormalized[] = {
        {kGain, 0.5, -6.}, {kMode, 0.5, 1.4}, {kGain, 1., 150.}, {kHostBypass, 1., 1.}};
    for (const Case& c : toNormalized)
        EXPECT_DOUBLE_EQ(controller->plainParamToNormalized(c.id, c.plain), c.normalized) << c.id;
}

TEST_F(Controller, HostWritesSetTheSlotWithoutOnParamChange)
{
    // One host write has three effects, checked in turn: the slot takes the plain value (0.5 × 36
    // - 24 = -6), the host side reads back 0.5, and the normalized value is published for whoever
    // calls TakePublishedValue. OnParamChange stays out of it.
    EXPECT_EQ(controller->setParamNormalized(kGain, 0.5), kResultOk);
    EXPECT_EQ(plug->GetParam(kGain)->Value(), -6.);
    EXPECT_EQ(controller->getParamNormalized(kGain), 0.5);
    EXPECT_TRUE(plug->paramChanges.empty());
    double delegated = -1.;
    EXPECT_TRUE(plug->TakePublishedValue(kGain, delegated));
    EXPECT_EQ(delegated, 0.5);

    // The host side keeps what the host wrote, clamped; a NaN counts as 0.
    EXPECT_EQ(controller->setParamNormalized(kMode, 1.5), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(kMode), 1.0);
    // A NaN fails every comparison, so a plain min/max clamp could let it through; here it has to
    // arrive as 0, which is -24 dB in the slot.
    EXPECT_EQ(controller->setParamNormalized(kGain, std::numeric_limits<double>::quiet_NaN()),
              kResultOk);
    EXPECT_EQ(controller->getParamNormalized(kGain), 0.);
    EXPECT_EQ(plug->GetParam(kGain)->Value(), -24.);

    // The bypass parameter only changes on the host side.
    EXPECT_EQ(controller->setParamNormalized(kHostBypass, 1.), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(kHostBypass), 1.);
    EXPECT_FALSE(plug->GetBypassed());

    // kNumParams is the first ID past the slots: the write is refused, and the read falls back to
    // 0 since getParamNormalized has no way to report an error.
    EXPECT_NE(controller->setParamNormalized(kNumParams, 0.5), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(kNumParams), 0.);
}

TEST_F(Controller, UserEditsReachTheHostAndTheEngine)
{
    using Call = vst3host::ComponentHandler::Call;
    auto handler = vst3host::ComponentHandler::create();
    EXPECT_EQ(controller->setComponentHandler(handler.get()), kResultOk);
    plug->BeginInformHostOfParamChangeFromUI(kGain);
    // Deliberately above 1: the host, the slot and the host-side value must all see the clamped
    // 1.0, not 1.25.
    plug->SendParameterValueFromUI(kGain, 1.25);
    plug->EndInformHostOfParamChangeFromUI(kGain);
    using Record = vst3host::ComponentHandler::Record;
    EXPECT_EQ(handler->records(), (std::vector<Record>{{Call::BeginEdit, kGain, 0.0, 0},
                                                       {Call::PerformEdit, kGain, 1.0, 0},
                                                       {Call::EndEdit, kGain, 0.0, 0}}));
    EXPECT_EQ(plug->GetParam(kGain)->Value(), 12.);
    EXPECT_EQ(controller->getParamNormalized(kGain), 1.);
    // Unlike a host write, a user edit does call OnParamChange, exactly once for the whole
    // gesture.
    EXPECT_EQ(plug->paramChanges, std::vector<int>{kGain});
    // The handler is local to this test while the fixture's plug lives longer, so it is detached
    // before it goes out of scope.
    EXPECT_EQ(controller->setComponentHandler(nullptr), kResultOk);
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
        // Created in every case, but for the null name it isn't handed over: that case initialises
        // with no context at all.
        auto host = vst3host::HostApplication::create(c.hostName ? c.hostName : "");
        ASSERT_EQ(plug->initialize(c.hostName ? HostContext(host) : nullptr), kResultOk);
        EXPECT_EQ(plug->GetHost(), c.expect);
        // Every slot is announced once, in slot order, to both the engine and the UI hooks.
        EXPECT_EQ(plug->paramChanges, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(plug->uiChanges, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(plug->getParameterCount(), 4);

        // Initialising twice is refused; terminate allows it again.
        plug->ClearRecords();
        // A null context is accepted after terminate() below, so this refusal comes from the plug
        // being initialised already, not from the argument. The records were cleared just before
        // to show that a refused call announces nothing.
        EXPECT_NE(plug->initialize(nullptr), kResultOk);
        EXPECT_TRUE(plug->paramChanges.empty());
        EXPECT_EQ(plug->terminate(), kResultOk);
        EXPECT_EQ(plug->initialize(nullptr), kResultOk);
        EXPECT_EQ(plug->paramChanges.size(), 3u);
    }
}

TEST_F(Controller, RootUnitOnlyAndNoPrograms)
{
    IUnitInfo* units = plug.plug.get();
    ASSERT_EQ(units->getUnitCount(), 1);
    UnitInfo info{};
    ASSERT_EQ(units->getUnitInfo(0, info), kResultOk);
    EXPECT_EQ(info.id, 0);
    // In VST3, -1 stands for "no parent" here and "no program list" below. The root's ID 0 is the
    // unitId that the exported parameters carry.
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

TEST_F(Controller, NoViewWithoutAnEditor)
{
    // "editor" is the one view type VST3 defines, so this null result comes from the plug having
    // no editor, not from an unknown name.
    EXPECT_EQ(controller->createView("editor"), nullptr);
    EXPECT_EQ(controller->createView("other"), nullptr);
    EXPECT_EQ(controller->createView(nullptr), nullptr);
}

TEST(VST3Object, AnswersItsInterfacesWithAdjustedPointersAndCountsReferences)
{
    // Created bare so that the reference count starts at exactly 1 and this test accounts for
    // every reference itself.
    auto* plug = new TestPlug();
    struct Case {
        const char* name;
        const char* iid;
        void* expect;
    };
    // Each base class has its own address inside the object, so every answer must be the pointer
    // adjusted for that interface. FUnknown and IPluginBase are reachable through several bases;
    // the cast by way of IComponent picks the one the plug has to return.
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
    // Tracks the expected count: the initial reference plus one for each successful query, so 1 +
    // 7 = 8 after the loop.
    uint32 refs = 1;
    for (const Case& c : cases) {
        void* obj = nullptr;
        EXPECT_EQ(plug->queryInterface(c.iid, &obj), kResultOk) << c.name;
        EXPECT_EQ(obj, c.expect) << c.name;
        ++refs;
    }
    // Starts as a non-null dummy to show that a refused query clears the output pointer. It takes
    // no reference either, or the counts below would be off by one.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(plug->queryInterface(IPlugView::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);

    EXPECT_EQ(plug->addRef(), refs + 1);
    // Release through another interface's pointer works the same.
    auto* processor = static_cast<IAudioProcessor*>(plug);
    // addRef brought the count to 9. Eight releases return 8 down to 1, and the one after the loop
    // returns 0 and destroys the object, so `plug` and `processor` must not be used after it.
    for (uint32 n = refs + 1; n > 1; --n)
        EXPECT_EQ(processor->release(), n - 1);
    EXPECT_EQ(processor->release(), 0u); // deleted
}
