#include "vst3host/Module.h"

#include "vst3host/Error.h"
#include "vst3/ustring.h"

#include <cstring>
#include <dlfcn.h>
#include <sys/utsname.h>

namespace vst3host {

using namespace Steinberg;

namespace fs = std::filesystem;

std::string toHex(const ClassId& id)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (char c : id) {
        const auto b = static_cast<unsigned char>(c);
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

namespace {

std::string machineName()
{
    utsname u{};
    if (uname(&u) == 0 && u.machine[0])
        return u.machine;
    return "x86_64";
}

std::string fixedString(const char* s, size_t capacity)
{
    return std::string(s, strnlen(s, capacity));
}

} // namespace

fs::path Module::libraryPath(const fs::path& bundle)
{
    fs::path b = bundle;
    if (!b.has_filename())
        b = b.parent_path();
    return b / "Contents" / (machineName() + "-linux") / (b.stem().string() + ".so");
}

std::shared_ptr<Module> Module::load(const fs::path& bundle, const LoadOptions& options)
{
    std::error_code ec;
    if (!fs::is_directory(bundle, ec))
        throw Error(ErrorKind::BundleMissing, "not a bundle folder: " + bundle.string());
    const fs::path lib = libraryPath(bundle);
    if (!fs::is_regular_file(lib, ec))
        throw Error(ErrorKind::LibraryMissing, "bundle has no library: " + lib.string());

    dlerror();
    void* handle = dlopen(lib.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        throw Error(ErrorKind::LoadFailed,
                    "cannot load " + lib.string() + ": " + (why ? why : "unknown error"));
    }

    std::shared_ptr<Module> m(new Module);
    m->bundle_ = bundle;
    m->library_ = lib;
    m->handle_ = handle;

    auto entry = reinterpret_cast<ModuleEntryProc>(dlsym(handle, "ModuleEntry"));
    auto exit = reinterpret_cast<ModuleExitProc>(dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
    auto missing = [&](const char* name) {
        throw Error(ErrorKind::EntryPointMissing,
                    lib.string() + " does not export the required '" + name + "' function");
    };
    if (options.requireModuleEntry && !entry)
        missing("ModuleEntry");
    if (options.requireModuleEntry && !exit)
        missing("ModuleExit");
    if (!getFactory)
        missing("GetPluginFactory");

    if (entry) {
        if (!entry(handle))
            throw Error(ErrorKind::ModuleEntryFailed,
                        "ModuleEntry of " + lib.string() + " returned false");
        // Only an entered module is exited; without ModuleExit nothing is called.
        m->moduleExit_ = exit;
    }

    IPluginFactory* f = getFactory();
    if (!f)
        throw Error(ErrorKind::NoFactory, "GetPluginFactory of " + lib.string() + " returned null");
    m->factory_ = Ptr<IPluginFactory>::adopt(f);
    m->factory2_ = queryAs<IPluginFactory2>(f);
    m->factory3_ = queryAs<IPluginFactory3>(f);
    if (m->factory3_ && options.factoryContext)
        m->factory3_->setHostContext(options.factoryContext);
    return m;
}

Module::~Module()
{
    factory3_.reset();
    factory2_.reset();
    factory_.reset();
    if (moduleExit_)
        moduleExit_();
    if (handle_)
        dlclose(handle_);
}

FactoryInfo Module::factoryInfo() const
{
    PFactoryInfo info{};
    FactoryInfo r;
    if (factory_->getFactoryInfo(&info) != kResultOk)
        return r;
    r.vendor = fixedString(info.vendor, sizeof info.vendor);
    r.url = fixedString(info.url, sizeof info.url);
    r.email = fixedString(info.email, sizeof info.email);
    r.flags = info.flags;
    return r;
}

std::vector<ClassInfo> Module::classes() const
{
    std::vector<ClassInfo> result;
    const int32 count = factory_->countClasses();
    for (int32 i = 0; i < count; ++i) {
        ClassInfo c;
        PClassInfo info{};
        if (factory_->getClassInfo(i, &info) != kResultOk)
            continue;
        std::memcpy(c.cid.data(), info.cid, 16);
        c.cardinality = info.cardinality;
        c.category = fixedString(info.category, sizeof info.category);
        c.name = fixedString(info.name, sizeof info.name);
        PClassInfo2 info2{};
        if (factory2_ && factory2_->getClassInfo2(i, &info2) == kResultOk) {
            c.hasInfo2 = true;
            c.classFlags = info2.classFlags;
            c.subCategories = fixedString(info2.subCategories, sizeof info2.subCategories);
            c.vendor = fixedString(info2.vendor, sizeof info2.vendor);
            c.version = fixedString(info2.version, sizeof info2.version);
            c.sdkVersion = fixedString(info2.sdkVersion, sizeof info2.sdkVersion);
        }
        PClassInfoW infoW{};
        if (factory3_ && factory3_->getClassInfoUnicode(i, &infoW) == kResultOk) {
            c.hasInfoW = true;
            c.nameW = utf16ToUtf8(infoW.name, PClassInfoW::kNameSize);
            c.vendorW = utf16ToUtf8(infoW.vendor, PClassInfoW::kVendorSize);
            c.versionW = utf16ToUtf8(infoW.version, PClassInfoW::kVersionSize);
            c.sdkVersionW = utf16ToUtf8(infoW.sdkVersion, PClassInfoW::kVersionSize);
            if (!c.hasInfo2) {
                c.classFlags = infoW.classFlags;
                c.subCategories = fixedString(infoW.subCategories, sizeof infoW.subCategories);
            }
        }
        result.push_back(std::move(c));
    }
    return result;
}

ClassInfo Module::audioEffectClass() const
{
    for (auto& c : classes())
        if (c.category == Vst::kVstAudioEffectClass)
            return c;
    throw Error(ErrorKind::NoAudioEffectClass,
                library_.string() + " has no class of category \"Audio Module Class\"");
}

void* Module::symbol(const char* name) const
{
    return handle_ ? dlsym(handle_, name) : nullptr;
}

} // namespace vst3host
