/*
 * Decodes, checks and encodes UTF-8 one code point at a time, the check being a walk with the
 * decoder until the end or the first refusal.
 */
#include "utf8.h"

#include <array>

namespace patchsheet::fuzzing {

// The caller keeps i below s.size(): at the end, the string's terminating null would read as a
// one-byte U+0000. After a return of 0, `c` may hold a partial value.
std::size_t readCodePoint(const std::string& s, std::size_t i, char32_t& c)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char b0 = b(0);
    std::size_t n = 0;
    if (b0 < 0x80) {
        c = b0;
        return 1;
    }
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        c = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80)
            return 0;
        // For E2 82 AC, c goes from 0x2 to 0x82 to 0x20AC.
        c = (c << 6) | (b(k) & 0x3F);
    }
    // Indexed by n, the smallest code point that needs that many bytes: C0 80 decodes to 0, below
    // 0x80, and is refused.
    static constexpr std::array<char32_t, 5> kMin = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return n;
}

bool isUtf8(const std::string& s)
{
    char32_t c;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = readCodePoint(s, i, c);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// Surrogates and values above 0x10FFFF are not checked for here.
void appendCodePoint(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace patchsheet::fuzzing
