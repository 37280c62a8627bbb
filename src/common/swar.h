#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Bytes looked at eight at a time in one 64-bit word ("SIMD within a
// register"), for the scans that have no vector instructions or whose runs are
// too short for them. A mark is a byte's high bit in the result.
namespace patchsheet::swar {

inline constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kHigh = kOnes * 0x80;
inline constexpr std::uint64_t kLow = kOnes * 0x7f;

inline std::uint64_t load(const char* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Marks the bytes of `x` equal to `c`; only the lowest mark is exact (a
// borrow may mark bytes above it), which is all a search for the first needs.
constexpr std::uint64_t firstEqual(std::uint64_t x, unsigned char c)
{
    const std::uint64_t y = x ^ (kOnes * c);
    return (y - kOnes) & ~y & kHigh;
}

// The same for the bytes below `n` (at most 128).
constexpr std::uint64_t firstBelow(std::uint64_t x, unsigned char n)
{
    return (x - kOnes * n) & ~x & kHigh;
}

// Marks exactly the bytes of `x` equal to `c`, every one of them.
constexpr std::uint64_t whichEqual(std::uint64_t x, unsigned char c)
{
    const std::uint64_t y = x ^ (kOnes * c);
    return ~(((y & kLow) + kLow) | y) & kHigh;
}

// How many bytes `marks` (from whichEqual) marks: their sum, gathered in the top byte.
constexpr unsigned countMarks(std::uint64_t marks)
{
    return static_cast<unsigned>((((marks >> 7) * kOnes) >> 56));
}

// True when the `n` bytes at `a` and at `b` are the same: a few word
// compares for the short runs a listing repeats, where a call costs more.
[[gnu::always_inline]] inline bool sameBytes(const char* a, const char* b, std::size_t n)
{
    const auto half = [](const char* p) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    };
    if (n >= 8) {
        std::uint64_t diff = load(a + n - 8) ^ load(b + n - 8);
        for (std::size_t i = 0; i + 8 < n; i += 8)
            diff |= load(a + i) ^ load(b + i);
        return diff == 0;
    }
    if (n >= 4)
        return ((half(a) ^ half(b)) | (half(a + n - 4) ^ half(b + n - 4))) == 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

} // namespace patchsheet::swar
