/*
 * Folds by the C library's tables in a C.UTF-8 locale, opened once and kept; without that locale
 * only A to Z are folded.
 */
#include "convert/casefold.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace patchsheet::convert {

char32_t foldedCase(char32_t c)
{
    static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (unicode == nullptr)
        return c >= U'A' && c <= U'Z' ? c + 32 : c;
    const auto wide = static_cast<wint_t>(c);
    return static_cast<char32_t>(::towlower_l(::towupper_l(wide, unicode), unicode));
}

} // namespace patchsheet::convert
