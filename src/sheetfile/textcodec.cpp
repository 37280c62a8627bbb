/*
 * Checks and rewrites text byte by byte for XML output, keeping no state between calls.
 * appendValidCharacter copies one character and returns the index of the next, so a caller loops
 * on its result. The escape functions recognise and write the form _xHHHH_, while appendXmlEscaped
 * replaces markup characters only and leaves malformed UTF-8 as it is.
 */
#include "sheetfile/textcodec.h"

#include <algorithm>

namespace patchsheet::sheetfile {
namespace {

// U+FFFE and U+FFFF are UTF-8 but no XML character.
bool isXmlNonCharacter(std::string_view s, std::size_t i, std::size_t n)
{
    return n == 3 && s.substr(i, 2) == "\xEF\xBF" && (s[i + 2] == '\xBE' || s[i + 2] == '\xBF');
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::size_t appendValidCharacter(std::string& out, std::string_view text, std::size_t i)
{
    const std::size_t n = utf8SequenceLength(text, i);
    if (n == 0 || isXmlNonCharacter(text, i, n)) {
        out += kReplacement;
        // A length of 0 still steps over one byte, so a caller's loop moves on; U+FFFE steps over
        // its three.
        return i + (n == 0 ? 1 : n);
    }
    out.append(text, i, n);
    return i + n;
}

bool startsLikeOfficeEscape(std::string_view s, std::size_t i)
{
    // The length test comes first to keep the indexing in range. No closing underscore is asked
    // for: "_x000D" passes.
    return i + 6 <= s.size() && s[i] == '_' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
           isHex(s[i + 2]) && isHex(s[i + 3]) && isHex(s[i + 4]) && isHex(s[i + 5]);
}

bool holdsOfficeEscape(std::string_view s)
{
    // Resumes one past each underscore, as in "__x000D_" the second one begins the escape.
    for (std::size_t at = s.find('_'); at != std::string_view::npos; at = s.find('_', at + 1))
        if (startsLikeOfficeEscape(s, at) && at + 6 < s.size() && s[at + 6] == '_')
            return true;
    return false;
}

char* putOfficeEscape(char* out, unsigned code)
{
    constexpr char kHex[] = "0123456789ABCDEF";
    *out++ = '_';
    *out++ = 'x';
    // Highest four bits first: 0x0D gives _x000D_, seven bytes without a terminator.
    for (int shift = 12; shift >= 0; shift -= 4)
        *out++ = kHex[(code >> shift) & 0xF];
    *out++ = '_';
    return out;
}

void appendXmlEscaped(std::string& out, std::string_view text, bool attribute)
{
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char* entity = c == '&'                ? "&amp;"
                             : c == '<'              ? "&lt;"
                             : c == '>'              ? "&gt;"
                             : attribute && c == '"' ? "&quot;"
                                                     : nullptr;
        if (!entity)
            continue;
        // Plain runs are copied whole: of "a<b", "a" goes out here and "b" after the loop.
        out.append(text, from, i - from);
        out += entity;
        from = i + 1;
    }
    out.append(text, from, std::string_view::npos);
}

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lower(x) == lower(y); });
}

} // namespace patchsheet::sheetfile
