#include "vst3host/HostApplication.h"

#include "vst3/vst3.h"

#include <cstring>

namespace vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

tresult PLUGIN_API AttributeList::setInt(AttrID id, int64 value)
{
    if (!id)
        return kInvalidArgument;
    std::lock_guard lock(mutex_);
    values_[id] = value;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getInt(AttrID id, int64& value)
{
    std::lock_guard lock(mutex_);
    auto it = id ? values_.find(id) : values_.end();
    if (it == values_.end() || !std::holds_alternative<int64>(it->second))
        return kResultFalse;
    value = std::get<int64>(it->second);
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setFloat(AttrID id, double value)
{
    if (!id)
        return kInvalidArgument;
    std::lock_guard lock(mutex_);
    values_[id] = value;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getFloat(AttrID id, double& value)
{
    std::lock_guard lock(mutex_);
    auto it = id ? values_.find(id) : values_.end();
    if (it == values_.end() || !std::holds_alternative<double>(it->second))
        return kResultFalse;
    value = std::get<double>(it->second);
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setString(AttrID id, const TChar* string)
{
    if (!id || !string)
        return kInvalidArgument;
    std::lock_guard lock(mutex_);
    values_[id] = std::u16string(string, static_cast<size_t>(strlen16(string)));
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes)
{
    std::lock_guard lock(mutex_);
    auto it = id ? values_.find(id) : values_.end();
    if (it == values_.end() || !std::holds_alternative<std::u16string>(it->second))
        return kResultFalse;
    const auto& s = std::get<std::u16string>(it->second);
    const auto capacity = static_cast<int32>(sizeInBytes / sizeof(TChar));
    if (!string || capacity <= 0)
        return kInvalidArgument;
    Steinberg::copyUtf16(string, capacity, s.c_str());
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes)
{
    if (!id || (!data && sizeInBytes > 0))
        return kInvalidArgument;
    std::lock_guard lock(mutex_);
    const auto* p = static_cast<const char*>(data);
    values_[id] = std::vector<char>(p, p + sizeInBytes);
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes)
{
    std::lock_guard lock(mutex_);
    auto it = id ? values_.find(id) : values_.end();
    if (it == values_.end() || !std::holds_alternative<std::vector<char>>(it->second))
        return kResultFalse;
    const auto& v = std::get<std::vector<char>>(it->second);
    data = v.data();
    sizeInBytes = static_cast<uint32>(v.size());
    return kResultOk;
}

Message::Message() : attributes_(make<AttributeList>()) {}

FIDString PLUGIN_API Message::getMessageID()
{
    return hasId_ ? id_.c_str() : nullptr;
}

void PLUGIN_API Message::setMessageID(FIDString id)
{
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
    return kResultFalse;
}

tresult PLUGIN_API HostApplication::isPlugInterfaceSupported(const TUID iid)
{
    static const InterfaceId supported[] = {
        IComponent::iid,        IAudioProcessor::iid, IEditController::iid, IConnectionPoint::iid,
        IUnitInfo::iid,         IEditController2::iid, IProcessContextRequirements::iid,
        IPlugView::iid,
    };
    for (const auto& s : supported)
        if (iidEqual(iid, s))
            return kResultTrue;
    return kResultFalse;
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
