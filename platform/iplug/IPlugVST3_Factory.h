#pragma once

// The module's class factory: factory information and one class entry built from a
// configuration record, creating instances through a function of the plug-in.

#include "IPlugConfig.h"
#include "IPlugRefCount.h"

#include "vst3/vst3.h"

#include <mutex>

namespace iplug {

// Class ID: the words F2AEE70D and 00DE4F4E, then the manufacturer ID and the unique ID,
// each most significant byte first.
void MakeClassID(const Config& config, char classID[16]);

class PluginFactory final : public Steinberg::IPluginFactory3 {
public:
    // Returns a new object holding one reference, as any interface of it.
    using CreateFunc = Steinberg::FUnknown* (*)(void* context);
    using DestroyFunc = void (*)(PluginFactory*);

    PluginFactory(const Config& config, CreateFunc create);
    ~PluginFactory();

    // Called just before the last release deletes the factory.
    void SetOnDestroy(DestroyFunc onDestroy) { mOnDestroy = onDestroy; }
    // Releases drop the count, and the last one calls the destroy hook, while holding this
    // mutex: whoever hands the factory out under the same mutex never revives one that is
    // being deleted.
    void SetReleaseMutex(std::mutex* mutex) { mReleaseMutex = mutex; }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 PLUGIN_API countClasses() override;
    Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index,
                                               Steinberg::PClassInfo* info) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                                 void** obj) override;
    Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index,
                                                Steinberg::PClassInfo2* info) override;
    Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index,
                                                      Steinberg::PClassInfoW* info) override;
    Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;

private:
    RefCount mRefCount;
    CreateFunc mCreate = nullptr;
    DestroyFunc mOnDestroy = nullptr;
    std::mutex* mReleaseMutex = nullptr;
    Steinberg::PFactoryInfo mFactoryInfo{};
    Steinberg::PClassInfo2 mClassInfo{};
    Steinberg::FUnknown* mHostContext = nullptr;
};

} // namespace iplug
