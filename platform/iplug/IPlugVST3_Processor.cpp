// IPlugVST3 as the audio processor: sample sizes, latency, the processing set-up, activation
// and the processing call.
//
// A set-up allocates (OnPrepare) only when the sample rate or the maximum block size changes;
// every set-up and every stop of processing then runs the light OnReset. process answers
// kNotInitialized and touches nothing until a set-up has succeeded and the component is
// active.

#include "IPlugGuard.h"
#include "IPlugVST3.h"

#include <algorithm>

namespace iplug {

using namespace Steinberg;
using namespace Steinberg::Vst;

tresult PLUGIN_API IPlugVST3::canProcessSampleSize(int32 symbolicSampleSize)
{
    return (symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64) ? kResultTrue
                                                                                : kResultFalse;
}

uint32 PLUGIN_API IPlugVST3::getLatencySamples()
{
    return static_cast<uint32>(std::max(GetLatency(), 0));
}

uint32 PLUGIN_API IPlugVST3::getTailSamples()
{
    return kNoTail;
}

uint32 PLUGIN_API IPlugVST3::getProcessContextRequirements()
{
    return 0;
}

tresult PLUGIN_API IPlugVST3::setupProcessing(ProcessSetup& setup)
{
    // A refused set-up leaves the previous one as it was.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue ||
        !IsValidSampleRate(setup.sampleRate) || !IsValidBlockSize(setup.maxSamplesPerBlock))
        return kResultFalse;

    return CatchAll([&] {
        if (!IsSetUp() || setup.sampleRate != GetSampleRate() ||
            setup.maxSamplesPerBlock != GetBlockSize())
            PrepareSetup(setup.sampleRate, setup.maxSamplesPerBlock);
        OnReset();
        return kResultOk;
    });
}

void IPlugVST3::PrepareSetup(double sampleRate, int maxBlockSize)
{
    // Until OnPrepare has finished, a failure leaves nothing to process with.
    mSetUp.store(false, std::memory_order_relaxed);
    SetSampleRate(sampleRate);
    SetBlockSize(maxBlockSize);
    mProcessor.ResizeScratchBuffers(maxBlockSize);
    OnPrepare();
    mSetUp.store(true, std::memory_order_relaxed);
}

tresult PLUGIN_API IPlugVST3::setActive(TBool state)
{
    mActive.store(state != 0, std::memory_order_relaxed);
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setProcessing(TBool state)
{
    if (state)
        return kResultOk;
    return CatchAll([&] {
        OnReset();
        return kResultOk;
    });
}

tresult PLUGIN_API IPlugVST3::process(ProcessData& data)
{
    if (!IsSetUp() || !IsActive())
        return kNotInitialized;

    return CatchAll([&] {
        ApplyParameterChanges(data.inputParameterChanges);
        mProcessor.ConnectChannels(data);

        // A block longer than the scratch buffers is processed in pieces that fit.
        const int nFrames = std::max(data.numSamples, 0);
        const int piece = std::max(mProcessor.ScratchSize(), 1);
        if (nFrames == 0)
            ProcessPiece(data, 0, 0);
        for (int offset = 0; offset < nFrames; offset += piece)
            ProcessPiece(data, offset, std::min(piece, nFrames - offset));
        return kResultOk;
    });
}

void IPlugVST3::ProcessPiece(const ProcessData& data, int offset, int nFrames)
{
    mProcessor.AttachBuffers(data, offset, nFrames);
    if (GetBypassed())
        mProcessor.PassThroughBypassed(nFrames);
    else
        ProcessBlock(mProcessor.Inputs(), mProcessor.Outputs(), nFrames);
    mProcessor.ReturnBuffers(data, offset, nFrames);
}

void IPlugVST3::ApplyParameterChanges(IParameterChanges* changes)
{
    if (!changes)
        return;

    const int32 nChanged = changes->getParameterCount();
    for (int32 i = 0; i < nChanged; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (!queue)
            continue;
        const int32 nPoints = queue->getPointCount();
        if (nPoints <= 0)
            continue;
        int32 sampleOffset = 0;
        ParamValue value = 0.0;
        if (queue->getPoint(nPoints - 1, sampleOffset, value) != kResultOk)
            continue;

        const ParamID id = queue->getParameterId();
        if (id == kBypassParamID) {
            mBypassed.store(value > 0.5, std::memory_order_relaxed);
        } else if (id < static_cast<ParamID>(NParams())) {
            const int paramIdx = static_cast<int>(id);
            GetParam(paramIdx)->SetNormalized(value);
            OnParamChange(paramIdx);
        }
    }
}

} // namespace iplug
