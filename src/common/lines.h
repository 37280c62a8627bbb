#pragma once

#include <cstddef>
#include <string_view>

// Where lines end, for every step that counts them: at an LF, at a CR LF (one
// break) and at a lone CR.
namespace patchsheet {

// Counted where the break ends: true for an LF, and for a CR when no LF
// follows it (`lfNext`).
constexpr bool endsLineBreak(char32_t c, bool lfNext)
{
    return c == U'\n' || (c == U'\r' && !lfNext);
}

// The same at `at` in `text`.
inline bool endsLineBreak(std::string_view text, std::size_t at)
{
    return endsLineBreak(static_cast<unsigned char>(text[at]),
                         at + 1 < text.size() && text[at + 1] == '\n');
}

// Counted where the break starts, for a reader that cannot look ahead: true
// for a CR, and for an LF when no CR came just before it (`crBefore`).
constexpr bool startsLineBreak(char32_t c, bool crBefore)
{
    return c == U'\r' || (c == U'\n' && !crBefore);
}

// A CR or an LF: a line breaks there, whatever follows.
constexpr bool isLineBreakByte(char c)
{
    return c == '\n' || c == '\r';
}

// True when a line breaks inside [from, to).
inline bool lineBreakIn(const char* from, const char* to)
{
    for (; from < to; ++from) {
        if (isLineBreakByte(*from))
            return true;
    }
    return false;
}

} // namespace patchsheet
