// Parameter edits from the main thread to the audio thread, without a lock or an allocation:
// one slot per parameter holds its latest value and a flag, and the audio thread hands the
// flagged values to the plug-in in preallocated parameter queues, as a host delivers them
// with a processing call (all at sample offset 0).
#pragma once

#include "vst3host/Ptr.h"
#include "vst3/processor.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace tovrane_play {

// IParameterChanges with room for one point per parameter, made up front. Clearing and
// adding never allocate.
class FixedParameterChanges : public vst3host::Object<Steinberg::Vst::IParameterChanges> {
public:
    explicit FixedParameterChanges(std::size_t capacity);

    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    // Refused (null) when every queue is taken.
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

    // A queue of one point at offset 0; false when full.
    bool add(Steinberg::Vst::ParamID id, double normalized);
    void clear() { used_ = 0; }

private:
    class Queue;
    std::vector<vst3host::Ptr<Queue>> queues_;
    std::size_t used_ = 0;
};

class EditQueue {
public:
    // The parameters whose edits can be queued.
    explicit EditQueue(const std::vector<Steinberg::Vst::ParamID>& ids);

    // Main thread: the newest value of a parameter replaces one not yet delivered. False for
    // an unknown parameter.
    bool push(Steinberg::Vst::ParamID id, double normalized);
    // Audio thread: moves every waiting value into the changes.
    void drainInto(FixedParameterChanges& changes);
    std::size_t size() const { return count_; }

private:
    struct Slot {
        Steinberg::Vst::ParamID id = 0;
        std::atomic<double> value{0.0};
        std::atomic<bool> waiting{false};
    };
    std::unique_ptr<Slot[]> slots_;
    std::size_t count_ = 0;
};

} // namespace tovrane_play
