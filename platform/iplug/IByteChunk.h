#pragma once

// A growable byte buffer. Values are appended and read as raw copies of their bytes.

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace iplug {

class IByteChunk {
public:
    // Appends the bytes of *pValue; returns the new size.
    template <class T>
    int Put(const T* pValue)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        return PutBytes(pValue, static_cast<int>(sizeof(T)));
    }

    // Copies a value starting at startPos into *pValue; returns the position after it, or -1
    // (leaving *pValue untouched) when startPos is negative or the value is not wholly inside.
    template <class T>
    int Get(T* pValue, int startPos) const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        return GetBytes(pValue, static_cast<int>(sizeof(T)), startPos);
    }

    int PutBytes(const void* pSrc, int nBytes)
    {
        if (nBytes > 0) {
            const size_t oldSize = mBytes.size();
            mBytes.resize(oldSize + static_cast<size_t>(nBytes));
            std::memcpy(mBytes.data() + oldSize, pSrc, static_cast<size_t>(nBytes));
        }
        return Size();
    }

    int GetBytes(void* pDst, int nBytes, int startPos) const
    {
        if (startPos < 0 || nBytes < 0)
            return -1;
        const long long end = static_cast<long long>(startPos) + nBytes;
        if (end > static_cast<long long>(mBytes.size()))
            return -1;
        if (nBytes > 0)
            std::memcpy(pDst, mBytes.data() + startPos, static_cast<size_t>(nBytes));
        return static_cast<int>(end);
    }

    int Size() const { return static_cast<int>(mBytes.size()); }

    // New bytes are zero; returns the new size.
    int Resize(int newSize)
    {
        mBytes.resize(newSize > 0 ? static_cast<size_t>(newSize) : 0u, 0);
        return Size();
    }

    void Clear() { mBytes.clear(); }

    std::uint8_t* GetData() { return mBytes.data(); }
    const std::uint8_t* GetData() const { return mBytes.data(); }

private:
    std::vector<std::uint8_t> mBytes;
};

} // namespace iplug
