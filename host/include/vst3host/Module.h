// A loaded .vst3 bundle: the shared library, its entry points and its class factory.
#pragma once

#include "vst3host/Ptr.h"
#include "vst3/factory.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vst3host {

using ClassId = std::array<char, 16>;

std::string toHex(const ClassId& id);

struct FactoryInfo {
    std::string vendor;
    std::string url;
    std::string email;
    Steinberg::int32 flags = 0;
};

// One class entry, merged from PClassInfo, PClassInfo2 and PClassInfoW as far as offered.
struct ClassInfo {
    ClassId cid{};
    Steinberg::int32 cardinality = 0;
    std::string category;
    std::string name;
    bool hasInfo2 = false;
    Steinberg::uint32 classFlags = 0;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
    bool hasInfoW = false;
    std::string nameW; // the UTF-16 fields, as UTF-8
    std::string vendorW;
    std::string versionW;
    std::string sdkVersionW;
};

struct LoadOptions {
    // Fail when ModuleEntry or ModuleExit is missing, as the SDK's own hosting code does.
    // Otherwise a missing one is skipped.
    bool requireModuleEntry = false;
    // Passed to IPluginFactory3::setHostContext when the factory offers it.
    Steinberg::FUnknown* factoryContext = nullptr;
};

class Module {
public:
    // Loads <bundle>/Contents/<arch>-linux/<stem>.so. Throws vst3host::Error.
    static std::shared_ptr<Module> load(const std::filesystem::path& bundle,
                                        const LoadOptions& options = {});
    // The library file that load() would open, without checking that it exists.
    static std::filesystem::path libraryPath(const std::filesystem::path& bundle);
    ~Module();

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::filesystem::path& bundlePath() const { return bundle_; }
    const std::filesystem::path& library() const { return library_; }
    void* handle() const { return handle_; }
    bool hasModuleEntry() const { return moduleExit_ != nullptr; }

    Steinberg::IPluginFactory* factory() const { return factory_.get(); }
    Steinberg::IPluginFactory2* factory2() const { return factory2_.get(); }
    Steinberg::IPluginFactory3* factory3() const { return factory3_.get(); }

    FactoryInfo factoryInfo() const;
    std::vector<ClassInfo> classes() const;
    // The first class of category "Audio Module Class"; throws when there is none.
    ClassInfo audioEffectClass() const;

    // Looks up an exported symbol; null when the library does not export it.
    void* symbol(const char* name) const;

private:
    Module() = default;

    std::filesystem::path bundle_;
    std::filesystem::path library_;
    void* handle_ = nullptr;
    bool (*moduleExit_)() = nullptr;
    Ptr<Steinberg::IPluginFactory> factory_;
    Ptr<Steinberg::IPluginFactory2> factory2_;
    Ptr<Steinberg::IPluginFactory3> factory3_;
};

} // namespace vst3host
