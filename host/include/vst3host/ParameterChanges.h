// Parameter change queues handed to the plug-in with a processing call.
#pragma once

#include "vst3host/Ptr.h"
#include "vst3/processor.h"

#include <vector>

namespace vst3host {

// Collects the value points of a single parameter, whose id is fixed at construction.
// ParameterChanges owns a list of these queues, and a reader walks it by index: first the queues,
// then the points in each.
class ParamValueQueue : public Object<Steinberg::Vst::IParamValueQueue> {
public:
    explicit ParamValueQueue(Steinberg::Vst::ParamID id) : id_(id) {}

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id_; }
    // Ignores unreadable_: a queue of 3 points marked unreadable still reports 3, and the failure
    // shows only in getPoint.
    Steinberg::int32 PLUGIN_API getPointCount() override
    {
        return static_cast<Steinberg::int32>(points_.size());
    }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset,
                                           Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

    // When set, getPoint fails for every point, as from a broken queue.
    void setUnreadable(bool unreadable) { unreadable_ = unreadable; }

private:
    struct Point {
        Steinberg::int32 offset;
        Steinberg::Vst::ParamValue value;
    };
    Steinberg::Vst::ParamID id_;
    std::vector<Point> points_;
    bool unreadable_ = false;
};

class ParameterChanges : public Object<Steinberg::Vst::IParameterChanges> {
public:
    // The object starts with a count of 1, which the returned Ptr adopts without another addRef.
    static Ptr<ParameterChanges> create() { return make<ParameterChanges>(); }

    // Counts queues, not points: one queue holding 3 points gives 1.
    Steinberg::int32 PLUGIN_API getParameterCount() override
    {
        return static_cast<Steinberg::int32>(queues_.size());
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

    // Queues one point; points of one parameter must come in ascending offsets.
    void add(Steinberg::Vst::ParamID id, double normalized, Steinberg::int32 sampleOffset = 0);
    ParamValueQueue* queue(Steinberg::Vst::ParamID id);
    void clear();
    // A queue without points still makes this false.
    bool empty() const { return queues_.empty(); }

private:
    // Each Ptr owns one reference, so a queue removed here survives only while someone else holds
    // a reference to it.
    std::vector<Ptr<ParamValueQueue>> queues_;
};

} // namespace vst3host
