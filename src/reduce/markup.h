#pragma once

// What the pass recognises in XML's markup without its grammar: tags and
// their names, the constructs that are not read (comments, CDATA sections,
// processing instructions, the document type declaration), and the header.

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace patchsheet::reduction {

inline constexpr std::string_view kElementTag = "<Patch";
inline constexpr std::string_view kHeaderTag = "<PTMPatchStates";
inline constexpr std::string_view kElementEndTag = "</Patch";
inline constexpr std::string_view kWrapperTag = "<BMSSpecialImport";

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A character of an attribute's name, as far as names are taken out.
inline bool isNameChar(char c)
{
    return !isBlank(c) && c != '"' && c != '\'' && c != '=' && c != '<' && c != '>' && c != '/';
}

// What may follow a tag's name.
inline bool endsTagName(char c)
{
    return isBlank(c) || c == '/' || c == '>';
}

// What may follow "<" for it to open a tag: a letter (any character past
// ASCII may be one), "_", ":", or "/" for an end tag.
inline bool opensTag(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return static_cast<unsigned>((u | 0x20) - 'a') < 26u || u >= 0x80 || c == '_' || c == ':' ||
           c == '/';
}

inline bool startsWith(const char* p, const char* end, std::string_view s)
{
    return static_cast<std::size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}

// True when `p` starts the tag `tag` ("<Patch", …): its name, then a blank,
// "/", ">" or the end of the text.
inline bool tagAt(const char* p, const char* end, std::string_view tag)
{
    const std::size_t n = tag.size();
    if (static_cast<std::size_t>(end - p) < n)
        return false;
    for (std::size_t i = 1; i < n; ++i) {
        if (p[i] != tag[i])
            return false;
    }
    return p[0] == tag[0] && (p + n == end || endsTagName(p[n]));
}

// "<patch", "<PATCH", …: the element's name in another letter case.
bool otherCaseAt(const char* p, const char* end);

// The first `s` in [from, end), or null.
inline const char* find(const char* from, const char* end, std::string_view s)
{
    const std::string_view rest(from, static_cast<std::size_t>(end - from));
    const std::size_t at = rest.find(s);
    return at == std::string_view::npos ? nullptr : from + at;
}

// Where a document type declaration that opened before `from` ends: past the
// first ">" after its internal subset. Null when it is never closed.
const char* doctypeEnd(const char* from, const char* end);

// Position of the next "<PTMPatchStates" start tag in `s` at or after `from`,
// as the walk of a text without elements finds it in its markup.
std::size_t findHeader(std::string_view s, std::size_t from);

// The count="N" of the first header start tag ahead of the first element,
// as written, read from its markup runs and values as they pass.
class HeaderCount {
public:
    bool wanted() const { return !m_done; }

    void markup(std::string_view raw) { m_countNext = !m_done && namesCount(raw); }

    void value(std::string_view v)
    {
        if (m_countNext) {
            m_count = std::string(v);
            m_done = true; // the first count is the one
        }
        m_countNext = false;
    }

    // The header's start tag, or the first element, ends the search.
    void stop() { m_done = true; }

    const std::optional<std::string>& count() const { return m_count; }

private:
    // The run ends in the name "count", "=" and blanks.
    static bool namesCount(std::string_view raw);

    bool m_done = false;
    bool m_countNext = false;
    std::optional<std::string> m_count;
};

} // namespace patchsheet::reduction
