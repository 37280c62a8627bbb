/*
 * Finds XML landmarks by scanning characters, without building a parse tree. The pointer functions
 * stay below `end` and answer false or null when the text runs out, while the header search
 * answers npos. The count check reads a markup run backwards, and its answer makes HeaderCount
 * keep the value that follows.
 */
#include "reduce/markup.h"

namespace patchsheet::reduction {

bool otherCaseAt(const char* p, const char* end)
{
    const std::size_t n = kElementTag.size();
    if (static_cast<std::size_t>(end - p) < n || (p + n != end && !endsTagName(p[n])))
        return false;
    // Starts at 1 because `p` must already stand on "<". Setting bit 0x20 folds letter case; the
    // memcmp afterwards rules out the exact "<Patch".
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] | 0x20) != (kElementTag[i] | 0x20))
            return false;
    }
    return std::memcmp(p, kElementTag.data(), n) != 0;
}

// Quoted literals (across lines), comments and processing instructions inside
// the declaration may hold "]" and ">".
const char* doctypeEnd(const char* from, const char* end)
{
    bool subset = false;
    for (const char* p = from; p < end; ++p) {
        const char c = *p;
        if (c == '"' || c == '\'') {
            p = static_cast<const char*>(
                std::memchr(p + 1, c, static_cast<std::size_t>(end - p - 1)));
            if (p == nullptr)
                return nullptr;
        } else if (!subset) {
            if (c == '[')
                subset = true;
            else if (c == '>')
                return p + 1;
        } else if (c == ']') {
            subset = false;
        } else if (c == '<' && startsWith(p, end, "<!--")) {
            // Skipped whole, so that an apostrophe or "]" inside the comment is not taken for a
            // delimiter.
            p = find(p + 4, end, "-->");
            if (p == nullptr)
                return nullptr;
            // Leaves `p` on the ">" of "-->", which the loop's ++p then passes.
            p += 2;
        } else if (c == '<' && startsWith(p, end, "<?")) {
            p = find(p + 2, end, "?>");
            if (p == nullptr)
                return nullptr;
            p += 1;
        }
    }
    return nullptr;
}

std::size_t findHeader(std::string_view s, std::size_t from)
{
    for (;;) {
        const std::size_t at = s.find(kHeaderTag, from);
        if (at == std::string_view::npos)
            return at;
        const std::size_t after = at + kHeaderTag.size();
        // A name that ends the string does not count, nor does a longer one such as
        // "<PTMPatchStatesX".
        if (after < s.size() && endsTagName(s[after]))
            return at;
        from = at + 1;
    }
}

bool HeaderCount::namesCount(std::string_view raw)
{
    while (!raw.empty() && isBlank(raw.back()))
        raw.remove_suffix(1);
    if (raw.empty() || raw.back() != '=')
        return false;
    raw.remove_suffix(1);
    while (!raw.empty() && isBlank(raw.back()))
        raw.remove_suffix(1);
    std::size_t name = raw.size();
    while (name > 0 && isNameChar(raw[name - 1]))
        --name;
    // The whole name is compared: " count = " is cut down to "count" and matches, " discount="
    // does not.
    return raw.substr(name) == "count";
}

} // namespace patchsheet::reduction
