/*
 * Handles the parts of a start tag that need more than fixed fragments. readReference classifies
 * one "&" and gives its length, leaving it to the caller to replace it or keep it as written.
 * readRun filters the markup between two values, appends what stays and lists what it drops by
 * offset. Neither calls the other or keeps state between calls.
 */
#include "reduce/attributes.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace patchsheet::reduction {
namespace {

constexpr std::string_view kElementTag = "<Patch";

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A character of a word between values: not a blank, quote, "=", "<", ">" or "/".
bool inWord(char c)
{
    return !isBlank(c) && c != '"' && c != '\'' && c != '=' && c != '<' && c != '>' && c != '/';
}

bool isDigit(char c)
{
    // Characters below "0" wrap to large unsigned values, so one comparison checks both bounds.
    return static_cast<unsigned>(c - '0') < 10u;
}

int hexDigit(char c)
{
    if (isDigit(c))
        return c - '0';
    // The 0x20 bit folds capitals onto small letters: "F" becomes "f", 5 past "a", and gives 15.
    const unsigned lower = static_cast<unsigned char>(c) | 0x20u;
    return lower - 'a' < 6u ? static_cast<int>(lower - 'a' + 10) : -1;
}

// A reference's name: a letter, "_", ":" or any character past ASCII first,
// then digits, "-" and "." too.
bool startsName(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Bytes past ASCII are accepted undecoded, so each byte of a multi-byte character passes.
    return static_cast<unsigned>((u | 0x20u) - 'a') < 26u || c == '_' || c == ':' || u >= 0x80;
}

bool inName(char c)
{
    return startsName(c) || isDigit(c) || c == '-' || c == '.';
}

bool allowedInXml(std::uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Expects a character allowedInXml has passed, which at most fills the four bytes of `utf8`.
void encode(std::uint32_t c, Reference& r)
{
    auto* out = reinterpret_cast<unsigned char*>(r.utf8);
    if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        r.utf8Size = 1;
    } else if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        r.utf8Size = 2;
    } else if (c < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        r.utf8Size = 3;
    } else {
        out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        r.utf8Size = 4;
    }
}

} // namespace

Reference readReference(const char* p, const char* end)
{
    // Starts as Bare with length 1, and the early returns below leave it so: the caller then
    // passes the "&" alone.
    Reference r;
    const char* q = p + 1;
    if (q < end && *q == '#') {
        ++q;
        // Only a small "x" marks hexadecimal; "&#X41;" finds no digits and stays Bare.
        const bool hex = q < end && *q == 'x';
        q += hex;
        const char* digits = q;
        std::uint32_t code = 0;
        for (; q < end; ++q) {
            const int d = hex ? hexDigit(*q) : (isDigit(*q) ? *q - '0' : -1);
            if (d < 0)
                break;
            // Past U+10FFFF is past it, however far.
            code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + static_cast<std::uint32_t>(d),
                                           0x110000);
        }
        if (q == digits || q == end || *q != ';')
            return r;
        // Set before the character is judged, so a Forbidden reference has its full length too: 6
        // for "&#x41;".
        r.length = static_cast<std::size_t>(q + 1 - p);
        if (allowedInXml(code)) {
            r.kind = Reference::Kind::Character;
            encode(code, r);
        } else {
            r.kind = Reference::Kind::Forbidden;
        }
        return r;
    }
    if (q == end || !startsName(*q))
        return r;
    const char* name = q;
    while (q < end && inName(*q))
        ++q;
    if (q == end || *q != ';')
        return r;
    r.length = static_cast<std::size_t>(q + 1 - p);
    static constexpr std::array<std::pair<std::string_view, char>, 5> kOwn = {
        {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}}};
    const std::string_view written(name, static_cast<std::size_t>(q - name));
    // The comparison respects case: "&LT;" is Unknown, with length 4.
    for (const auto& [own, c] : kOwn) {
        if (written == own) {
            r.kind = Reference::Kind::Character;
            r.utf8[0] = c;
            r.utf8Size = 1;
            return r;
        }
    }
    r.kind = Reference::Kind::Unknown;
    return r;
}

// For " junk name=" the output is " =" and `skipped` gets {1, 4}: the word goes with the blank
// after it, the name goes unlisted.
void readRun(std::string_view raw, bool first, bool atEnd, std::string& out,
             std::vector<Skipped>& skipped)
{
    std::size_t from = 0;
    std::size_t to = raw.size();
    // The tag's name is neither copied nor listed.
    if (first && raw.substr(0, kElementTag.size()) == kElementTag)
        from = kElementTag.size();
    if (to > from && raw[to - 1] == '>') {
        --to;
        if (to > from && raw[to - 1] == '/')
            --to; // "/>"
    }
    // Survives blanks, so the 5 in "a= 5" is still a value, but ends with the next word: in "a=5
    // 6" the 6 is skipped.
    bool afterEquals = false;
    for (std::size_t i = from; i < to;) {
        const char c = raw[i];
        if (isBlank(c) || c == '=') {
            out += c;
            afterEquals = afterEquals || c == '=';
            ++i;
            continue;
        }
        // Takes at least one character, even one that inWord refuses, so the loop moves on. A "/"
        // stands alone and never joins a word.
        std::size_t j = i + 1;
        if (c != '/') {
            while (j < to && inWord(raw[j]))
                ++j;
        }
        std::size_t k = j;
        while (k < to && isBlank(raw[k]))
            ++k;
        // Tested before the value case, so a word followed by "=" is a name even right after
        // another "=". Going on from `j` keeps the blanks before the "=".
        if (c != '/' && k < to && raw[k] == '=') {
            i = j; // a name
        } else if (afterEquals && c != '/') {
            out.append(raw.substr(i, j - i)); // a value without quotes
            i = j;
        } else {
            // With the tag cut off, the last word may be half a name, so it is dropped unlisted.
            if (!(atEnd && k == to))
                skipped.push_back({i, j - i});
            i = k;
        }
        afterEquals = false;
    }
}

} // namespace patchsheet::reduction
