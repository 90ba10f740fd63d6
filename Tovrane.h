#pragma once

#include "IGEditorDelegate.h"
#include "IPlugVST3.h"
#include "TovraneParams.h"

#include "Biquad.h"
#include "DCBlocker.h"
#include "F660CONV.h"
#include "F660HARM.h"
#include "LevelDetector.h"
#include "VUClass.h"
#include "maxiDelayline.h"

#include <atomic>
#include <cstdint>

// The plug-in, and its editor's delegate: the constructor installs the editor's
// graphics-creation and layout functions.
class Tovrane final : public iplug::IPlugVST3, public iplug::igraphics::IGEditorDelegate {
public:
    explicit Tovrane(const iplug::InstanceInfo& info);

    void ProcessBlock(double** inputs, double** outputs, int nFrames) override;
    void OnPrepare() override;
    void OnReset() override;
    void OnParamChange(int paramIdx) override;
    bool SerializeState(iplug::IByteChunk& chunk) const override;
    int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;

    // Compensation factor of the colour stage at the current sample rate, set at reset.
    double ColourCompensation() const { return mColourCompensation; }

    // Subnormals are flushed to zero during ProcessBlock unless switched off (for comparisons
    // with the exact arithmetic).
    void SetFlushDenormals(bool flush) { mFlushDenormals.store(flush, std::memory_order_relaxed); }

private:
    // The reset's work, also done on the audio thread after a non-finite state.
    void ResetEngine();
    bool EngineStateIsFinite() const;
    // Silences the block's outputs and clears the engine, including what a reset keeps.
    void RecoverFromNonFiniteState(double** outputs, int nFrames);

    // Control values: written whole by OnParamChange on any thread, read without locks.
    std::atomic<double> mInputGain{1.0};
    std::atomic<double> mOutputGain{1.0};
    std::atomic<double> mThreshold{0.0};
    std::atomic<double> mDcThreshold{0.0};
    std::atomic<double> mSidechainFilterHz{0.0};
    std::atomic<double> mMix{1.0};
    std::atomic<std::int32_t> mTimeConstant{0};
    std::atomic<std::int32_t> mBypass{1};
    std::atomic<std::int32_t> mExternalSidechain{0};

    LevelDetector mDetector[2];
    VUClass mMeter;
    Biquad mSidechainHP[2];
    F660CONV mConvolver[2];
    F660HARM mHarmonics[2];
    maxiDelayline mDryDelay[2];
    DCBlocker mDCBlocker[2];

    double mMeterValue = 1.0;
    double mGain[2] = {0.0, 0.0};
    double mWet[2] = {0.0, 0.0};

    double mColourCompensation = 0.0;
    std::atomic<bool> mFlushDenormals{true};
};
