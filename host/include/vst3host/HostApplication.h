// The host context handed to the plug-in's initialize: IHostApplication with a configurable
// name, IPlugInterfaceSupport, the message objects it creates on request, and optionally the
// Linux run loop, as a few hosts offer it here besides their plug frame.
#pragma once

#include "vst3host/Ptr.h"
#include "vst3host/RunLoop.h"
#include "vst3/host.h"
#include "vst3/message.h"

#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace vst3host {

class AttributeList : public Object<Steinberg::Vst::IAttributeList> {
public:
    Steinberg::tresult PLUGIN_API setInt(AttrID id, Steinberg::int64 value) override;
    Steinberg::tresult PLUGIN_API getInt(AttrID id, Steinberg::int64& value) override;
    Steinberg::tresult PLUGIN_API setFloat(AttrID id, double value) override;
    Steinberg::tresult PLUGIN_API getFloat(AttrID id, double& value) override;
    Steinberg::tresult PLUGIN_API setString(AttrID id,
                                            const Steinberg::Vst::TChar* string) override;
    Steinberg::tresult PLUGIN_API getString(AttrID id, Steinberg::Vst::TChar* string,
                                            Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult PLUGIN_API setBinary(AttrID id, const void* data,
                                            Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult PLUGIN_API getBinary(AttrID id, const void*& data,
                                            Steinberg::uint32& sizeInBytes) override;

private:
    using Value = std::variant<Steinberg::int64, double, std::u16string, std::vector<char>>;

    // Stores a value under id, replacing what was there.
    Steinberg::tresult store(AttrID id, Value value);
    // Copies out the value stored under id when it holds a T.
    template <typename T>
    Steinberg::tresult load(AttrID id, T& value);
    // The value stored under id when it holds a T, else null; the caller holds mutex_.
    template <typename T>
    const T* find(AttrID id) const;

    std::mutex mutex_;
    std::map<std::string, Value> values_;
};

class Message : public Object<Steinberg::Vst::IMessage> {
public:
    Message();
    Steinberg::FIDString PLUGIN_API getMessageID() override;
    void PLUGIN_API setMessageID(Steinberg::FIDString id) override;
    Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override;

private:
    std::string id_;
    bool hasId_ = false;
    Ptr<AttributeList> attributes_;
};

class HostApplication
    : public Object<Steinberg::Vst::IHostApplication, Steinberg::Vst::IPlugInterfaceSupport> {
public:
    explicit HostApplication(std::string name = "vst3host");

    static Ptr<HostApplication> create(std::string name = "vst3host")
    {
        return make<HostApplication>(std::move(name));
    }

    // Answers IRunLoop with the run loop, once one is set.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid,
                                                 void** obj) override;
    Steinberg::tresult PLUGIN_API isPlugInterfaceSupported(const Steinberg::TUID iid) override;

    void setRunLoop(Ptr<RunLoop> loop);
    void setName(std::string name);
    std::string name() const;
    int nameQueries() const;

private:
    mutable std::mutex mutex_;
    std::string name_;
    int nameQueries_ = 0;
    Ptr<RunLoop> runLoop_;
};

} // namespace vst3host
