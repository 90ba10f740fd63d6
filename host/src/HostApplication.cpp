/*
 * Provides the host object a plug-in queries for a name, for messages and attribute lists, and for
 * a run loop. An AttributeList holds one typed value per ID: setters end in store, getters in
 * find. A Message owns one such list, and createInstance hands out either kind. The name, its
 * query count and the run loop share one mutex_, so they can be changed while a plug-in asks.
 */
#include "vst3host/HostApplication.h"

#include "vst3/vst3.h"

#include <cstring>
#include <utility>

namespace vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

tresult AttributeList::store(AttrID id, Value value)
{
    if (!id)
        return kInvalidArgument;
    std::lock_guard lock(mutex_);
    // Replaces an earlier value under the same ID together with its type: setInt followed by
    // setFloat leaves only the float.
    values_[id] = std::move(value);
    return kResultOk;
}

template <typename T>
const T* AttributeList::find(AttrID id) const
{
    // Takes no lock, so callers hold mutex_ until they are done with the pointer. A value of
    // another type counts as missing: getFloat does not convert a stored integer.
    auto it = id ? values_.find(id) : values_.end();
    return it == values_.end() ? nullptr : std::get_if<T>(&it->second);
}

template <typename T>
tresult AttributeList::load(AttrID id, T& value)
{
    std::lock_guard lock(mutex_);
    const T* stored = find<T>(id);
    if (!stored)
        return kResultFalse;
    value = *stored;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setInt(AttrID id, int64 value)
{
    return store(id, value);
}

tresult PLUGIN_API AttributeList::getInt(AttrID id, int64& value)
{
    return load(id, value);
}

tresult PLUGIN_API AttributeList::setFloat(AttrID id, double value)
{
    return store(id, value);
}

tresult PLUGIN_API AttributeList::getFloat(AttrID id, double& value)
{
    return load(id, value);
}

tresult PLUGIN_API AttributeList::setString(AttrID id, const TChar* string)
{
    // The string must be checked before strlen16 walks it, which is ahead of store's own check of
    // the ID.
    if (!id || !string)
        return kInvalidArgument;
    return store(id, std::u16string(string, static_cast<size_t>(strlen16(string))));
}

tresult PLUGIN_API AttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes)
{
    std::lock_guard lock(mutex_);
    const auto* s = find<std::u16string>(id);
    if (!s)
        return kResultFalse;
    // The size comes in bytes but the copy counts TChar units: 256 bytes give 128, and a single
    // byte gives 0, which is refused.
    const auto capacity = static_cast<int32>(sizeInBytes / sizeof(TChar));
    if (!string || capacity <= 0)
        return kInvalidArgument;
    Steinberg::copyUtf16(string, capacity, s->c_str());
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes)
{
    // Null data with size 0 is accepted and stores an empty value, which getBinary still finds.
    if (!id || (!data && sizeInBytes > 0))
        return kInvalidArgument;
    const auto* p = static_cast<const char*>(data);
    return store(id, std::vector<char>(p, p + sizeInBytes));
}

tresult PLUGIN_API AttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes)
{
    std::lock_guard lock(mutex_);
    const auto* v = find<std::vector<char>>(id);
    if (!v)
        return kResultFalse;
    // Points into the stored vector instead of a copy, so it holds only until the value is
    // replaced or the list is destroyed.
    data = v->data();
    sizeInBytes = static_cast<uint32>(v->size());
    return kResultOk;
}

Message::Message() : attributes_(make<AttributeList>()) {}

FIDString PLUGIN_API Message::getMessageID()
{
    return hasId_ ? id_.c_str() : nullptr;
}

void PLUGIN_API Message::setMessageID(FIDString id)
{
    // hasId_ keeps a null ID apart from an empty one, which id_ alone could not.
    hasId_ = id != nullptr;
    id_ = id ? id : "";
}

IAttributeList* PLUGIN_API Message::getAttributes()
{
    return attributes_.get();
}

HostApplication::HostApplication(std::string name) : name_(std::move(name)) {}

tresult PLUGIN_API HostApplication::getName(String128 name)
{
    if (!name)
        return kInvalidArgument;
    std::lock_guard lock(mutex_);
    ++nameQueries_;
    Steinberg::copyUtf8ToUtf16(name, 128, name_);
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance(TUID cid, TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (iidEqual(cid, IMessage::iid) && iidEqual(iid, IMessage::iid)) {
        *obj = static_cast<IMessage*>(new Message);
        return kResultOk;
    }
    if (iidEqual(cid, IAttributeList::iid) && iidEqual(iid, IAttributeList::iid)) {
        *obj = static_cast<IAttributeList*>(new AttributeList);
        return kResultOk;
    }
    // An unknown class, or a known one asked for through another interface, leaves *obj null.
    return kResultFalse;
}

tresult PLUGIN_API HostApplication::isPlugInterfaceSupported(const TUID iid)
{
    static const InterfaceId supported[] = {
        IComponent::iid,
        IAudioProcessor::iid,
        IEditController::iid,
        IConnectionPoint::iid,
        IUnitInfo::iid,
        IEditController2::iid,
        IProcessContextRequirements::iid,
        IPlugView::iid,
    };
    for (const auto& s : supported)
        if (iidEqual(iid, s))
            return kResultTrue;
    return kResultFalse;
}

tresult PLUGIN_API HostApplication::queryInterface(const TUID iid, void** obj)
{
    // The run loop is a separate object, so the query is passed on to it. Until setRunLoop
    // provides one, the answer is kNoInterface.
    if (obj && iidEqual(iid, Linux::IRunLoop::iid)) {
        std::lock_guard lock(mutex_);
        *obj = nullptr;
        return runLoop_ ? runLoop_->queryInterface(iid, obj) : kNoInterface;
    }
    return Object::queryInterface(iid, obj);
}

void HostApplication::setRunLoop(Ptr<RunLoop> loop)
{
    std::lock_guard lock(mutex_);
    runLoop_ = std::move(loop);
}

void HostApplication::setName(std::string name)
{
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

std::string HostApplication::name() const
{
    std::lock_guard lock(mutex_);
    return name_;
}

int HostApplication::nameQueries() const
{
    std::lock_guard lock(mutex_);
    return nameQueries_;
}

} // namespace vst3host
