#pragma once

#include <cstddef>
#include <string_view>

// The one UTF-8 check: the loader's decoding, the sheet writers' cell checks
// and their escaping all ask it, so they agree on every byte.
namespace patchsheet {

// The length of the well-formed UTF-8 sequence at s[i]: 1 for ASCII, 2 to 4
// for the rest (no overlong forms, no surrogates, nothing above U+10FFFF), 0
// when none starts there. Inline: the decoding asks it for every byte that is
// not ASCII.
inline std::size_t utf8SequenceLength(std::string_view s, std::size_t i)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    const std::size_t left = s.size() - i;
    const auto cont = [p](std::size_t k) { return (p[k] & 0xC0) == 0x80; };
    const unsigned b = p[0];
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return left >= 2 && cont(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const unsigned lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
        return left >= 3 && p[1] >= lo && p[1] <= hi && cont(2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const unsigned lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
        return left >= 4 && p[1] >= lo && p[1] <= hi && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

// The length of a sequence at s[i] that has UTF-8's shape, a lead byte from
// C0 to FD and the continuation bytes it announces, but that UTF-8 forbids:
// an overlong form, a surrogate, a value past U+10FFFF, a 5- or 6-byte form;
// 0 when none starts there. Such bytes were written as UTF-8 by a writer
// that got it wrong, not as Windows-1252.
inline std::size_t forbiddenUtf8Length(std::string_view s, std::size_t i)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    const unsigned b = p[0];
    const std::size_t n = b < 0xC0   ? 0
                          : b < 0xE0 ? 2
                          : b < 0xF0 ? 3
                          : b < 0xF8 ? 4
                          : b < 0xFC ? 5
                          : b < 0xFE ? 6
                                     : 0;
    if (n == 0 || s.size() - i < n)
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((p[k] & 0xC0) != 0x80)
            return 0;
    return utf8SequenceLength(s, i) == 0 ? n : 0;
}

// True when `text` is well-formed UTF-8 throughout, no sequence cut short.
bool isValidUtf8(std::string_view text);

} // namespace patchsheet
