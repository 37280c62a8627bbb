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

// True when `text` is well-formed UTF-8 throughout, no sequence cut short.
bool isValidUtf8(std::string_view text);

} // namespace patchsheet
