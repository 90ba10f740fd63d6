// VST 3 binary interface: the module's class factory and its information records.
#pragma once

#include "base.h"

#include <cstddef>

namespace Steinberg {

// Declares the plain records and abstract interfaces through which a host lists a module's classes
// and creates instances of them. A host asks for the class count, fetches a record by index, then
// passes that record's cid and a wanted interface's ID to createInstance. The later factory
// interfaces each derive from the one before, so their methods follow the inherited ones in the
// virtual table. Host and module are built separately and share these layouts, so field order,
// array lengths and the order of virtual methods must stay as they are; the static_asserts pin the
// records.
struct PFactoryInfo {
    enum FactoryFlags : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        // Bit 2 is skipped, so this value is 8, not 4.
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4,
    };
    enum : int32 { kURLSize = 256, kEmailSize = 128, kNameSize = 64 };

    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};

struct PClassInfo {
    enum ClassCardinality : int32 { kManyInstances = 0x7FFFFFFF };
    enum : int32 { kCategorySize = 32, kNameSize = 64 };

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};

// The first four fields repeat PClassInfo at the same offsets, so the new fields begin at byte
// 116.
struct PClassInfo2 {
    enum : int32 {
        kCategorySize = 32,
        kNameSize = 64,
        kVendorSize = 64,
        kVersionSize = 64,
        kSubCategoriesSize = 128,
    };

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};

// Name, vendor, version and SDK version are UTF-16; category and sub-categories stay 8-bit.
struct PClassInfoW {
    // For the char16 arrays these sizes count UTF-16 units, not bytes: name holds 63 units and a
    // NUL in 128 bytes.
    enum : int32 {
        kCategorySize = 32,
        kNameSize = 64,
        kVendorSize = 64,
        kVersionSize = 64,
        kSubCategoriesSize = 128,
    };

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char16 name[kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char16 vendor[kVendorSize];
    char16 version[kVersionSize];
    char16 sdkVersion[kVersionSize];
};

// The text arrays take 64 + 256 + 128 = 448 bytes, so flags follows at 448 without padding and the
// record ends at 452.
static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
static_assert(offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320 &&
              offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && alignof(PClassInfo) == 4);
static_assert(offsetof(PClassInfo, cardinality) == 16 && offsetof(PClassInfo, category) == 20 &&
              offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4);
static_assert(offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, subCategories) == 120);
static_assert(offsetof(PClassInfo2, vendor) == 248 && offsetof(PClassInfo2, version) == 312 &&
              offsetof(PClassInfo2, sdkVersion) == 376);
// The wide name ends at 52 + 128 = 180, where PClassInfo2 has 116; from there on the two records'
// offsets differ and one cannot be read as the other.
static_assert(sizeof(PClassInfoW) == 696 && alignof(PClassInfoW) == 4);
static_assert(offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, subCategories) == 184);
static_assert(offsetof(PClassInfoW, vendor) == 312 && offsetof(PClassInfoW, version) == 440 &&
              offsetof(PClassInfoW, sdkVersion) == 568);

class IPluginFactory : public FUnknown {
public:
    virtual tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 PLUGIN_API countClasses() = 0;
    virtual tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) = 0;
    // cid and iid point at 16 raw ID bytes, not at text.
    virtual tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) = 0;

    static constexpr InterfaceId iid = makeTuid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
};

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) = 0;

    // Hides the inherited iid, so that a query with this ID asks for the longer virtual table and
    // not the base one.
    static constexpr InterfaceId iid = makeTuid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    // The context arrives as a bare FUnknown; the factory has to query it for each host interface
    // it wants to use.
    virtual tresult PLUGIN_API setHostContext(FUnknown* context) = 0;

    static constexpr InterfaceId iid = makeTuid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
};

// Signatures of the module's exported entry points on Linux.
using GetFactoryProc = IPluginFactory* (*)();
using ModuleEntryProc = bool (*)(void* sharedLibraryHandle);
using ModuleExitProc = bool (*)();

namespace Vst {

enum ComponentFlags : uint32 {
    kDistributable = 1 << 0,
    kSimpleModeSupported = 1 << 1,
};

// The longest category string here takes 27 bytes with its NUL, which fits the 32-byte category
// field of the class records.
inline constexpr char8 kVstAudioEffectClass[] = "Audio Module Class";
inline constexpr char8 kVstComponentControllerClass[] = "Component Controller Class";
inline constexpr char8 kTestClass[] = "Test Class";
inline constexpr char8 kPluginCompatibilityClass[] = "Plugin Compatibility Class";
inline constexpr char8 kVstVersionString[] = "VST 3.7.14";
inline constexpr char8 kPlatformString[] = "Linux";

} // namespace Vst
} // namespace Steinberg
