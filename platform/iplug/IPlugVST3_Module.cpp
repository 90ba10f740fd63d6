// The module's entry points: load and unload hooks and the factory, created on first use.

#include "IPlugEntry.h"
#include "IPlugVST3.h"
#include "IPlugVST3_Factory.h"

#include <mutex>
#include <new>

using namespace Steinberg;

// --- Entry points -----------------------------------------------------------------------

namespace {

std::mutex gFactoryMutex;
iplug::PluginFactory* gFactory = nullptr;
std::mutex gModuleMutex;
int gModuleCount = 0;

FUnknown* CreatePlugInstance(void*)
{
    iplug::IPlugVST3* plug = MakePlug(iplug::InstanceInfo{});
    return plug ? static_cast<Vst::IAudioProcessor*>(plug) : nullptr;
}

// Called by the factory's last release, with gFactoryMutex held: GetPluginFactory takes its
// reference under the same mutex, so it never hands out a factory whose count reached zero.
void ForgetFactory(iplug::PluginFactory* factory)
{
    if (gFactory == factory)
        gFactory = nullptr;
}

bool EnterModule()
{
    std::lock_guard lock(gModuleMutex);
    if (gModuleCount++ == 0)
        return InitModule();
    return true;
}

bool ExitModule()
{
    std::lock_guard lock(gModuleMutex);
    if (gModuleCount == 0)
        return false;
    if (--gModuleCount == 0)
        return DeinitModule();
    return true;
}

} // namespace

bool InitModule()
{
    return true;
}

bool DeinitModule()
{
    return true;
}

extern "C" {

SMTG_EXPORT_SYMBOL IPluginFactory* GetPluginFactory()
{
    std::lock_guard lock(gFactoryMutex);
    if (!gFactory) {
        try {
            gFactory = new iplug::PluginFactory(PluginConfig(), &CreatePlugInstance);
        } catch (...) {
            return nullptr;
        }
        gFactory->SetOnDestroy(&ForgetFactory);
        gFactory->SetReleaseMutex(&gFactoryMutex);
        return gFactory;
    }
    gFactory->addRef();
    return gFactory;
}

SMTG_EXPORT_SYMBOL bool ModuleEntry(void*)
{
    return EnterModule();
}

SMTG_EXPORT_SYMBOL bool ModuleExit()
{
    return ExitModule();
}

SMTG_EXPORT_SYMBOL bool bundleEntry(void*)
{
    return EnterModule();
}

SMTG_EXPORT_SYMBOL bool bundleExit()
{
    return ExitModule();
}

} // extern "C"
