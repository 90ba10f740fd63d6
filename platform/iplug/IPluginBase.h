#pragma once

// The part of the plug-in that knows nothing of the plug-in API: parameter slots, the
// hooks a plug-in overrides, the state helpers, the editor's size and the values handed
// to the editor.

#include "IByteChunk.h"
#include "IParam.h"
#include "IPlugConfig.h"
#include "IPlugHost.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace iplug {

// Width and height in editor units, and the draw scale.
struct EditorSize {
    int width = 0;
    int height = 0;
    float scale = 0.0f;
};

// An open editor as the plug-in sees it. The editor registers itself while it is open.
class IOpenEditor {
public:
    virtual EditorSize GetEditorSize() const = 0;
    // Resizes the editor (and asks the host for the new view size).
    virtual void ResizeEditor(int width, int height, float scale) = 0;

protected:
    ~IOpenEditor() = default;
};

class IPluginBase {
public:
    explicit IPluginBase(const Config& config);
    virtual ~IPluginBase();

    IPluginBase(const IPluginBase&) = delete;
    IPluginBase& operator=(const IPluginBase&) = delete;

    // Hooks for the plug-in.
    // Sizes what depends on the sample rate and the maximum block size: called on the main
    // thread by a processing set-up that changes either, before OnReset. The one hook that
    // may allocate for processing.
    virtual void OnPrepare() {}
    // Clears the processing state for the current set-up: called by every processing set-up
    // and when processing stops (which a host may do on its audio thread), so it must not
    // allocate.
    virtual void OnReset() {}
    virtual void OnParamChange(int paramIdx) { (void)paramIdx; }
    // Per-slot editor hook, after OnParamChange at initialisation and restores.
    virtual void OnParamChangeUI(int paramIdx) { (void)paramIdx; }
    // Default: copies each input to the output of the same number.
    virtual void ProcessBlock(double** inputs, double** outputs, int nFrames);
    virtual bool SerializeState(IByteChunk& chunk) const { return SerializeParams(chunk); }
    virtual int UnserializeState(const IByteChunk& chunk, int startPos)
    {
        return UnserializeParams(chunk, startPos);
    }
    // After a restore: hands every slot's normalized value to the editor.
    virtual void OnRestoreState();

    // Parameter slots.
    IParam* GetParam(int paramIdx);
    const IParam* GetParam(int paramIdx) const;
    int NParams() const { return static_cast<int>(mParams.size()); }
    // OnParamChange and OnParamChangeUI for every slot in index order.
    void OnParamReset();

    // Slot values in index order as doubles.
    bool SerializeParams(IByteChunk& chunk) const;
    // Reads slot values in index order while the position is valid; a missing value sets
    // its slot to 0 constrained and stops. Then OnParamReset. Returns the position or -1.
    int UnserializeParams(const IByteChunk& chunk, int startPos);

    // Width, height and draw scale: the open editor's, else the remembered ones.
    bool SerializeEditorState(IByteChunk& chunk) const;
    // Reads width, height and draw scale (0 for whatever is missing). Without an editor the
    // values are remembered; an open editor is resized when all three are non-zero.
    int UnserializeEditorState(const IByteChunk& chunk, int startPos);

    // Editor registration, on the main thread. Detaching remembers the editor's size.
    void AttachEditor(IOpenEditor* editor);
    void DetachEditor();
    IOpenEditor* GetOpenEditor() const { return mEditor; }
    EditorSize GetRememberedEditorSize() const { return mRememberedEditorSize; }

    // Publishes a slot's value for the editor without touching it: safe on the audio thread.
    // A plain value is constrained and normalized; the normalized result is kept.
    void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized);
    // The latest published normalized value of a slot, NaN if none was published.
    double GetLastPublishedValue(int paramIdx) const;
    // Takes the latest published value if one arrived since the last take.
    bool TakePublishedValue(int paramIdx, double& normalized);
    // Whether a value was published into any slot since the last call.
    bool TakeAnyPublished() { return mAnyPublished.exchange(false, std::memory_order_acquire); }

    // Configuration.
    const char* GetPluginName() const { return mConfig.pluginName.c_str(); }
    const char* GetProductName() const { return mConfig.productName.c_str(); }
    const char* GetMfrName() const { return mConfig.mfrName.c_str(); }
    int GetPluginVersion() const { return mConfig.vendorVersion; }
    int GetUniqueID() const { return mConfig.uniqueID; }
    int GetMfrID() const { return mConfig.mfrID; }
    bool IsInstrument() const { return mConfig.plugType == kPlugTypeInstrument; }
    bool DoesStateChunks() const { return mConfig.plugDoesChunks; }
    bool HasUI() const { return mConfig.plugHasUI; }
    const Config& GetConfig() const { return mConfig; }
    int NPresets() const { return static_cast<int>(mPresetNames.size()); }
    const char* GetPresetName(int idx) const;

    // Processing set-up as last stored.
    double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
    int GetBlockSize() const { return mBlockSize.load(std::memory_order_relaxed); }
    int GetLatency() const { return mConfig.latency; }

    // Host identification.
    EHost GetHost() const { return mHost; }
    const std::string& GetHostName() const { return mHostName; }
    void SetHost(const char* hostName);

protected:
    void SetSampleRate(double sampleRate)
    {
        mSampleRate.store(sampleRate, std::memory_order_relaxed);
    }
    void SetBlockSize(int blockSize) { mBlockSize.store(blockSize, std::memory_order_relaxed); }

private:
    struct DelegateSlot {
        std::atomic<double> normalized;
        std::atomic<bool> pending{false};
    };

    const Config mConfig;
    std::vector<std::unique_ptr<IParam>> mParams;
    std::vector<std::string> mPresetNames;
    std::unique_ptr<DelegateSlot[]> mDelegateSlots;
    std::atomic<bool> mAnyPublished{false}; // set after a slot's pending flag
    std::atomic<double> mSampleRate{48000.0};
    std::atomic<int> mBlockSize{1024};
    EHost mHost = kHostUninit;
    std::string mHostName;
    IOpenEditor* mEditor = nullptr;
    EditorSize mRememberedEditorSize;
    int mNInChans = 0;
    int mNOutChans = 0;
};

} // namespace iplug
