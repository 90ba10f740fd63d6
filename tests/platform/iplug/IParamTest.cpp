#include "IParam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using iplug::IParam;

namespace {

// Slots shaped like the plug-in's: continuous in dB, continuous with a 0.1 step, stepped
// with display texts, and the untouched default slot.
struct Slots {
    Slots()
    {
        inputGain.InitDouble("Input Gain", -18., -96., 0., 1., "dB");
        output.InitDouble("Output", 0., -20., 20., 0.1, "dB");
        threshold.InitDouble("Threshold", 0., 0., 10., 0.1);
        mix.InitDouble("Mix", 100., 0., 100., 1., "%");
        sidechain.InitDouble("Sidechain Filter", 0., 0., 1000., 1., "Hz");
        dcThreshold.InitDouble("DC Threshold", 5., 0., 10., 0.1);
        timeConstant.InitInt("Time Constant", 0, 0, 5);
        const char* texts[] = {"0.2ms - 0.3sec", "0.2ms - 0.8sec", "0.4ms - 2sec",
                               "0.8ms - 5sec",   "0.2ms - Auto",   "0.4ms - Auto"};
        // The texts are keyed by value, and 0 to 5 covers the whole integer range of the slot.
        for (int i = 0; i < 6; ++i)
            timeConstant.SetDisplayText(i, texts[i]);
        bypass.InitInt("Bypass", 1, 0, 1);
    }

    // The constructor does not initialise meter, so it keeps the default range 0 to 1 with step 1
    // and shows how a bare slot behaves.
    IParam inputGain, output, threshold, mix, sidechain, dcThreshold, timeConstant, bypass, meter;
};

} // namespace

TEST(IParam, DefaultSlotIsUntouched)
{
    const IParam p;
    EXPECT_EQ(p.Type(), IParam::kTypeNone);
    EXPECT_STREQ(p.GetName(), "");
    EXPECT_STREQ(p.GetLabel(), "");
    EXPECT_STREQ(p.GetGroup(), "");
    EXPECT_EQ(p.GetMin(), 0.0);
    EXPECT_EQ(p.GetMax(), 1.0);
    EXPECT_EQ(p.GetStep(), 1.0);
    EXPECT_EQ(p.GetDefault(), 0.0);
    EXPECT_EQ(p.Value(), 0.0);
    EXPECT_EQ(p.GetDisplayPrecision(), 0);
    EXPECT_FALSE(p.GetStepped());
    EXPECT_TRUE(p.GetCanAutomate());
    EXPECT_EQ(p.NDisplayTexts(), 0);
}

TEST(IParam, InitDoubleEstablishesRangeValueDefaultAndPrecision)
{
    struct Case {
        double defaultVal, minVal, maxVal, step;
        double expectMax, expectValue;
        int expectPrecision;
    };
    // The maximum is raised to at least minimum + step: for 5..3 with step 1 it becomes 6, and the
    // default 4 is then clamped up to 5.
    const Case cases[] = {
        {-18., -96., 0., 1., 0., -18., 0},   {0., -20., 20., 0.1, 20., 0., 1},
        {0., 0., 0., 1., 1., 0., 0},         // maximum raised to minimum + step
        {4., 5., 3., 1., 6., 5., 0},         // maximum below minimum
        {150., 0., 100., 1., 100., 100., 0}, // default outside the range: value constrained
        {0.333, 0., 1., 0.01, 1., 0.333, 2}, // continuous values are not quantised
    };
    for (const Case& c : cases) {
        IParam p;
        p.InitDouble("p", c.defaultVal, c.minVal, c.maxVal, c.step);
        SCOPED_TRACE(testing::Message() << "default " << c.defaultVal << " range " << c.minVal
                                        << ".." << c.maxVal << " step " << c.step);
        EXPECT_EQ(p.Type(), IParam::kTypeDouble);
        EXPECT_EQ(p.GetMin(), c.minVal);
        EXPECT_EQ(p.GetMax(), c.expectMax);
        EXPECT_EQ(p.GetStep(), c.step);
        EXPECT_EQ(p.Value(), c.expectValue);
        EXPECT_EQ(p.GetDefault(), c.defaultVal); // stored unconstrained
        EXPECT_EQ(p.GetDisplayPrecision(), c.expectPrecision);
        EXPECT_FALSE(p.GetStepped());
    }
}

TEST(IParam, InitIntMakesASteppedIntegerSlot)
{
    Slots s;
    // InitInt takes no step; it sets the step to 1 and marks the slot as stepped, which is what
    // turns rounding on.
    EXPECT_EQ(s.timeConstant.Type(), IParam::kTypeInt);
    EXPECT_TRUE(s.timeConstant.GetStepped());
    EXPECT_EQ(s.timeConstant.GetStep(), 1.0);
    EXPECT_EQ(s.timeConstant.GetMin(), 0.0);
    EXPECT_EQ(s.timeConstant.GetMax(), 5.0);
    EXPECT_EQ(s.timeConstant.GetDisplayPrecision(), 0);
    EXPECT_EQ(s.bypass.Value(), 1.0);
    EXPECT_STREQ(s.bypass.GetLabel(), "");
    EXPECT_STREQ(s.bypass.GetGroup(), "");
}

TEST(IParam, TextsAreCutTo31Characters)
{
    // Nine characters over the limit, so the name, label, group and display text all have to be
    // shortened.
    const std::string longText(40, 'x');
    IParam p;
    p.InitDouble(longText.c_str(), 0., 0., 1., 1., longText.c_str(), 0, longText.c_str());
    p.SetDisplayText(0., longText.c_str());
    EXPECT_EQ(std::string(p.GetName()), std::string(31, 'x'));
    EXPECT_EQ(std::string(p.GetLabel()), std::string(31, 'x'));
    EXPECT_EQ(std::string(p.GetGroup()), std::string(31, 'x'));
    EXPECT_EQ(std::string(p.GetDisplayText(0.)), std::string(31, 'x'));
}

TEST(IParam, ConstrainRoundsSteppedSlotsThenClamps)
{
    Slots s;
    IParam halfSteps;
    // The flag makes a double slot round to multiples of its step, which otherwise only affects
    // the range and the display precision.
    halfSteps.InitDouble("half", 0., -5., 5., 0.5, "", IParam::kFlagStepped);
    IParam wide;
    wide.InitInt("wide", 0, -5, 5);
    IParam positive;
    // Zero lies outside this range, so a NaN that counts as 0 must still be clamped up to 1.
    positive.InitDouble("positive", 5., 1., 10., 1.);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case {
        const IParam* param;
        double in, expect;
    };
    // Rounding works on value / step with halves going away from zero: -0.75 / 0.5 is -1.5, which
    // becomes -2 and gives -1.0. Counting steps from the minimum -5 would give 8.5, then 9, and
    // end at -0.5 instead. Clamping comes second, so -0.5 on the time constant rounds to -1 and is
    // then raised to 0. The meter has step 1 but is not stepped, so 0.37 stays.
    const Case cases[] = {
        {&s.timeConstant, 2.5, 3.},
        {&s.timeConstant, 2.4, 2.},
        {&s.timeConstant, 2.6, 3.},
        {&s.timeConstant, 7., 5.},
        {&s.timeConstant, -3., 0.},
        {&s.timeConstant, -0.5, 0.},
        {&wide, -2.5, -3.},
        {&wide, -2.4, -2.},
        {&wide, 1.5, 2.},
        {&halfSteps, 0.74, 0.5},
        {&halfSteps, 0.75, 1.0},
        {&halfSteps, -0.75, -1.0},
        {&s.output, 3.14, 3.14},
        {&s.output, 25., 20.},
        {&s.output, -25., -20.},
        {&s.inputGain, -200., -96.},
        {&s.mix, 150., 100.},
        {&s.meter, 1.0125, 1.},
        {&s.meter, 0.37, 0.37},
        {&s.meter, -1., 0.},
        // A NaN counts as 0; infinities clamp.
        {&s.output, nan, 0.},
        {&s.timeConstant, nan, 0.},
        {&positive, nan, 1.},
        {&s.output, inf, 20.},
        {&s.timeConstant, -inf, 0.},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.param->GetName() << " " << c.in);
        EXPECT_EQ(c.param->Constrain(c.in), c.expect);
    }
}

TEST(IParam, SetStoresTheConstrainedValue)
{
    Slots s;
    s.timeConstant.Set(2.6);
    EXPECT_EQ(s.timeConstant.Value(), 3.);
    // The step of 0.1 does not quantise a continuous slot, so all the digits survive.
    s.output.Set(3.14159);
    EXPECT_EQ(s.output.Value(), 3.14159);
    s.mix.SetNormalized(0.25);
    EXPECT_EQ(s.mix.Value(), 25.);
    s.mix.SetToDefault();
    EXPECT_EQ(s.mix.Value(), 100.);
}

TEST(IParam, NormalizingIsLinearConstrainedAndClamped)
{
    Slots s;
    struct Case {
        const IParam* param;
        double plain, normalized;
    };
    // Plain to normalized.
    const Case toNormalized[] = {
        {&s.inputGain, -18., 0.8125}, {&s.inputGain, -200., 0.}, {&s.inputGain, 5., 1.},
        {&s.output, 0., 0.5},         {&s.mix, 100., 1.},        {&s.timeConstant, 2.4, 0.4},
        {&s.timeConstant, 7., 1.},    {&s.meter, 0.5, 0.5},      {&s.meter, 1.0125, 1.},
    };
    // The value is constrained first and then scaled: -18 on -96..0 gives 78 / 96 = 0.8125, and
    // 2.4 on the stepped 0..5 slot rounds to 2 and gives 2 / 5 = 0.4.
    for (const Case& c : toNormalized) {
        SCOPED_TRACE(testing::Message() << c.param->GetName() << " plain " << c.plain);
        EXPECT_DOUBLE_EQ(c.param->ToNormalized(c.plain), c.normalized);
    }
    // Normalized to plain.
    const Case fromNormalized[] = {
        {&s.inputGain, -18., 0.8125}, {&s.inputGain, 0., 1.5},    {&s.inputGain, -96., -0.5},
        {&s.timeConstant, 3., 0.5},   {&s.timeConstant, 2., 0.4}, {&s.output, 0., 0.5},
        {&s.meter, 0.5, 0.5},
    };
    // Here the plain column is the expected result. The input is limited to 0..1 first, so 1.5
    // gives the maximum 0 dB, and a stepped slot is rounded afterwards: 0.5 * 5 = 2.5 becomes 3.
    for (const Case& c : fromNormalized) {
        SCOPED_TRACE(testing::Message() << c.param->GetName() << " normalized " << c.normalized);
        EXPECT_DOUBLE_EQ(c.param->FromNormalized(c.normalized), c.plain);
    }
}

TEST(IParam, NotANumberNeverGetsThrough)
{
    Slots s;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN counts as 0 on whichever scale it arrives. Normalized 0 is the bottom of the range,
    // here -96.
    EXPECT_EQ(s.inputGain.FromNormalized(nan), -96.);
    EXPECT_EQ(s.inputGain.ToNormalized(nan), 1.); // 0 dB is the top of the range
    // Plain 0 is the middle of -20..20.
    EXPECT_EQ(s.output.ToNormalized(nan), 0.5);
    s.mix.Set(nan);
    EXPECT_EQ(s.mix.Value(), 0.);
    s.mix.SetNormalized(nan);
    EXPECT_EQ(s.mix.Value(), 0.);

    // A slot without range normalizes to 0.
    IParam flat;
    // With step 0 the maximum is not raised, so minimum and maximum are both 1. Normalizing must
    // avoid dividing by that zero width.
    flat.InitDouble("flat", 1., 1., 1., 0.);
    EXPECT_EQ(flat.GetMax(), 1.);
    EXPECT_EQ(flat.ToNormalized(1.), 0.);
}

TEST(IParam, DefaultNormalizedIsConstrainedAndClamped)
{
    Slots s;
    EXPECT_EQ(s.inputGain.GetDefault(true), 0.8125);
    EXPECT_EQ(s.output.GetDefault(true), 0.5);
    EXPECT_EQ(s.mix.GetDefault(true), 1.0);
    EXPECT_EQ(s.bypass.GetDefault(true), 1.0);
    IParam outside;
    outside.InitDouble("outside", 150., 0., 100., 1.);
    // The default is kept as given, 150, so the normalized form has to constrain it to 100 before
    // scaling. The plain form below returns it raw.
    EXPECT_EQ(outside.GetDefault(true), 1.0);
    EXPECT_EQ(outside.GetDefault(false), 150.0);
}

TEST(IParam, PrecisionFromStep)
{
    struct Case {
        double step;
        int precision;
    };
    // The result is the number of decimals needed to write the step, limited to 6: 0.25 needs two,
    // while 1/3 would never end and 1e-7 would need seven. A step of 0 gives no decimals.
    const Case cases[] = {{1., 0},   {2., 0},    {0., 0},   {0.1, 1},  {0.5, 1},    {0.01, 2},
                          {0.25, 2}, {0.001, 3}, {1e-5, 5}, {1e-7, 6}, {1. / 3., 6}};
    for (const Case& c : cases)
        EXPECT_EQ(IParam::PrecisionFromStep(c.step), c.precision) << "step " << c.step;
}

TEST(IParam, DisplayOfValues)
{
    Slots s;
    struct Case {
        const IParam* param;
        double value;
        bool normalized;
        bool withDisplayText;
        const char* expect;
    };
    // A normalized input is converted to plain first, so 0.8125 on the input gain reads -18. Then
    // a matching display text is used if allowed, otherwise the number with the slot's precision.
    // The meter's 0.5 must print as 1; rounding halves to even would print 0.
    const Case cases[] = {
        {&s.inputGain, -18., false, true, "-18"},
        {&s.inputGain, -17.5, false, true, "-18"}, // halves away from zero
        {&s.inputGain, -17.4, false, true, "-17"},
        {&s.inputGain, 0.8125, true, true, "-18"},
        {&s.output, 0., false, true, "0.0"},
        {&s.output, 0.5, true, true, "0.0"},
        {&s.output, 3.14, false, true, "3.1"},
        {&s.output, -20., false, true, "-20.0"},
        {&s.mix, 1., true, true, "100"},
        {&s.sidechain, 999.5, false, true, "1000"},
        {&s.timeConstant, 3., false, true, "0.8ms - 5sec"},
        {&s.timeConstant, 0.5, true, true, "0.8ms - 5sec"}, // 2.5 rounds to 3
        {&s.timeConstant, 3., false, false, "3"},
        {&s.timeConstant, 0., false, true, "0.2ms - 0.3sec"},
        {&s.meter, 0.5, true, true, "1"},
        {&s.meter, 0.49, false, true, "0"},
    };
    for (const Case& c : cases) {
        std::string text;
        c.param->GetDisplay(c.value, c.normalized, text, c.withDisplayText);
        EXPECT_EQ(text, c.expect) << c.param->GetName() << " " << c.value;
    }
}

TEST(IParam, NegativeZeroPrintsAsZero)
{
    Slots s;
    std::string text;
    s.output.GetDisplay(-0.0, false, text);
    EXPECT_EQ(text, "0.0");
    s.inputGain.GetDisplay(-0.0, false, text);
    EXPECT_EQ(text, "0");
    s.inputGain.GetDisplay(-0.4, false, text);
    EXPECT_EQ(text, "0");
    s.output.GetDisplay(-0.04, false, text);
    EXPECT_EQ(text, "0.0");
    s.output.GetDisplay(-0.05, false, text);
    EXPECT_EQ(text, "-0.1");
}

TEST(IParam, DisplayWithLabelAtDefaults)
{
    Slots s;
    struct Case {
        const IParam* param;
        const char* expect;
    };
    // The label follows after a space. A slot without a label gets no trailing space, and the time
    // constant shows its display text alone.
    const Case cases[] = {
        {&s.inputGain, "-18 dB"},
        {&s.threshold, "0.0"},
        {&s.output, "0.0 dB"},
        {&s.sidechain, "0 Hz"},
        {&s.dcThreshold, "5.0"},
        {&s.mix, "100 %"},
        {&s.timeConstant, "0.2ms - 0.3sec"},
    };
    for (const Case& c : cases) {
        std::string text;
        c.param->GetDisplayWithLabel(text);
        EXPECT_EQ(text, c.expect) << c.param->GetName();
    }
}

TEST(IParam, DisplayFunctionTakesOver)
{
    IParam p;
    // The function replaces the number formatting entirely; with precision 0 this slot would
    // otherwise print "2".
    p.InitDouble(
        "f", 2., 0., 10., 1., "", 0, "", IParam::ShapeLinear(), IParam::kUnitCustom,
        [](double v, std::string& out) { out = "v=" + std::to_string(static_cast<int>(v)); });
    std::string text;
    p.GetDisplay(text);
    EXPECT_EQ(text, "v=2");
}

TEST(IParam, TextToValue)
{
    Slots s;
    struct Case {
        const IParam* param;
        const char* text;
        double expect;
    };
    // An exact display text is tried first, then the longest decimal number at the start of the
    // text, skipping leading spaces. An exponent counts only when digits follow it, so "1e+" is 1.
    // Hexadecimal, "inf" and "nan" are not accepted: "0x10" stops after the first 0. With no
    // number at all the result is 0.
    const Case cases[] = {
        {&s.timeConstant, "0.4ms - Auto", 5.},
        {&s.timeConstant, "0.2ms - 0.3sec", 0.},
        {&s.timeConstant, "7", 7.}, // not constrained here
        {&s.timeConstant, "2.4", 2.4},
        {&s.output, "3.14", 3.14},
        {&s.dcThreshold, "abc", 0.},
        {&s.dcThreshold, "", 0.},
        {&s.dcThreshold, nullptr, 0.},
        {&s.output, "  3.5 dB", 3.5},
        {&s.output, "-1e1x", -10.},
        {&s.output, ".5", 0.5},
        {&s.output, "5.", 5.},
        {&s.output, "+2", 2.},
        {&s.output, "-", 0.},
        {&s.output, ".", 0.},
        {&s.output, "e5", 0.},
        {&s.output, "1e", 1.},
        {&s.output, "1e+", 1.},
        {&s.output, "2E-1", 0.2},
        {&s.output, "0x10", 0.},
        {&s.output, "inf", 0.},
        {&s.output, "nan", 0.},
        {&s.output, "1e-999", 0.},
        {&s.output, "0.8ms - 5sec", 0.8}, // a display text of another slot is just text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.param->GetName() << " '" << (c.text ? c.text : "(null)") << "'");
        EXPECT_EQ(c.param->StringToValue(c.text), c.expect);
    }
    // A number too large for a double becomes an infinity with its sign. The parser lets it
    // through, and normalizing later clamps it to the top of the range, giving 1.0 below.
    EXPECT_EQ(IParam::ParseLeadingNumber("1e999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(IParam::ParseLeadingNumber("-1e999"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(s.output.ToNormalized(s.output.StringToValue("1e999")), 1.0);
}

TEST(IParam, DisplayTextLookups)
{
    Slots s;
    double value = -1.;
    EXPECT_TRUE(s.timeConstant.MapDisplayText("0.4ms - 2sec", &value));
    EXPECT_EQ(value, 2.);
    // The match is case-sensitive.
    EXPECT_FALSE(s.timeConstant.MapDisplayText("0.4ms - 2SEC", &value));
    // The lookup by value is exact and does not round to the nearest step, so 2.5 has no text.
    EXPECT_EQ(s.timeConstant.GetDisplayText(2.5), nullptr);
    EXPECT_EQ(s.timeConstant.NDisplayTexts(), 6);
    EXPECT_STREQ(s.timeConstant.GetDisplayTextAtIdx(5, &value), "0.4ms - Auto");
    EXPECT_EQ(value, 5.);
    // Index 6 is one past the six texts and gives null. The value argument may be left out.
    EXPECT_EQ(s.timeConstant.GetDisplayTextAtIdx(6), nullptr);

    // The first pair with a value wins.
    IParam p;
    p.InitInt("p", 0, 0, 1);
    p.SetDisplayText(1., "first");
    p.SetDisplayText(1., "second");
    EXPECT_STREQ(p.GetDisplayText(1.), "first");
}

TEST(IParam, CannotAutomateFlag)
{
    IParam p;
    p.InitDouble("p", 0., 0., 1., 0.1, "", IParam::kFlagCannotAutomate);
    // The flag clears only the automation right; the slot is still continuous.
    EXPECT_FALSE(p.GetCanAutomate());
    EXPECT_FALSE(p.GetStepped());
}
