/*
 * Creates a parameter and a publishing slot for each configured parameter and moves values between
 * these, the state chunk and the editor. A restore fills the parameters from the chunk and runs
 * the change hooks; OnRestoreState then publishes the normalized values. Publishing writes the
 * value before its flags, and TakePublishedValue clears the slot's flag before it reads the value.
 * The editor's size comes from the registered editor, or from a remembered copy when there is
 * none, so an editor must be detached while it can still report its size.
 */
#include "IPluginBase.h"

#include "IPlugChannelIO.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace iplug {

IPluginBase::IPluginBase(const Config& config) : mConfig(config)
{
    // A negative count is treated as none, so the conversions to size_t below cannot turn it into
    // a huge size.
    const int nParams = std::max(config.nParams, 0);
    mParams.reserve(static_cast<size_t>(nParams));
    for (int i = 0; i < nParams; ++i)
        mParams.push_back(std::make_unique<IParam>());

    mPresetNames.assign(static_cast<size_t>(std::max(config.nPresets, 0)), "empty");

    mDelegateSlots = std::make_unique<DelegateSlot[]>(static_cast<size_t>(nParams));
    // NaN stands for "nothing published yet", which GetLastPublishedValue passes on to its
    // callers.
    for (int i = 0; i < nParams; ++i)
        mDelegateSlots[i].normalized.store(std::numeric_limits<double>::quiet_NaN(),
                                           std::memory_order_relaxed);

    std::vector<IOConfig> configs;
    ChannelIOMaxima maxima;
    ParseChannelIOStr(config.channelIOStr.c_str(), configs, maxima);
    mNInChans = maxima.nInChans;
    mNOutChans = maxima.nOutChans;
}

IPluginBase::~IPluginBase() = default;

void IPluginBase::ProcessBlock(double** inputs, double** outputs, int nFrames)
{
    const int n = std::max(nFrames, 0);
    for (int c = 0; c < mNOutChans; ++c) {
        if (c < mNInChans) {
            // Input and output may be the same buffer, in which case the samples are already in
            // place.
            if (inputs[c] != outputs[c])
                std::copy(inputs[c], inputs[c] + n, outputs[c]);
        } else {
            // Outputs beyond the last input are silenced: with 1 input and 2 outputs, the second
            // output is filled with zeros.
            std::fill(outputs[c], outputs[c] + n, 0.0);
        }
    }
}

IParam* IPluginBase::GetParam(int paramIdx)
{
    if (paramIdx < 0 || paramIdx >= NParams())
        return nullptr;
    return mParams[paramIdx].get();
}

const IParam* IPluginBase::GetParam(int paramIdx) const
{
    if (paramIdx < 0 || paramIdx >= NParams())
        return nullptr;
    return mParams[paramIdx].get();
}

void IPluginBase::OnParamReset()
{
    for (int i = 0; i < NParams(); ++i) {
        OnParamChange(i);
        OnParamChangeUI(i);
    }
}

void IPluginBase::OnRestoreState()
{
    for (int i = 0; i < NParams(); ++i)
        SendParameterValueFromDelegate(i, mParams[i]->GetNormalized(), true);
}

bool IPluginBase::SerializeParams(IByteChunk& chunk) const
{
    for (const auto& param : mParams) {
        const double v = param->Value();
        chunk.Put(&v);
    }
    return true;
}

int IPluginBase::UnserializeParams(const IByteChunk& chunk, int startPos)
{
    int pos = startPos;
    // With four slots and a chunk that holds two doubles, slots 0 and 1 are read, slot 2 gets 0,
    // slot 3 keeps its value and the result is -1. The slots already written stay changed on
    // failure, and the hooks still run for all four.
    for (int i = 0; i < NParams() && pos >= 0; ++i) {
        double v = 0.0;
        pos = chunk.Get(&v, pos);
        mParams[i]->Set(v);
    }
    OnParamReset();
    return pos;
}

bool IPluginBase::SerializeEditorState(IByteChunk& chunk) const
{
    const EditorSize size = mEditor ? mEditor->GetEditorSize() : mRememberedEditorSize;
    chunk.Put(&size.width);
    chunk.Put(&size.height);
    chunk.Put(&size.scale);
    return true;
}

int IPluginBase::UnserializeEditorState(const IByteChunk& chunk, int startPos)
{
    EditorSize size;
    int pos = chunk.Get(&size.width, startPos);
    pos = chunk.Get(&size.height, pos);
    pos = chunk.Get(&size.scale, pos);

    // An incomplete size is remembered as it is, but it never reaches an open editor.
    if (!mEditor)
        mRememberedEditorSize = size;
    else if (size.width != 0 && size.height != 0 && size.scale != 0.0f)
        mEditor->ResizeEditor(size.width, size.height, size.scale);
    return pos;
}

void IPluginBase::AttachEditor(IOpenEditor* editor)
{
    mEditor = editor;
}

void IPluginBase::DetachEditor()
{
    // Without an editor the remembered size stays as it was, so a second call does no harm.
    if (mEditor)
        mRememberedEditorSize = mEditor->GetEditorSize();
    mEditor = nullptr;
}

void IPluginBase::SendParameterValueFromDelegate(int paramIdx, double value, bool normalized)
{
    const IParam* param = GetParam(paramIdx);
    if (!param)
        return;
    if (!normalized)
        value = param->ToNormalized(value);
    DelegateSlot& slot = mDelegateSlots[paramIdx];
    // The release stores that follow make this value visible to a reader that has seen a flag set.
    // Setting a flag first would let a reader take the old value.
    slot.normalized.store(value, std::memory_order_relaxed);
    slot.pending.store(true, std::memory_order_release);
    mAnyPublished.store(true, std::memory_order_release);
}

double IPluginBase::GetLastPublishedValue(int paramIdx) const
{
    if (paramIdx < 0 || paramIdx >= NParams())
        return std::numeric_limits<double>::quiet_NaN();
    return mDelegateSlots[paramIdx].normalized.load(std::memory_order_relaxed);
}

bool IPluginBase::TakePublishedValue(int paramIdx, double& normalized)
{
    if (paramIdx < 0 || paramIdx >= NParams())
        return false;
    DelegateSlot& slot = mDelegateSlots[paramIdx];
    // The flag is cleared before the value is read, so a value published in between sets it again
    // and is not lost; at worst the same value is taken twice.
    if (!slot.pending.exchange(false, std::memory_order_acquire))
        return false;
    normalized = slot.normalized.load(std::memory_order_relaxed);
    return true;
}

const char* IPluginBase::GetPresetName(int idx) const
{
    if (idx < 0 || idx >= NPresets())
        return "";
    return mPresetNames[idx].c_str();
}

void IPluginBase::SetHost(const char* hostName)
{
    // A null name is stored as an empty one, so the lookup gets a valid string either way.
    mHostName = hostName ? hostName : "";
    mHost = LookUpHost(mHostName.c_str());
}

} // namespace iplug
