#include "Tovrane.h"

#include "ColourCompensation.h"
#include "TovraneEditor.h"

#include <cmath>

namespace {

// exp(dB * kDbToFactor) turns decibels into an amplitude factor: -6 dB gives about 0.501 and 0 dB
// gives exactly 1.
constexpr double kDbToFactor = 0.1151292546497;    // ln(10) / 20
constexpr double kMakeUpGain = 3.2734069487883053; // exp(10.3 * kDbToFactor)
constexpr double kHarmonicDrive = 0.095;
// Lines the dry signal up with the wet one, which the colour stage returns one kColourBlockSize
// block late. The latency in PluginConfig is a separate literal 64, so a new block size means
// changing all three.
constexpr int kDryDelaySamples = 64;
constexpr int kColourBlockSize = 64;

// A host's non-finite sample is taken as silence: one would otherwise stay in every
// recursive state of the engine for good.
inline double FiniteOrSilence(double x)
{
    return std::isfinite(x) ? x : 0.0;
}

// Flushes subnormals to zero while it lives; restores the caller's mode.
class ScopedFlushDenormals {
public:
    // Saves the thread's MXCSR register and sets two bits on top of it, so the caller's rounding
    // mode and exception masks stay in force. With enable false the register is left alone and the
    // destructor writes back the value it already had.
    explicit ScopedFlushDenormals(bool enable) : mSaved(__builtin_ia32_stmxcsr())
    {
        if (enable)
            __builtin_ia32_ldmxcsr(mSaved | kFlushToZero | kDenormalsAreZero);
    }
    ~ScopedFlushDenormals() { __builtin_ia32_ldmxcsr(mSaved); }
    // A copy would write the saved mode back a second time, at the end of its own life.
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    // Flush-to-zero acts on subnormal results, denormals-are-zero on subnormal operands; both are
    // needed to keep them out of the arithmetic altogether.
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned mSaved;
};

} // namespace

Tovrane::Tovrane(const iplug::InstanceInfo& info) : iplug::IPlugVST3(info, PluginConfig())
{
    InitParams(*this);
    mMakeGraphicsFunc = [this]() { return MakeTovraneGraphics(*this); };
    mLayoutFunc = LayoutTovraneEditor;
}

// Converts user units into the factors the audio loop needs, so that no exponential is computed
// per sample. Each setting is one independent atomic, which is why relaxed ordering is enough.
// Slots without a case, such as kMeter, change nothing.
void Tovrane::OnParamChange(int paramIdx)
{
    // Must come before GetParam, which would otherwise be asked for a slot outside the table.
    if (paramIdx < 0 || paramIdx >= kNumParams)
        return;
    const double v = GetParam(paramIdx)->Value();
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (paramIdx) {
    case kInputGain:
        // The offset puts 0 dB of drive at a setting of -12: the default -18 gives -6 dB, or about
        // 0.501. At the minimum, -96, the factor is still about 0.00006, so ProcessBlock can
        // divide by it.
        mInputGain.store(std::exp((12.0 + v) * kDbToFactor), relaxed);
        break;
    case kThreshold:
        // Doubles the range, from 0 to 10 on the knob to 0 to 20 in the detector.
        mThreshold.store(v + v, relaxed);
        break;
    case kOutput:
        mOutputGain.store(std::exp(v * kDbToFactor), relaxed);
        break;
    case kSidechainFilter:
        mSidechainFilterHz.store(v, relaxed);
        break;
    case kDCThreshold:
        // Maps 0 to 10 onto 0 to 0.5; the default 5 becomes 0.25.
        mDcThreshold.store(v / 20.0, relaxed);
        break;
    case kMix:
        mMix.store(v / 100.0, relaxed);
        break;
    case kTimeConstant:
        mTimeConstant.store(static_cast<std::int32_t>(v), relaxed);
        break;
    case kBypass:
        mBypass.store(static_cast<std::int32_t>(v), relaxed);
        break;
    case kExternalSidechain:
        mExternalSidechain.store(static_cast<std::int32_t>(v), relaxed);
        break;
    default:
        break;
    }
}

void Tovrane::OnPrepare()
{
    const double sr = GetSampleRate();
    // The colour stage's buffers and response spectra depend on the rate alone.
    for (auto& convolver : mConvolver) {
        // At an unchanged rate the response spectra are kept and the rebuild is skipped. The
        // signal history then stays too, until ResetEngine clears it.
        if (!convolver.isPreparedFor(static_cast<float>(sr), kColourBlockSize))
            convolver.prepare(static_cast<float>(sr), kColourBlockSize);
    }
    // Starts at zero in the class, so the wet signal is silent until this has run once.
    mColourCompensation = colourCompensationGain(sr);
}

void Tovrane::OnReset()
{
    ResetEngine();
}

// Clears the signal histories but does not touch mColourCompensation, so it relies on OnPrepare
// having run for the current rate. It must stay free of allocation because ProcessBlock can reach
// it.
void Tovrane::ResetEngine()
{
    const double sr = GetSampleRate();
    for (auto& detector : mDetector)
        detector.reset(sr);
    // The same state as preparing the stage again at this rate, without allocating.
    for (auto& convolver : mConvolver)
        convolver.clear();
    for (auto& line : mDryDelay)
        line.reset();
    for (auto& blocker : mDCBlocker)
        blocker.reset(sr);
}

bool Tovrane::EngineStateIsFinite() const
{
    // Once non-finite, each of these values stays so (their recursions carry it on), so
    // looking at them after a block is enough. A non-finite sample inside the colour stage
    // reaches its whole output block, whose first sample stands for all.
    bool finite = std::isfinite(mMeter.state);
    for (int side = 0; side < 2; ++side) {
        const LevelDetector& d = mDetector[side];
        const DCBlocker& b = mDCBlocker[side];
        const Biquad& f = mSidechainHP[side];
        const F660CONV& c = mConvolver[side];
        for (double v : {double(d.envelope), double(d.autoEnvelope), double(d.preState),
                         double(b.lastIn), double(b.lastOut), f.z1, f.z2, mWet[side], mGain[side]})
            finite = finite && std::isfinite(v);
        // An unprepared convolver has empty buffers, and element 0 must not be read from them. The
        // overlap is checked as well because it is added into the next block's output.
        if (!c.outputBuffer.empty())
            finite =
                finite && std::isfinite(c.outputBuffer[0]) && std::isfinite(c.overlapBuffer[0]);
    }
    return finite;
}

// Zeroes the whole block, because the check comes after the loop and bad samples may already have
// been written anywhere in it.
void Tovrane::RecoverFromNonFiniteState(double** outputs, int nFrames)
{
    for (int ch = 0; ch < 2; ++ch) {
        for (int i = 0; i < nFrames; ++i)
            outputs[ch][i] = 0.0;
    }
    ResetEngine();
    // A reset keeps these; any of them may hold what went wrong.
    for (auto& filter : mSidechainHP)
        filter.z1 = filter.z2 = 0.0;
    mMeter.state = 1.0;
    // ProcessBlock sends this value to the editor right after the recovery, so it has to be finite
    // again here.
    mMeterValue = 1.0;
    mGain[0] = mGain[1] = 0.0;
    mWet[0] = mWet[1] = 0.0;
}

// Needs four input pointers, main left and right followed by sidechain left and right, and two
// output pointers. An empty block skips the engine but still sends the last meter value.
void Tovrane::ProcessBlock(double** inputs, double** outputs, int nFrames)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const double sr = GetSampleRate();

    if (nFrames > 0) {
        // Flushing subnormals keeps silence as cheap as signal; the decaying states it cuts
        // short are below 1e-37.
        ScopedFlushDenormals flush(mFlushDenormals.load(relaxed));

        // These settings hold for the whole block, while the gains, mix, bypass and sidechain
        // choice are loaded per sample and can change within it.
        const double threshold = mThreshold.load(relaxed);
        const double dcThreshold = mDcThreshold.load(relaxed);
        // The filter's settings, and whether it runs at all, change only at block boundaries.
        const double filterHz = mSidechainFilterHz.load(relaxed);
        const int timeConstant = mTimeConstant.load(relaxed);
        for (int side = 0; side < 2; ++side)
            mDetector[side].setup(threshold, dcThreshold, filterHz, timeConstant);
        // The filter takes its frequency as a fraction of the sample rate: 96 Hz at 48000 Hz is
        // 0.002. At 0 Hz it is still configured, but the loop below leaves it out.
        for (int side = 0; side < 2; ++side)
            mSidechainHP[side].setBiquad(Biquad::kHighpass, filterHz / sr, 0.707, 0.0);

        const double meterCoefficient = VUClass::coefficient(sr);
        const double compensation = mColourCompensation;

        const double* inL = inputs[0];
        const double* inR = inputs[1];
        const double* scL = inputs[2];
        const double* scR = inputs[3];
        double* outL = outputs[0];
        double* outR = outputs[1];

        // The harmonic stage is memoryless, so it runs over a run of driven samples at a time;
        // every sample goes through the same operations as in the one-sample form.
        constexpr int kRun = 64;
        // Fixed arrays on the stack, 5 * 64 * 8 = 2560 bytes, keep the audio thread free of
        // allocation.
        double inputGains[kRun];
        double dryInL[kRun];
        double dryInR[kRun];
        double drivenL[kRun];
        double drivenR[kRun];

        for (int start = 0; start < nFrames; start += kRun) {
            // The last run takes what is left: 150 frames are handled as 64, 64 and 22.
            const int run = nFrames - start < kRun ? nFrames - start : kRun;
            for (int j = 0; j < run; ++j) {
                // Kept per sample so that the division in the second loop uses the value loaded
                // here; a new load there might already see a later setting.
                const double inputGain = mInputGain.load(relaxed);
                inputGains[j] = inputGain;
                // The run's input is copied before its output is written, so a host may pass the
                // same buffer for both.
                dryInL[j] = FiniteOrSilence(inL[start + j]);
                dryInR[j] = FiniteOrSilence(inR[start + j]);
                drivenL[j] = dryInL[j] * inputGain;
                drivenR[j] = inputGain * dryInR[j];
            }
            mHarmonics[0].process(drivenL, run, kHarmonicDrive);
            mHarmonics[1].process(drivenR, run, kHarmonicDrive);

            for (int j = 0; j < run; ++j) {
                const int i = start + j;
                const double xL = dryInL[j];
                const double xR = dryInR[j];
                const double inputGain = inputGains[j];

                // Both sides in one pass, each bit-identical to its own stage run alone.
                float colouredL, colouredR;
                // The engine is single precision from here on. A finite double beyond the float
                // range overflows in these casts, which the check after the loop catches.
                F660CONV::processSamplePair(mConvolver[0], mConvolver[1],
                                            static_cast<float>(drivenL[j]),
                                            static_cast<float>(drivenR[j]), colouredL, colouredR);
                mWet[0] = static_cast<double>(colouredL) * compensation;
                mWet[1] = static_cast<double>(colouredR) * compensation;

                double sL, sR;
                // The internal sidechain is taken before the input gain is divided out, so turning
                // the input up also raises the level the detector sees.
                if (mExternalSidechain.load(relaxed) == 0) {
                    sL = mWet[0];
                    sR = mWet[1];
                } else {
                    sL = FiniteOrSilence(scL[i]);
                    sR = FiniteOrSilence(scR[i]);
                }

                float fL = static_cast<float>(sL);
                float fR = static_cast<float>(sR);
                // With the filter off, its two state values stay as they were and are picked up
                // again when it is switched on.
                if (filterHz != 0.0) {
                    fL = mSidechainHP[0].process(fL);
                }
                // Each side has its own detector and gain; the two are not linked.
                mGain[0] = mDetector[0].process(fL);
                if (filterHz != 0.0) {
                    fR = mSidechainHP[1].process(fR);
                }
                mGain[1] = mDetector[1].process(fR);

                const double outputGain = mOutputGain.load(relaxed);
                // Dividing by the input gain makes that control set the drive without setting the
                // loudness: at a steady gain of 0.5, an input of 0.8 enters the stages as 0.4 and
                // is scaled back to 0.8 before the detector's gain, output gain and make-up apply.
                const double wL = ((mWet[0] / inputGain) * mGain[0]) * outputGain * kMakeUpGain;
                const double wR = ((mWet[1] / inputGain) * mGain[1]) * outputGain * kMakeUpGain;

                // Fed even when the mix is fully wet or the input is passed through, so the delay
                // lines hold current audio when a setting changes.
                const double dryL = mDryDelay[0].dl(xL, kDryDelaySamples);
                const double dryR = mDryDelay[1].dl(xR, kDryDelaySamples);

                const double mix = mMix.load(relaxed);
                const double mL = (1.0 - mix) * dryL + wL * mix;
                const double mR = (1.0 - mix) * dryR + mix * wR;

                // The rest of the engine has already run by now, whichever branch is taken; the DC
                // blockers alone stand still while the input is passed through.
                if (mBypass.load(relaxed) != 0) {
                    outL[i] = mDCBlocker[0].process(static_cast<float>(mL));
                    outR[i] = mDCBlocker[1].process(static_cast<float>(mR));
                } else {
                    outL[i] = xL;
                    outR[i] = xR;
                }

                // The order of the tests matters: a right gain of exactly 1.0 hands over the left
                // one, so 0.5 and 1.0 give 0.5, while 0.5 and 0.8 give the larger, 0.8. If only
                // the right gain is NaN, the last comparison is false and the left is used.
                double m;
                if (mGain[1] == 1.0)
                    m = mGain[0];
                else if (std::isnan(mGain[0]))
                    m = mGain[1];
                else
                    m = mGain[0] < mGain[1] ? mGain[1] : mGain[0];
                mMeterValue = mMeter.step(m, meterCoefficient);
            }
        }

        // Finite input too large for single precision can still overflow the engine.
        if (!EngineStateIsFinite())
            RecoverFromNonFiniteState(outputs, nFrames);
    }

    SendParameterValueFromDelegate(kMeter, mMeterValue, false);
}

// UnserializeState reads in this order, editor state first and then parameters, so a change to one
// needs the same change in the other.
bool Tovrane::SerializeState(iplug::IByteChunk& chunk) const
{
    SerializeEditorState(chunk);
    SerializeParams(chunk);
    return true;
}

int Tovrane::UnserializeState(const iplug::IByteChunk& chunk, int startPos)
{
    // Returns where the editor state ended, which is where the parameters begin.
    const int pos = UnserializeEditorState(chunk, startPos);
    return UnserializeParams(chunk, pos);
}

// Constructions need no lock: an instance shares nothing mutable with another.
iplug::IPlugVST3* MakePlug(const iplug::InstanceInfo& info)
{
    return new Tovrane(info);
}
