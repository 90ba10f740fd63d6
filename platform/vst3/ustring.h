// UTF-16 text of the VST 3 interface: String128 and conversions from and to ASCII and UTF-8.
#pragma once

#include "base.h"

#include <string>
#include <string_view>

namespace Steinberg {

// Copies text into fixed 8-bit and UTF-16 buffers and converts UTF-16 back to UTF-8 strings. The
// copy functions keep one contract: capacity counts units including the final NUL, a capacity of
// zero or less writes nothing, long text is cut, and the unused rest of the buffer is zeroed.
// Reading UTF-16 is bounded by a maximum as well as by the NUL, and a null source counts as empty.
// The overloads in Vst take the capacity from the array type and forward to the pointer versions.
inline int32 strlen16(const char16* s, int32 maxChars = 0x7FFFFFFF)
{
    int32 n = 0;
    if (s)
        while (n < maxChars && s[n] != 0)
            ++n;
    return n;
}

// Copies 8-bit text into a fixed char array, truncating, always NUL-terminated.
inline void copyString8(char8* dst, int32 capacity, std::string_view src)
{
    if (capacity <= 0)
        return;
    // The sizes are compared as size_t before narrowing, so a very long view cannot wrap to a
    // negative count. With capacity 64, a 100-byte text gives n = 63.
    const auto n = static_cast<int32>(src.size() < static_cast<size_t>(capacity - 1)
                                          ? src.size()
                                          : static_cast<size_t>(capacity - 1));
    std::memcpy(dst, src.data(), static_cast<size_t>(n));
    // n is at most capacity - 1, so this clears at least one byte, which is the terminator.
    std::memset(dst + n, 0, static_cast<size_t>(capacity - n));
}

// Copies ASCII (or Latin-1) text into UTF-16, truncating, always NUL-terminated.
inline void copyAsciiToUtf16(char16* dst, int32 capacity, std::string_view src)
{
    if (capacity <= 0)
        return;
    int32 n = 0;
    // Going through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9
    // where char is signed.
    for (; n < capacity - 1 && static_cast<size_t>(n) < src.size(); ++n)
        dst[n] = static_cast<char16>(static_cast<unsigned char>(src[static_cast<size_t>(n)]));
    for (int32 i = n; i < capacity; ++i)
        dst[i] = 0;
}

inline void copyUtf16(char16* dst, int32 capacity, const char16* src)
{
    if (capacity <= 0)
        return;
    int32 n = 0;
    if (src)
        for (; n < capacity - 1 && src[n] != 0; ++n)
            dst[n] = src[n];
    for (int32 i = n; i < capacity; ++i)
        dst[i] = 0;
}

// UTF-8 to UTF-16; malformed bytes become U+FFFD. Truncates at a whole code point.
inline void copyUtf8ToUtf16(char16* dst, int32 capacity, std::string_view src)
{
    if (capacity <= 0)
        return;
    int32 n = 0;
    size_t i = 0;
    while (i < src.size()) {
        const auto b0 = static_cast<unsigned char>(src[i]);
        // Stands for a byte that cannot start a sequence, such as a lone continuation byte: extra
        // stays 0 below and one U+FFFD is written for it.
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (b0 < 0x80) {
            cp = b0;
        } else {
            int extra = 0;
            // The smallest code point that needs this sequence length; anything lower is an
            // overlong form and is rejected, as with C0 80, which decodes to 0.
            char32_t minimum = 0;
            if ((b0 & 0xE0) == 0xC0) {
                extra = 1;
                cp = b0 & 0x1F;
                minimum = 0x80;
            } else if ((b0 & 0xF0) == 0xE0) {
                extra = 2;
                cp = b0 & 0x0F;
                minimum = 0x800;
            } else if ((b0 & 0xF8) == 0xF0) {
                extra = 3;
                cp = b0 & 0x07;
                minimum = 0x10000;
            }
            bool ok = extra > 0;
            // Each continuation byte adds six bits. E2 82 AC starts with cp = 2, then gives 0x82,
            // then 0x20AC.
            for (int k = 1; ok && k <= extra; ++k) {
                if (i + static_cast<size_t>(k) >= src.size()) {
                    ok = false;
                    break;
                }
                const auto b = static_cast<unsigned char>(src[i + static_cast<size_t>(k)]);
                if ((b & 0xC0) != 0x80)
                    ok = false;
                else
                    cp = (cp << 6) | (b & 0x3F);
            }
            if (ok && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
                ok = false;
            // On failure len stays 1, so decoding resumes at the very next byte and a valid
            // character after a broken lead byte is kept. A text ending in E2 82 yields two
            // U+FFFD.
            if (ok)
                len = static_cast<size_t>(extra) + 1;
            else
                cp = 0xFFFD;
        }
        const int32 units = cp >= 0x10000 ? 2 : 1;
        // One unit is held back for the NUL. A surrogate pair that does not fit whole ends the
        // copy, so no half pair is written.
        if (n + units > capacity - 1)
            break;
        if (units == 2) {
            // U+1F600 leaves v = 0xF600, whose upper ten bits give 0xD83D and lower ten bits
            // 0xDE00.
            const char32_t v = cp - 0x10000;
            dst[n++] = static_cast<char16>(0xD800 + (v >> 10));
            dst[n++] = static_cast<char16>(0xDC00 + (v & 0x3FF));
        } else {
            dst[n++] = static_cast<char16>(cp);
        }
        i += len;
    }
    for (int32 k = n; k < capacity; ++k)
        dst[k] = 0;
}

// UTF-16 (up to NUL or maxChars) to UTF-8; unpaired surrogates become U+FFFD.
inline std::string utf16ToUtf8(const char16* src, int32 maxChars = 0x7FFFFFFF)
{
    std::string out;
    const int32 n = strlen16(src, maxChars);
    for (int32 i = 0; i < n; ++i) {
        char32_t cp = src[i];
        // Testing i + 1 < n first keeps the look-ahead inside the text when a high surrogate comes
        // last.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 &&
            src[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(src[i + 1]) - 0xDC00);
            // Skips the low surrogate, which has already been merged into cp.
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

namespace Vst {

using TChar = char16;
using String128 = TChar[128];

// N is deduced from the array, so a String128 passes 128; a plain pointer does not match and needs
// the version with a capacity.
template <size_t N>
inline void copyAsciiToUtf16(TChar (&dst)[N], std::string_view src)
{
    // The qualification is needed: inside Vst the unqualified name finds this template first and
    // hides the pointer version.
    Steinberg::copyAsciiToUtf16(dst, static_cast<int32>(N), src);
}

template <size_t N>
inline void copyUtf8ToUtf16(TChar (&dst)[N], std::string_view src)
{
    Steinberg::copyUtf8ToUtf16(dst, static_cast<int32>(N), src);
}

template <size_t N>
inline std::string utf16ToUtf8(const TChar (&src)[N])
{
    // Passing N as the limit keeps the read inside src even when the array is full and has no NUL.
    return Steinberg::utf16ToUtf8(src, static_cast<int32>(N));
}

} // namespace Vst
} // namespace Steinberg
