#include "convert/casefold.h"

#include <windows.h>

namespace patchsheet::convert {
namespace {

// `c` mapped by `how` in the invariant locale, by Unicode's mappings
// (linguistic casing: the plain tables leave "ſ" and the Kelvin sign as they
// are); itself where the mapping is no one character.
char32_t mapped(char32_t c, DWORD how)
{
    wchar_t in[2];
    int units = 1;
    if (c >= 0x10000) {
        in[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        in[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        units = 2;
    } else {
        in[0] = static_cast<wchar_t>(c);
    }
    wchar_t out[4];
    const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, how | LCMAP_LINGUISTIC_CASING, in, units,
                                  out, 4, nullptr, nullptr, 0);
    if (n == 1 && (out[0] < 0xD800 || out[0] > 0xDFFF))
        return out[0];
    if (n == 2 && out[0] >= 0xD800 && out[0] < 0xDC00 && out[1] >= 0xDC00 && out[1] <= 0xDFFF)
        return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (out[1] - 0xDC00);
    return c;
}

} // namespace

char32_t foldedCase(char32_t c)
{
    // A surrogate or a value past Unicode stays as it is.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return c;
    return mapped(mapped(c, LCMAP_UPPERCASE), LCMAP_LOWERCASE);
}

} // namespace patchsheet::convert
