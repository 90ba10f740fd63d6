/*
 * Turns control values into the per-sample coefficients that process() in the header reads. A
 * time-constant index selects a row of seconds, and setup() converts that row with the sample rate
 * stored by reset(). So reset() has to run before setup(), and a new rate needs setup() again,
 * because reset() leaves the old coefficients in place.
 */
#include "LevelDetector.h"

namespace {

// Attack times are the single-precision milliseconds scaled in double precision.
const double kAttack02 = static_cast<double>(0.2f) * 0.001;
const double kAttack04 = static_cast<double>(0.4f) * 0.001;
const double kAttack08 = static_cast<double>(0.8f) * 0.001;

const LevelDetector::TimeConstants kTable[6] = {
    {kAttack02, 0.3, 0.0},  // "0.2ms - 0.3sec"
    {kAttack02, 0.8, 0.0},  // "0.2ms - 0.8sec"
    {kAttack04, 2.0, 0.0},  // "0.4ms - 2sec"
    {kAttack08, 5.0, 0.0},  // "0.8ms - 5sec"
    {kAttack02, 2.0, 10.0}, // "0.2ms - Auto"
    {kAttack04, 0.3, 25.0}, // "0.4ms - Auto"
};

const LevelDetector::TimeConstants kOutOfRange = {kAttack04, 1.0, 0.0};

} // namespace

LevelDetector::TimeConstants LevelDetector::timeConstants(int index)
{
    if (index >= 0 && index < 6)
        return kTable[index];
    return kOutOfRange;
}

void LevelDetector::reset(double sr)
{
    sampleRate = sr;
    envelope = 0.0f;
    autoEnvelope = 0.0f;
    preState = 0.0f;
    autoMode = false;
}

void LevelDetector::setup(double thresholdControl, double dcThresholdControl,
                          double sidechainFilterHz, int timeConstant)
{
    // Decibels to linear gain: a control of 6 gives -12 dB, about 0.251.
    threshold = static_cast<float>(std::pow(10.0, (thresholdControl * -2.0) / 20.0));
    autoMode = timeConstant >= 4;

    const TimeConstants tc = timeConstants(timeConstant);
    // One-pole coefficient exp(-1 / (rate * seconds)): 0.2 ms at 44100 Hz spans 8.82 samples and
    // gives about 0.893.
    attack = static_cast<float>(std::exp(-1.0 / (sampleRate * tc.attack)));
    release = static_cast<float>(std::exp(-1.0 / (sampleRate * tc.release)));
    if (timeConstant >= 4)
        autoRelease = static_cast<float>(std::exp(-1.0 / (tc.secondRelease * sampleRate)));

    dcThreshold = static_cast<float>(dcThresholdControl);

    // The added 20 Hz keeps the corner above zero when the control is 0.
    const double t = std::tan((sidechainFilterHz + 20.0) * 3.141592653589793 / sampleRate);
    preCoef = static_cast<float>((t - 1.0) / (t + 1.0));
}
