/*
 * Converts a parameter's value between plain, normalized (0 to 1) and displayed forms. InitDouble
 * sets the range and step the conversions work with; InitInt goes through it with a step of 1.
 * Both normalized directions pass through Constrain, which rounds and clamps. Display tries the
 * custom function, then the value's text, then formats a number; StringToValue goes back, texts
 * first, then the leading number, and leaves the result unconstrained.
 */
#include "IParam.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace iplug {

namespace {

// Null gives an empty string. strnlen stops at the limit, so a longer text is cut there and never
// read beyond it.
std::string Truncated(const char* text)
{
    if (!text)
        return {};
    return std::string(text, strnlen(text, IParam::kMaxTextLength));
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Power of ten of the first non-zero digit of a decimal number in [begin, end); tells an
// overflowing number from an underflowing one.
long DecimalExponent(const char* begin, const char* end)
{
    const char* mantissaEnd = begin;
    while (mantissaEnd != end && *mantissaEnd != 'e' && *mantissaEnd != 'E')
        ++mantissaEnd;

    long exponent = 0;
    if (mantissaEnd != end) {
        const char* e = mantissaEnd + 1;
        const bool negative = (*e == '-');
        if (*e == '+' || *e == '-')
            ++e;
        // The cap keeps a long run of exponent digits from overflowing the long.
        for (; e != end; ++e)
            exponent = std::min(exponent * 10 + (*e - '0'), 100000L);
        if (negative)
            exponent = -exponent;
    }

    const char* point = std::find(begin, mantissaEnd, '.');
    long power = 0;
    bool found = false;
    for (const char* c = begin; c != mantissaEnd && !found; ++c) {
        if (*c >= '1' && *c <= '9') {
            found = true;
            power = c < point ? static_cast<long>(point - c) - 1 : -static_cast<long>(c - point);
        }
    }
    // 1.5e400 gives 0 + 400 = 400, and 0.001e-400 gives -3 - 400 = -403. A mantissa of zeros gives
    // -1, which the caller treats as too small.
    return found ? power + exponent : -1;
}

} // namespace

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal,
                        double step, const char* label, int flags, const char* group,
                        const ShapeLinear&, EParamUnit unit, DisplayFunc displayFunc)
{
    // InitInt sets kTypeInt before it calls here, and that must stand.
    if (mType == kTypeNone)
        mType = kTypeDouble;

    mName = Truncated(name);
    mLabel = Truncated(label);
    mGroup = Truncated(group);
    mMin = minVal;
    // Keeps the range at least one step wide: minimum 0, maximum 0 and step 1 give a maximum of 1.
    mMax = std::max(maxVal, minVal + step);
    mStep = step;
    mDefault = defaultVal;
    mUnit = unit;
    mFlags = flags;
    mDisplayFunc = std::move(displayFunc);

    Set(defaultVal);
    mDisplayPrecision = PrecisionFromStep(step);
}

void IParam::InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label,
                     int flags, const char* group)
{
    if (mType == kTypeNone)
        mType = kTypeInt;

    InitDouble(name, defaultVal, minVal, maxVal, 1.0, label, flags | kFlagStepped, group);
}

void IParam::SetDisplayText(double value, const char* text)
{
    mDisplayTexts.emplace_back(value, Truncated(text));
}

double IParam::Constrain(double value) const
{
    // A value that is not a number counts as 0, as a missing one does.
    double v = std::isnan(value) ? 0.0 : value;
    // Rounding comes before clamping because it can leave the range: with step 4 and maximum 10,
    // 10 rounds to 12 and is then pulled back to 10. Steps count from 0, not from mMin.
    if (GetStepped())
        v = std::round(v / mStep) * mStep;
    if (v < mMin)
        v = mMin;
    if (v > mMax)
        v = mMax;
    return v;
}

double IParam::ToNormalized(double value) const
{
    const double range = mMax - mMin;
    if (!(range > 0.0))
        return 0.0;
    const double n = (Constrain(value) - mMin) / range;
    return std::clamp(n, 0.0, 1.0);
}

double IParam::FromNormalized(double normalized) const
{
    // Without this, Constrain would turn the NaN into the plain value 0, which in a range of -10
    // to 10 is the middle, not the minimum.
    if (std::isnan(normalized))
        normalized = 0.0;
    return Constrain(mMin + normalized * (mMax - mMin));
}

double IParam::GetDefault(bool normalized) const
{
    return normalized ? ToNormalized(mDefault) : mDefault;
}

const char* IParam::GetDisplayText(double value) const
{
    // The match is exact, and the first of several texts for one value wins. The pointer holds
    // only until mDisplayTexts changes.
    for (const auto& [v, text] : mDisplayTexts) {
        if (v == value)
            return text.c_str();
    }
    return nullptr;
}

bool IParam::MapDisplayText(const char* text, double* value) const
{
    if (!text)
        return false;
    for (const auto& [v, t] : mDisplayTexts) {
        if (t == text) {
            if (value)
                *value = v;
            return true;
        }
    }
    return false;
}

const char* IParam::GetDisplayTextAtIdx(int idx, double* value) const
{
    if (idx < 0 || idx >= NDisplayTexts())
        return nullptr;
    if (value)
        *value = mDisplayTexts[idx].first;
    return mDisplayTexts[idx].second.c_str();
}

void IParam::GetDisplay(std::string& display, bool withDisplayText) const
{
    GetDisplay(Value(), false, display, withDisplayText);
}

void IParam::GetDisplay(double value, bool normalized, std::string& display,
                        bool withDisplayText) const
{
    if (normalized)
        value = FromNormalized(value);

    if (mDisplayFunc) {
        display.clear();
        mDisplayFunc(value, display);
        return;
    }

    if (withDisplayText) {
        if (const char* text = GetDisplayText(value); text && *text) {
            display = text;
            return;
        }
    }

    // An exact zero prints without a minus sign.
    if (value == 0.0)
        value = 0.0;

    // Numbers are written the same in every locale (a host runs with its user's): always a
    // point as the decimal separator, and no grouping.
    char buf[352];
    std::to_chars_result written;
    // Rounding first sends halves away from zero, so 2.5 shows as 3 where to_chars alone would
    // give 2. The int cast is defined only within int's range; larger values, infinities and NaN
    // take the other branch.
    if (mDisplayPrecision == 0) {
        const double rounded = std::round(value);
        if (std::fabs(rounded) < 2147483648.0)
            written = std::to_chars(buf, buf + sizeof(buf), static_cast<int>(rounded));
        else
            written = std::to_chars(buf, buf + sizeof(buf), rounded, std::chars_format::fixed, 0);
    } else {
        written = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed,
                                mDisplayPrecision);
    }
    const char* begin = buf;
    const char* end = written.ec == std::errc() ? written.ptr : buf;
    // A negative value that rounds to zero at the precision prints as zero too.
    if (end - begin > 1 && *begin == '-' &&
        std::all_of(begin + 1, end, [](char c) { return c == '0' || c == '.'; }))
        ++begin;
    display.assign(begin, end);
}

void IParam::GetDisplayWithLabel(std::string& display, bool withDisplayText) const
{
    GetDisplay(display, withDisplayText);
    const double value = Value();
    // The label is left off when the value's whole part has a text, even if a number is shown:
    // with a text at 0, 0.5 gets no label.
    const bool hasTextForWholePart = std::isfinite(value) && GetDisplayText(std::trunc(value));
    if (!mLabel.empty() && !hasTextForWholePart) {
        display += ' ';
        display += mLabel;
    }
}

double IParam::StringToValue(const char* text) const
{
    double value = 0.0;
    if (MapDisplayText(text, &value))
        return value;
    return ParseLeadingNumber(text);
}

// Counts the multiplications by 10 until the step is whole: 0.25 becomes 2.5, then 25, so 2
// decimals.
int IParam::PrecisionFromStep(double step)
{
    for (int p = 0; p < kMaxDisplayPrecision; ++p) {
        if (step == std::floor(step))
            return p;
        step *= 10.0;
    }
    return kMaxDisplayPrecision;
}

double IParam::ParseLeadingNumber(const char* text)
{
    if (!text)
        return 0.0;

    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }

    // Extent of digits [. digits] [e [sign] digits], with at least one mantissa digit.
    const char* start = p;
    const char* q = p;
    int mantissaDigits = 0;
    while (IsDigit(*q)) {
        ++q;
        ++mantissaDigits;
    }
    if (*q == '.') {
        ++q;
        while (IsDigit(*q)) {
            ++q;
            ++mantissaDigits;
        }
    }
    // Words such as "inf" and "nan" end here as 0; from_chars would accept them.
    if (mantissaDigits == 0)
        return 0.0;

    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-')
            ++e;
        // An e with no digits after it is not an exponent: "3em" reads as 3.
        if (IsDigit(*e)) {
            while (IsDigit(*e))
                ++e;
            q = e;
        }
    }

    double value = 0.0;
    const auto result = std::from_chars(start, q, value, std::chars_format::general);
    // from_chars leaves value unchanged here and does not say which way it failed: 1e400 becomes
    // HUGE_VAL, 1e-400 becomes 0.
    if (result.ec == std::errc::result_out_of_range)
        value = DecimalExponent(start, q) > 0 ? HUGE_VAL : 0.0;
    else if (result.ec != std::errc())
        return 0.0;
    return negative ? -value : value;
}

} // namespace iplug
