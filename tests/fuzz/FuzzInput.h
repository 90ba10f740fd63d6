// Reads a fuzzer's input from the front, one choice at a time. An exhausted input reads as
// zeros, so every byte string is a valid input and a short seed spells out a short story.
// Numbers come either from a palette of the values that matter (the first bytes of a
// choice pick one) or raw from the input.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace fuzz {

// A broken oracle: says what and stops the run, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::fputs("oracle: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

    bool empty() const { return p_ == end_; }
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }

    std::uint8_t byte() { return empty() ? 0 : *p_++; }

    // sizeof(T) bytes as they lie, zero-padded at the end of the input.
    template <typename T>
    T raw()
    {
        unsigned char bytes[sizeof(T)] = {};
        const std::size_t n = left() < sizeof(T) ? left() : sizeof(T);
        std::memcpy(bytes, p_, n);
        p_ += n;
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

    // 0 .. n-1 (n > 0), from one byte when n fits in one, else from two.
    std::uint32_t below(std::uint32_t n)
    {
        if (n <= 256)
            return byte() % n;
        return raw<std::uint16_t>() % n;
    }

    bool flag() { return (byte() & 1) != 0; }

    // A palette entry, or (for a choice past the palette) a raw value from the input.
    template <typename T>
    T pick(std::initializer_list<T> palette)
    {
        const std::uint8_t choice = byte();
        if (choice < palette.size())
            return palette.begin()[choice];
        return raw<T>();
    }

    // Up to maxLength bytes, the length first.
    std::string text(std::size_t maxLength)
    {
        std::size_t n = byte();
        if (n > maxLength)
            n = maxLength;
        if (n > left())
            n = left();
        std::string s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return s;
    }

    // Everything that is left.
    std::vector<std::uint8_t> rest()
    {
        std::vector<std::uint8_t> r(p_, end_);
        p_ = end_;
        return r;
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

} // namespace fuzz
