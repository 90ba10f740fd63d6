// The host parameters: their descriptions, value conversions and texts.
#include "TovraneHost.h"

#include <clocale>
#include <locale>

using namespace tovrane_test;

namespace {

// Switches the process to a locale, C and C++ alike, and back to "C" at the end.
class ScopedLocale {
public:
    // A name the C library does not know makes setlocale return null, so active_ stays false and
    // the caller can skip its test.
    explicit ScopedLocale(const char* name)
    {
        if (!std::setlocale(LC_ALL, name))
            return;
        // The std::locale constructor throws std::runtime_error for a name the C++ library cannot
        // provide. The C locale has been switched by then, so the object still counts as active.
        try {
            std::locale::global(std::locale(name));
        } catch (const std::runtime_error&) {
        }
        active_ = true;
    }
    // Runs whether or not the switch succeeded, and sets "C" rather than whatever locale was in
    // force before.
    ~ScopedLocale()
    {
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
    }
    // A copy would reset the process to "C" when it died, while the original was still meant to
    // hold its locale.
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    bool active() const { return active_; }

private:
    bool active_ = false;
};

// GoogleTest builds a new fixture for each test, so every test starts with its own instance and
// values set in one cannot reach another.
class Parameters : public ::testing::Test {
protected:
    std::unique_ptr<Plugin> plugin = makePlugin();
};

} // namespace

TEST_F(Parameters, ElevenInOrderWithTheirDescriptions)
{
    // The rows stand in index order, since the loop below compares row i with the parameter at
    // index i. A stepCount of 0 means a continuous parameter; n means n + 1 discrete values, so
    // Time Constant with 5 has six.
    struct Expected {
        ParamID id;
        const char* title;
        const char* units;
        int32 stepCount;
        double defaultNormalized;
        int32 flags;
    };
    const Expected expected[] = {
        {Id::HostBypass, "Bypass", "", 1, 0.0, 0x10009},
        {Id::InputGain, "Input Gain", "dB", 0, 0.8125, 1},
        {Id::Threshold, "Threshold", "", 0, 0.0, 1},
        {Id::Output, "Output", "dB", 0, 0.5, 1},
        {Id::SidechainFilter, "Sidechain Filter", "Hz", 0, 0.0, 1},
        {Id::DCThreshold, "DC Threshold", "", 0, 0.5, 1},
        {Id::Mix, "Mix", "%", 0, 1.0, 1},
        {Id::Meter, "", "", 1, 0.0, 1},
        {Id::TimeConstant, "Time Constant", "", 5, 0.0, 1},
        {Id::Bypass, "Bypass", "", 1, 1.0, 1},
        {Id::ExternalSidechain, "External Sidechain", "", 1, 0.0, 1},
    };
    // Both counts are asserted before the loop, as a shorter list would otherwise be indexed past
    // its end.
    ASSERT_EQ(plugin->controller()->getParameterCount(), 11);
    const auto params = plugin->parameters();
    ASSERT_EQ(params.size(), 11u);
    for (size_t i = 0; i < 11; ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(params[i].id, expected[i].id);
        EXPECT_EQ(params[i].title, expected[i].title);
        EXPECT_EQ(params[i].shortTitle, "");
        EXPECT_EQ(params[i].units, expected[i].units);
        EXPECT_EQ(params[i].stepCount, expected[i].stepCount);
        EXPECT_EQ(params[i].defaultNormalized, expected[i].defaultNormalized);
        EXPECT_EQ(params[i].unitId, kRootUnitId);
        EXPECT_EQ(params[i].flags, expected[i].flags);
        // A fresh instance stands at its defaults.
        EXPECT_EQ(plugin->paramNormalized(expected[i].id), expected[i].defaultNormalized);
    }
    // Valid indices run from 0 to 10, so 11 and -1 are the nearest ones outside on either side.
    ParameterInfo info{};
    EXPECT_NE(plugin->controller()->getParameterInfo(11, info), kResultOk);
    EXPECT_NE(plugin->controller()->getParameterInfo(-1, info), kResultOk);
}

TEST_F(Parameters, OneRootUnitAndNoPrograms)
{
    // The one unit has no parent and no program list, which the interface expresses as -1 for both
    // IDs. It is the unit that the parameter descriptions give as their unitId.
    const auto units = plugin->units();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].id, 0);
    EXPECT_EQ(units[0].parentUnitId, -1);
    EXPECT_EQ(units[0].name, "Root");
    EXPECT_EQ(units[0].programListId, -1);
    auto unitInfo = vst3host::queryAs<IUnitInfo>(plugin->controller());
    ASSERT_TRUE(unitInfo);
    EXPECT_EQ(unitInfo->getProgramListCount(), 0);
    ProgramListInfo list{};
    EXPECT_NE(unitInfo->getProgramListInfo(0, list), kResultOk);
}

// Continuous parameters map linearly over their range: Output spans -20 to 20, so 0.25 gives -20 +
// 0.25 * 40 = -10. Time Constant and the switches round to a whole step: 0.39 * 5 = 1.95 gives 2.
// Meter is the exception, as its 0.5 stays 0.5 although it has a step count of 1.
TEST_F(Parameters, NormalizedToPlain)
{
    struct Case {
        ParamID id;
        double normalized;
        double plain;
    };
    const Case cases[] = {
        {Id::InputGain, 0.8125, -18.0},
        {Id::InputGain, 0.0, -96.0},
        {Id::InputGain, 1.0, 0.0},
        {Id::Threshold, 0.5, 5.0},
        {Id::Output, 0.5, 0.0},
        {Id::Output, 0.25, -10.0},
        {Id::SidechainFilter, 0.25, 250.0},
        {Id::DCThreshold, 0.5, 5.0},
        {Id::Mix, 0.37, 37.0},
        {Id::Meter, 0.5, 0.5},
        {Id::TimeConstant, 0.5, 3.0}, // 2.5 rounds half away from zero
        {Id::TimeConstant, 0.39, 2.0},
        {Id::TimeConstant, 1.0, 5.0},
        {Id::Bypass, 0.4, 0.0},
        {Id::Bypass, 0.5, 1.0},
        {Id::ExternalSidechain, 0.7, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(plugin->normalizedToPlain(c.id, c.normalized), c.plain)
            << c.id << " at " << c.normalized;
}

// Plain values outside the range are clamped, so -200 dB gives 0.0 and 150 % gives 1.0. Stepped
// parameters round before dividing: 2.4 becomes step 2, and 2 / 5 = 0.4.
TEST_F(Parameters, PlainToNormalized)
{
    struct Case {
        ParamID id;
        double plain;
        double normalized;
    };
    const Case cases[] = {
        {Id::InputGain, -18.0, 0.8125},
        {Id::InputGain, -200.0, 0.0},
        {Id::Output, 3.14, (3.14 - -20.0) / (20.0 - -20.0)},
        {Id::Mix, 150.0, 1.0},
        {Id::SidechainFilter, -5.0, 0.0},
        {Id::TimeConstant, 2.4, 0.4},
        {Id::TimeConstant, 7.0, 1.0},
        {Id::Bypass, 0.6, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(plugin->plainToNormalized(c.id, c.plain), c.normalized)
            << c.id << " at " << c.plain;
}

// Input Gain, Sidechain Filter and Mix show whole numbers; Threshold, DC Threshold and Output show
// one decimal. Time Constant shows the name of the nearest step, so 0.5 reads as step 3. Meter's
// text is rounded although its plain value is not, and only the host bypass reads "off" and "on".
TEST_F(Parameters, TextForValue)
{
    struct Case {
        ParamID id;
        double normalized;
        const char* text;
    };
    const Case cases[] = {
        {Id::InputGain, 0.8125, "-18"},
        {Id::InputGain, 0.0, "-96"},
        {Id::InputGain, 1.0, "0"},
        {Id::Threshold, 0.0, "0.0"},
        {Id::Threshold, 0.123, "1.2"},
        {Id::Output, 0.5, "0.0"},
        {Id::Output, 0.0, "-20.0"},
        {Id::Output, (3.14 - -20.0) / (20.0 - -20.0), "3.1"},
        // Rounds to a negative zero; the text reads back to a value that shows the same.
        {Id::Output, (-0.04 - -20.0) / (20.0 - -20.0), "0.0"},
        {Id::SidechainFilter, 0.0, "0"},
        {Id::SidechainFilter, 0.5, "500"},
        {Id::DCThreshold, 0.5, "5.0"},
        {Id::Mix, 1.0, "100"},
        {Id::Mix, 0.125, "13"},           // 12.5: halves round away from zero
        {Id::InputGain, 0.515625, "-47"}, // -46.5
        {Id::Meter, 0.5, "1"},
        {Id::Meter, 0.0, "0"},
        {Id::TimeConstant, 0.0, "0.2ms - 0.3sec"},
        {Id::TimeConstant, 0.2, "0.2ms - 0.8sec"},
        {Id::TimeConstant, 0.4, "0.4ms - 2sec"},
        {Id::TimeConstant, 0.5, "0.8ms - 5sec"},
        {Id::TimeConstant, 0.8, "0.2ms - Auto"},
        {Id::TimeConstant, 1.0, "0.4ms - Auto"},
        {Id::Bypass, 1.0, "1"},
        {Id::Bypass, 0.0, "0"},
        {Id::ExternalSidechain, 1.0, "1"},
        {Id::HostBypass, 0.0, "off"},
        {Id::HostBypass, 1.0, "on"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plugin->paramString(c.id, c.normalized), c.text)
            << c.id << " at " << c.normalized;
}

// A step name has to be matched as a whole before the text is tried as a number: "0.8ms - 5sec" is
// step 3, hence 0.6, while its leading 0.8 would round to step 1. Numbers are plain values,
// clamped and rounded as usual, and a unit after them is ignored: "-5 dB" gives (-5 + 20) / 40 =
// 0.375. Text without a number still succeeds, with 0.0.
TEST_F(Parameters, ValueForText)
{
    struct Case {
        ParamID id;
        const char* text;
        double normalized;
    };
    const Case cases[] = {
        {Id::TimeConstant, "0.4ms - Auto", 1.0},
        {Id::TimeConstant, "0.8ms - 5sec", 0.6},
        {Id::TimeConstant, "0.2ms - 0.3sec", 0.0},
        {Id::TimeConstant, "7", 1.0},
        {Id::TimeConstant, "2.4", 0.4},
        {Id::Output, "3.14", (3.14 - -20.0) / (20.0 - -20.0)},
        {Id::Output, "-5 dB", 0.375},
        {Id::InputGain, "-18", 0.8125},
        {Id::InputGain, "12", 1.0},
        {Id::DCThreshold, "loud", 0.0},
        {Id::DCThreshold, "", 0.0},
        {Id::Mix, "50%", 0.5},
        {Id::HostBypass, "on", 1.0},
        {Id::HostBypass, "off", 0.0},
    };
    for (const auto& c : cases) {
        const auto v = plugin->paramValueFromString(c.id, c.text);
        // The result is checked before it is dereferenced; a failed conversion ends the test here.
        ASSERT_TRUE(v) << c.id << " '" << c.text << "'";
        EXPECT_DOUBLE_EQ(*v, c.normalized) << c.id << " '" << c.text << "'";
    }
}

// This holds only if no two steps share a text. Several Time Constant names begin with the same
// "0.2ms", so the part after the dash has to count too.
TEST_F(Parameters, EveryStepReadsBackFromItsText)
{
    struct Case {
        ParamID id;
        int steps;
    };
    for (const Case c :
         {Case{Id::TimeConstant, 5}, Case{Id::Bypass, 1}, Case{Id::ExternalSidechain, 1},
          Case{Id::Meter, 1}, Case{Id::HostBypass, 1}}) {
        // The upper bound is inclusive, because a step count of n has n + 1 values, from 0 / n to
        // n / n.
        for (int k = 0; k <= c.steps; ++k) {
            const double n = static_cast<double>(k) / c.steps;
            const auto text = plugin->paramString(c.id, n);
            ASSERT_TRUE(text) << c.id;
            const auto back = plugin->paramValueFromString(c.id, *text);
            ASSERT_TRUE(back) << c.id << " '" << *text << "'";
            EXPECT_DOUBLE_EQ(*back, n) << c.id << " '" << *text << "'";
        }
    }
}

TEST_F(Parameters, SetNormalizedIsReadBackAndStaysOutOfTheHandler)
{
    // No process call follows in this test, so the saved state must show the new values without
    // one. Output at 0.3 is stored as -20 + 0.3 * 40 = -8.
    ASSERT_EQ(plugin->setParamNormalized(Id::Output, 0.3), kResultOk);
    EXPECT_DOUBLE_EQ(plugin->paramNormalized(Id::Output), 0.3);
    ASSERT_EQ(plugin->setParamNormalized(Id::Mix, 0.25), kResultOk);
    EXPECT_DOUBLE_EQ(plugin->paramNormalized(Id::Mix), 0.25);
    // The slot takes the value; a saved state shows it in plain units.
    EXPECT_DOUBLE_EQ(decode(plugin->getState()).slots[Id::Output], -8.0);
    EXPECT_DOUBLE_EQ(decode(plugin->getState()).slots[Id::Mix], 25.0);
    // A host's own write is not echoed back as an edit, and nothing asks for a restart.
    EXPECT_TRUE(plugin->handler().records().empty());
}

TEST_F(Parameters, InitializationAsksTheHostsName)
{
    // Creating the instance in the fixture is enough to cause the query. The number of queries is
    // left open, so asking more than once passes.
    EXPECT_GE(plugin->host().nameQueries(), 1);
}

TEST_F(Parameters, TextsDoNotFollowTheLocale)
{
    // Hosts on Linux run with their user's locale; a comma as decimal separator must neither
    // appear in the texts nor break reading them back.
    struct Case {
        ParamID id;
        double plain;
        const char* text;
    };
    const Case cases[] = {
        {Id::Output, 1.5, "1.5"},      {Id::Output, -12.3, "-12.3"},
        {Id::Threshold, 7.2, "7.2"},   {Id::DCThreshold, 0.4, "0.4"},
        {Id::InputGain, -18.0, "-18"}, {Id::SidechainFilter, 440.0, "440"},
    };
    // The instance already exists when the locale changes, so the conversions themselves must be
    // independent of it. The destructor restores "C" on every way out, including the skip and a
    // failed assertion, which keeps later tests unaffected.
    ScopedLocale german("de_DE.UTF-8");
    if (!german.active())
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/setup.sh test makes it)";
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ID " << c.id << ", " << c.text);
        const double n = plugin->plainToNormalized(c.id, c.plain);
        EXPECT_EQ(plugin->paramString(c.id, n), c.text);
        const auto back = plugin->paramValueFromString(c.id, c.text);
        ASSERT_TRUE(back);
        // The comparison can be this strict because no plain value in the table has more decimals
        // than its text shows. Reading "-12.3" by the German rules would stop at the point and
        // give -12.
        EXPECT_DOUBLE_EQ(plugin->normalizedToPlain(c.id, *back), c.plain);
    }
}
