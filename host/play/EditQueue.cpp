/*
 * Moves parameter values through per-parameter atomic slots into a fixed pool of one-point VST 3
 * queues. EditQueue::push fills a slot and raises its flag; drainInto lowers each raised flag and
 * passes the value to FixedParameterChanges::add, which claims or reuses a queue. Only the first
 * used_ queues are visible through the interface, so clearing the pool just resets that count and
 * leaves old contents behind it.
 */
#include "EditQueue.h"

namespace tovrane_play {

using namespace Steinberg;
using namespace Steinberg::Vst;

class FixedParameterChanges::Queue : public vst3host::Object<IParamValueQueue> {
public:
    // Run whenever a pooled queue is claimed again. Zeroing the count is enough, because getPoint
    // then refuses the old value.
    void reset(ParamID id)
    {
        id_ = id;
        points_ = 0;
    }
    ParamID PLUGIN_API getParameterId() override { return id_; }
    int32 PLUGIN_API getPointCount() override { return points_; }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override
    {
        if (index < 0 || index >= points_)
            return kResultFalse;
        sampleOffset = 0;
        value = value_;
        return kResultOk;
    }
    // One point: a later one replaces it.
    tresult PLUGIN_API addPoint(int32, ParamValue value, int32& index) override
    {
        value_ = value;
        points_ = 1;
        index = 0;
        return kResultOk;
    }

private:
    ParamID id_ = 0;
    int32 points_ = 0;
    ParamValue value_ = 0.0;
};

FixedParameterChanges::FixedParameterChanges(std::size_t capacity)
{
    for (std::size_t i = 0; i < capacity; ++i)
        queues_.push_back(vst3host::make<Queue>());
}

int32 PLUGIN_API FixedParameterChanges::getParameterCount()
{
    return static_cast<int32>(used_);
}

IParamValueQueue* PLUGIN_API FixedParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= used_)
        return nullptr;
    return queues_[static_cast<std::size_t>(index)].get();
}

IParamValueQueue* PLUGIN_API FixedParameterChanges::addParameterData(const ParamID& id,
                                                                     int32& index)
{
    // The search stops at used_: queues beyond it may still carry an id from before the last
    // clear() and must not match.
    for (std::size_t i = 0; i < used_; ++i)
        if (queues_[i]->getParameterId() == id) {
            index = static_cast<int32>(i);
            return queues_[i].get();
        }
    // When the pool is full, index is left as it was and add() turns the null into false.
    if (used_ == queues_.size())
        return nullptr;
    queues_[used_]->reset(id);
    index = static_cast<int32>(used_);
    return queues_[used_++].get();
}

bool FixedParameterChanges::add(ParamID id, double normalized)
{
    int32 index = 0;
    IParamValueQueue* queue = addParameterData(id, index);
    return queue && queue->addPoint(0, normalized, index) == kResultOk;
}

EditQueue::EditQueue(const std::vector<ParamID>& ids)
    : slots_(std::make_unique<Slot[]>(ids.size())), count_(ids.size())
{
    for (std::size_t i = 0; i < count_; ++i)
        slots_[i].id = ids[i];
}

bool EditQueue::push(ParamID id, double normalized)
{
    for (std::size_t i = 0; i < count_; ++i)
        if (slots_[i].id == id) {
            // The value goes in before the release store of the flag, so an acquire exchange that
            // sees the flag also sees this value. If a push lands between the exchange and the
            // load in drainInto, the newer value is delivered at once and again on the next drain,
            // but not lost.
            slots_[i].value.store(normalized, std::memory_order_relaxed);
            slots_[i].waiting.store(true, std::memory_order_release);
            return true;
        }
    return false;
}

void EditQueue::drainInto(FixedParameterChanges& changes)
{
    for (std::size_t i = 0; i < count_; ++i)
        if (slots_[i].waiting.exchange(false, std::memory_order_acquire))
            changes.add(slots_[i].id, slots_[i].value.load(std::memory_order_relaxed));
}

} // namespace tovrane_play
