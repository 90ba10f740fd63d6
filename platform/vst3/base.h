// VST 3 binary interface, Linux x86-64: base types, result codes, interface IDs and FUnknown.
#pragma once

#include <cstdint>
#include <cstring>

#define PLUGIN_API
#define SMTG_EXPORT_SYMBOL __attribute__((visibility("default")))

namespace Steinberg {

using int8 = char;
using uint8 = std::uint8_t;
using uchar = unsigned char;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TSize = int64;
using TPtrInt = uint64;
using TBool = uint8;
using tresult = int32;
using char8 = char;
using char16 = char16_t;
using tchar = char16;
using CString = const char8*;
using CStringA = const char8*;
using CStringW = const char16*;
using FIDString = const char8*;
using UCoord = int32;
using TUID = char[16];

enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = 0,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// Sixteen ID bytes that can live in a constexpr static member and decay to the ABI's char*.
struct InterfaceId {
    char bytes[16];
    constexpr operator const char*() const { return bytes; }
};

// On Linux each of the four words is stored most significant byte first.
constexpr InterfaceId makeTuid(uint32 w1, uint32 w2, uint32 w3, uint32 w4)
{
    InterfaceId id{};
    const uint32 words[4] = {w1, w2, w3, w4};
    for (int k = 0; k < 4; ++k) {
        id.bytes[4 * k + 0] = static_cast<char>((words[k] >> 24) & 0xFF);
        id.bytes[4 * k + 1] = static_cast<char>((words[k] >> 16) & 0xFF);
        id.bytes[4 * k + 2] = static_cast<char>((words[k] >> 8) & 0xFF);
        id.bytes[4 * k + 3] = static_cast<char>(words[k] & 0xFF);
    }
    return id;
}

inline bool iidEqual(const void* a, const void* b)
{
    return a && b && std::memcmp(a, b, 16) == 0;
}

inline void copyTuid(char* dst, const char* src)
{
    std::memcpy(dst, src, 16);
}

class FUnknown {
public:
    virtual tresult PLUGIN_API queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 PLUGIN_API addRef() = 0;
    virtual uint32 PLUGIN_API release() = 0;

    static constexpr InterfaceId iid = makeTuid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

class IPluginBase : public FUnknown {
public:
    virtual tresult PLUGIN_API initialize(FUnknown* context) = 0;
    virtual tresult PLUGIN_API terminate() = 0;

    static constexpr InterfaceId iid = makeTuid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
};

// Host-side byte stream used for component and controller state.
class IBStream : public FUnknown {
public:
    enum IStreamSeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

    virtual tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult PLUGIN_API tell(int64* pos) = 0;

    static constexpr InterfaceId iid = makeTuid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
};

class ISizeableStream : public FUnknown {
public:
    virtual tresult PLUGIN_API getStreamSize(int64& size) = 0;
    virtual tresult PLUGIN_API setStreamSize(int64 size) = 0;

    static constexpr InterfaceId iid = makeTuid(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);
};

// Asks an object for another of its interfaces; the result holds a reference for the caller.
template <class I>
inline I* queryInterfaceAs(FUnknown* unknown)
{
    void* obj = nullptr;
    if (!unknown || unknown->queryInterface(I::iid, &obj) != kResultOk)
        return nullptr;
    return static_cast<I*>(obj);
}

} // namespace Steinberg
