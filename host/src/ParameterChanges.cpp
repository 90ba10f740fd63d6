/*
 * Keeps parameter changes for a processing block as one queue per parameter, each with its points
 * sorted by sample offset. Host code enters values through add, which finds or creates the queue
 * and then places the point; the interface methods read them back by index. Queues and points are
 * found by linear search. The pointers handed out are borrowed from the list, so they must not be
 * used after clear unless the caller holds a reference.
 */
#include "vst3host/ParameterChanges.h"

namespace vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

tresult PLUGIN_API ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    // When unreadable_ is set, every read fails just like a bad index, and the output arguments
    // stay untouched.
    if (unreadable_ || index < 0 || index >= static_cast<int32>(points_.size()))
        return kResultFalse;
    sampleOffset = points_[static_cast<size_t>(index)].offset;
    value = points_[static_cast<size_t>(index)].value;
    return kResultOk;
}

// Inserts before the first later point to keep the offsets ascending. With points at 0 and 64,
// adding 32 puts it at index 1 and moves 64 to index 2, so indexes returned earlier may shift.
tresult PLUGIN_API ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    // A point at an offset already queued replaces that point's value.
    for (size_t i = 0; i < points_.size(); ++i) {
        if (points_[i].offset == sampleOffset) {
            points_[i].value = value;
            index = static_cast<int32>(i);
            return kResultOk;
        }
        if (points_[i].offset > sampleOffset) {
            points_.insert(points_.begin() + static_cast<std::ptrdiff_t>(i), {sampleOffset, value});
            index = static_cast<int32>(i);
            return kResultOk;
        }
    }
    points_.push_back({sampleOffset, value});
    index = static_cast<int32>(points_.size() - 1);
    return kResultOk;
}

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || index >= static_cast<int32>(queues_.size()))
        return nullptr;
    return queues_[static_cast<size_t>(index)].get();
}

IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    // An existing queue is reused, so a parameter never gets a second one through this method.
    for (size_t i = 0; i < queues_.size(); ++i) {
        if (queues_[i]->getParameterId() == id) {
            index = static_cast<int32>(i);
            return queues_[i].get();
        }
    }
    queues_.push_back(make<ParamValueQueue>(id));
    index = static_cast<int32>(queues_.size() - 1);
    return queues_.back().get();
}

void ParameterChanges::add(ParamID id, double normalized, int32 sampleOffset)
{
    int32 index = 0;
    int32 point = 0;
    addParameterData(id, index)->addPoint(sampleOffset, normalized, point);
}

// Unlike addParameterData, this creates nothing: an id without changes gives null.
ParamValueQueue* ParameterChanges::queue(ParamID id)
{
    for (auto& q : queues_)
        if (q->getParameterId() == id)
            return q.get();
    return nullptr;
}

void ParameterChanges::clear()
{
    queues_.clear();
}

} // namespace vst3host
