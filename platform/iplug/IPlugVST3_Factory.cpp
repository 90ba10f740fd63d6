// The module's class factory: factory information and the one class entry built from the
// plug-in's configuration record.

#include "IPlugVST3_Factory.h"

#include <cstring>
#include <new>

using namespace Steinberg;

namespace iplug {

namespace {

constexpr char kFactoryURL[] = "https://quillhaven.example/tovrane";
constexpr char kFactoryEmail[] = "support@quillhaven.example";
constexpr char kSDKVersion[] = "VST 3.7.6";
constexpr char kEffectSubCategories[] = "Fx|Dynamics";
constexpr char kInstrumentSubCategories[] = "Instrument|Synth";

// Shifts make the result independent of the machine's byte order: 0xF2AEE70D is stored as F2, AE,
// E7, 0D. No terminator is written, so dst needs exactly four bytes.
void PutBigEndian(char* dst, std::uint32_t word)
{
    dst[0] = static_cast<char>((word >> 24) & 0xFF);
    dst[1] = static_cast<char>((word >> 16) & 0xFF);
    dst[2] = static_cast<char>((word >> 8) & 0xFF);
    dst[3] = static_cast<char>(word & 0xFF);
}

// The fields the plain and the wide class entries take over unchanged from the full one.
template <typename ClassInfo>
void CopySharedClassInfo(const PClassInfo2& from, ClassInfo& to)
{
    std::memcpy(to.cid, from.cid, sizeof(TUID));
    to.cardinality = from.cardinality;
    // The size comes from the target, and the category stays 8-bit text in the wide entry too, so
    // a plain byte copy serves both.
    std::memcpy(to.category, from.category, sizeof(to.category));
}

} // namespace

// Hosts find the class again by these 16 bytes, so changing either configured ID, or the two fixed
// words, makes saved projects lose the plug-in.
void MakeClassID(const Config& config, char classID[16])
{
    PutBigEndian(classID + 0, 0xF2AEE70D);
    PutBigEndian(classID + 4, 0x00DE4F4E);
    PutBigEndian(classID + 8, static_cast<std::uint32_t>(config.mfrID));
    PutBigEndian(classID + 12, static_cast<std::uint32_t>(config.uniqueID));
}

// Fills the full class entry once; getClassInfo and getClassInfoUnicode derive their narrower or
// wider forms from it on request, so a change here reaches all three.
PluginFactory::PluginFactory(const Config& config, CreateFunc create) : mCreate(create)
{
    copyString8(mFactoryInfo.vendor, PFactoryInfo::kNameSize, config.mfrName);
    copyString8(mFactoryInfo.url, PFactoryInfo::kURLSize, kFactoryURL);
    copyString8(mFactoryInfo.email, PFactoryInfo::kEmailSize, kFactoryEmail);
    mFactoryInfo.flags = PFactoryInfo::kUnicode;

    PClassInfo2& info = mClassInfo;
    MakeClassID(config, info.cid);
    info.cardinality = PClassInfo::kManyInstances;
    copyString8(info.category, PClassInfo2::kCategorySize, Vst::kVstAudioEffectClass);
    copyString8(info.name, PClassInfo2::kNameSize, config.pluginName);
    // The distributable flag is not set, which fits a plug-in whose processor and controller are
    // one object and cannot run on separate machines.
    info.classFlags = Vst::kSimpleModeSupported;
    copyString8(info.subCategories, PClassInfo2::kSubCategoriesSize,
                config.plugType == kPlugTypeInstrument ? kInstrumentSubCategories
                                                       : kEffectSubCategories);
    copyString8(info.vendor, PClassInfo2::kVendorSize, "");
    copyString8(info.version, PClassInfo2::kVersionSize, VersionString(config.vendorVersion));
    copyString8(info.sdkVersion, PClassInfo2::kVersionSize, kSDKVersion);
}

PluginFactory::~PluginFactory()
{
    if (mHostContext)
        mHostContext->release();
}

tresult PLUGIN_API PluginFactory::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    // The factory interfaces extend one another in a single line, so one pointer serves all four
    // IDs.
    if (iidEqual(iid, FUnknown::iid) || iidEqual(iid, IPluginFactory::iid) ||
        iidEqual(iid, IPluginFactory2::iid) || iidEqual(iid, IPluginFactory3::iid)) {
        *obj = static_cast<IPluginFactory3*>(this);
        addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// A new factory already counts one reference for its creator: GetPluginFactory hands it out the
// first time without calling this.
uint32 PLUGIN_API PluginFactory::addRef()
{
    return mRefCount.Add();
}

uint32 PLUGIN_API PluginFactory::release()
{
    uint32 remaining = 0;
    {
        // Stays empty, and locks nothing, when no mutex was set.
        std::unique_lock<std::mutex> lock;
        if (mReleaseMutex)
            lock = std::unique_lock<std::mutex>(*mReleaseMutex);
        remaining = mRefCount.Release();
        if (remaining == 0 && mOnDestroy)
            mOnDestroy(this);
    }
    // The inner scope has ended, so the mutex is free while the destructor releases the host
    // context. That call runs host code, which could otherwise block on the same mutex. The count
    // is returned from a local because the members are gone by then.
    if (remaining == 0)
        delete this;
    return remaining;
}

tresult PLUGIN_API PluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (!info)
        return kInvalidArgument;
    *info = mFactoryInfo;
    return kResultOk;
}

int32 PLUGIN_API PluginFactory::countClasses()
{
    return 1;
}

// Index 0 is the one valid index, matching countClasses; any other is refused with the target left
// as it was.
tresult PLUGIN_API PluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    if (!info || index != 0)
        return kInvalidArgument;
    CopySharedClassInfo(mClassInfo, *info);
    std::memcpy(info->name, mClassInfo.name, sizeof(info->name));
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    if (!info || index != 0)
        return kInvalidArgument;
    *info = mClassInfo;
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    if (!info || index != 0)
        return kInvalidArgument;
    CopySharedClassInfo(mClassInfo, *info);
    // Names, vendor and versions are widened to UTF-16 here, while the subcategories below remain
    // 8-bit and are copied as bytes.
    copyUtf8ToUtf16(info->name, PClassInfoW::kNameSize, mClassInfo.name);
    info->classFlags = mClassInfo.classFlags;
    std::memcpy(info->subCategories, mClassInfo.subCategories, sizeof(info->subCategories));
    copyUtf8ToUtf16(info->vendor, PClassInfoW::kVendorSize, mClassInfo.vendor);
    copyUtf8ToUtf16(info->version, PClassInfoW::kVersionSize, mClassInfo.version);
    copyUtf8ToUtf16(info->sdkVersion, PClassInfoW::kVersionSize, mClassInfo.sdkVersion);
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    // Both IDs are 16 raw bytes despite their string type, so they must be compared with iidEqual
    // and not as text.
    if (!cid || !iid || !iidEqual(cid, mClassInfo.cid) || !mCreate)
        return kNoInterface;

    FUnknown* instance = nullptr;
    // No exception may cross into the host, so each becomes a result code, with lack of memory
    // told apart from the rest.
    try {
        instance = mCreate(nullptr);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kInternalError;
    }
    if (!instance)
        return kInternalError;

    // The new object holds one reference; the interface asked for takes another.
    const tresult result = instance->queryInterface(iid, obj);
    // After a successful query the count falls from 2 to 1 and the caller owns what is left. After
    // a refused one it falls from 1 to 0, which disposes of the unused object.
    instance->release();
    return result == kResultOk ? kResultOk : kNoInterface;
}

tresult PLUGIN_API PluginFactory::setHostContext(FUnknown* context)
{
    // Retaining first matters when the host passes the same context again: releasing first could
    // destroy it before it is retained.
    if (context)
        context->addRef();
    if (mHostContext)
        mHostContext->release();
    mHostContext = context;
    return kResultOk;
}

} // namespace iplug
