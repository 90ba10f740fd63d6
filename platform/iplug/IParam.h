#pragma once

// One parameter slot: range, step, default, texts and the current value in plain units.
// The value is a relaxed atomic; everything else is written while the plug-in is built
// and only read afterwards.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace iplug {

// A normalized value kept within 0..1; not a number counts as 0.
inline double Clamp01(double value)
{
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

class IParam {
public:
    enum EParamType { kTypeNone, kTypeBool, kTypeInt, kTypeEnum, kTypeDouble };

    enum EFlags {
        kFlagsNone = 0,
        kFlagCannotAutomate = 0x1,
        kFlagStepped = 0x2,
    };

    enum EParamUnit {
        kUnitPercentage,
        kUnitSeconds,
        kUnitMilliseconds,
        kUnitSamples,
        kUnitDB,
        kUnitLinearGain,
        kUnitPan,
        kUnitPhase,
        kUnitDegrees,
        kUnitMeters,
        kUnitRate,
        kUnitRatio,
        kUnitFrequency,
        kUnitOctaves,
        kUnitCents,
        kUnitAbsCents,
        kUnitSemitones,
        kUnitMIDINote,
        kUnitMIDICC,
        kUnitCustom
    };

    // Every slot maps linearly between its range and 0..1.
    struct ShapeLinear {};

    using DisplayFunc = std::function<void(double value, std::string& display)>;

    // Longest name, label, group or display text kept, in bytes.
    static constexpr int kMaxTextLength = 31;
    // Precision used when no power of ten up to 10^5 makes the step whole.
    static constexpr int kMaxDisplayPrecision = 6;

    IParam() = default;
    IParam(const IParam&) = delete;
    IParam& operator=(const IParam&) = delete;

    void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                    const char* label = "", int flags = 0, const char* group = "",
                    const ShapeLinear& shape = ShapeLinear(), EParamUnit unit = kUnitCustom,
                    DisplayFunc displayFunc = nullptr);

    void InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label = "",
                 int flags = 0, const char* group = "");

    // Adds a (value, text) pair; the first pair with a value wins on lookup.
    void SetDisplayText(double value, const char* text);

    double Value() const { return mValue.load(std::memory_order_relaxed); }
    int Int() const { return static_cast<int>(Value()); }
    bool Bool() const { return Value() >= 0.5; }

    // Stores the constrained value.
    void Set(double value) { mValue.store(Constrain(value), std::memory_order_relaxed); }
    void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }
    void SetToDefault() { Set(mDefault); }

    // Stepped slots round to the step (halves away from zero), then every value is clamped.
    // A NaN counts as 0.
    double Constrain(double value) const;

    // Plain to normalized: constrained, mapped linearly, clamped to 0..1.
    double ToNormalized(double value) const;
    // Normalized to plain: mapped linearly, then constrained; a NaN counts as 0.
    double FromNormalized(double normalized) const;

    double GetNormalized() const { return ToNormalized(Value()); }
    double GetDefault(bool normalized = false) const;

    // Text of a value. With withDisplayText a display text that has exactly the value wins.
    void GetDisplay(std::string& display, bool withDisplayText = true) const;
    void GetDisplay(double value, bool normalized, std::string& display,
                    bool withDisplayText = true) const;
    // The display of the current value, followed by a space and the label when the slot has
    // a label and no display text belongs to the whole part of the value.
    void GetDisplayWithLabel(std::string& display, bool withDisplayText = true) const;

    // Plain value of a text: a display text's value, else the leading decimal number,
    // else 0. Not constrained.
    double StringToValue(const char* text) const;

    // The display text whose value is exactly value, or nullptr.
    const char* GetDisplayText(double value) const;
    // The value of the display text equal to text, if there is one.
    bool MapDisplayText(const char* text, double* value) const;
    int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }
    const char* GetDisplayTextAtIdx(int idx, double* value = nullptr) const;

    EParamType Type() const { return mType; }
    EParamUnit Unit() const { return mUnit; }
    const char* GetName() const { return mName.c_str(); }
    const char* GetLabel() const { return mLabel.c_str(); }
    const char* GetGroup() const { return mGroup.c_str(); }
    double GetMin() const { return mMin; }
    double GetMax() const { return mMax; }
    double GetRange() const { return mMax - mMin; }
    double GetStep() const { return mStep; }
    int GetDisplayPrecision() const { return mDisplayPrecision; }
    int GetFlags() const { return mFlags; }
    bool GetStepped() const { return (mFlags & kFlagStepped) != 0; }
    bool GetCanAutomate() const { return (mFlags & kFlagCannotAutomate) == 0; }
    bool HasDisplayFunc() const { return static_cast<bool>(mDisplayFunc); }

    // The smallest p in 0..5 for which step * 10^p is whole, else 6.
    static int PrecisionFromStep(double step);
    // The leading decimal number of text (after spaces), or 0 when it has none.
    static double ParseLeadingNumber(const char* text);

private:
    EParamType mType = kTypeNone;
    EParamUnit mUnit = kUnitCustom;
    std::atomic<double> mValue{0.0};
    double mMin = 0.0;
    double mMax = 1.0;
    double mStep = 1.0;
    double mDefault = 0.0;
    int mDisplayPrecision = 0;
    int mFlags = kFlagsNone;
    std::string mName;
    std::string mLabel;
    std::string mGroup;
    DisplayFunc mDisplayFunc;
    std::vector<std::pair<double, std::string>> mDisplayTexts;
};

} // namespace iplug
