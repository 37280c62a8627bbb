#include "referencereducer.h"

#include <string_view>

namespace patchsheet::testing {
namespace {

constexpr std::string_view kHeader = "<PTMPatchStates";
constexpr std::string_view kElementStart = "<Patch";

bool endsHeaderName(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether each character stands inside a quoted value (the quotes themselves
// count as outside), and where values are left open at a line break or the end.
struct Quoting {
    std::vector<bool> inside;
    std::vector<std::size_t> openAt; // offsets of the quotes that open a value never closed
};

Quoting quoting(const std::string& text)
{
    Quoting q;
    q.inside.resize(text.size());
    std::size_t openedAt = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c == '\r' || c == '\n') && quoted) {
            quoted = false;
            q.openAt.push_back(openedAt);
        } else if (c == '"') {
            quoted = !quoted;
            openedAt = i;
            continue;
        }
        q.inside[i] = quoted;
    }
    if (quoted)
        q.openAt.push_back(openedAt);
    return q;
}

// The text with a closing quote put before every line break that ends an open
// value: from then on quotes simply pair up.
std::string closeOpenQuotes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    bool quoted = false;
    for (const char c : text) {
        if ((c == '\r' || c == '\n') && quoted) {
            out += '"';
            quoted = false;
        } else if (c == '"') {
            quoted = !quoted;
        }
        out += c;
    }
    return out;
}

// Deletes every occurrence of `fragment` that stands outside double quotes, in one scan.
std::string deleteOutsideQuotes(const std::string& text, std::string_view fragment)
{
    std::string out;
    out.reserve(text.size());
    bool quoted = false;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '"') {
            quoted = !quoted;
            out += text[i++];
        } else if (!quoted && text[i] == fragment.front() &&
                   std::string_view(text).substr(i, fragment.size()) == fragment) {
            i += fragment.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Deletes every header start tag outside quotes: from "<PTMPatchStates" to the
// next ">" outside quotes, or to the end when there is none.
std::string deleteHeaders(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    bool quoted = false;
    for (std::size_t i = 0; i < text.size();) {
        const bool header = !quoted && text[i] == '<' &&
                            std::string_view(text).substr(i, kHeader.size()) == kHeader &&
                            i + kHeader.size() < text.size() &&
                            endsHeaderName(text[i + kHeader.size()]);
        if (header) {
            std::size_t j = i + kHeader.size();
            bool inner = false;
            while (j < text.size() && (inner || text[j] != '>')) {
                if (text[j] == '"')
                    inner = !inner;
                ++j;
            }
            i = j + 1;
            continue;
        }
        if (text[i] == '"')
            quoted = !quoted;
        out += text[i++];
    }
    return out;
}

// The twelve passes and the cut at "=" outside quotes; the quotes themselves go.
std::vector<std::string> pieces(std::string text)
{
    text = closeOpenQuotes(text);
    for (std::string_view f : {"<Patch name", "<BMSSpecialImport>"})
        text = deleteOutsideQuotes(text, f);
    text = deleteHeaders(text);
    for (std::string_view f : {"</PTMPatchStates>", "</BMSSpecialImport>", "guid", "guid_bulletin",
                               "bulletin", "state", "_", "/>"})
        text = deleteOutsideQuotes(text, f);

    std::vector<std::string> out;
    if (!text.empty()) {
        out.emplace_back();
        bool quoted = false;
        for (const char c : text) {
            if (c == '"')
                quoted = !quoted;
            else if (c == '=' && !quoted)
                out.emplace_back();
            else
                out.back() += c;
        }
    }
    return out;
}

std::size_t lineAt(const std::string& text, std::size_t offset)
{
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            ++line;
    }
    return line;
}

// count="N" in the first header start tag of `prelude`: the markup ahead of a
// value ends in blank, "count", "=" (blanks allowed around it), the value is all digits.
std::optional<std::size_t> headerCount(const std::string& prelude, const Quoting& q)
{
    std::size_t at = 0;
    for (;; ++at) {
        at = prelude.find(kHeader, at);
        if (at == std::string::npos)
            return std::nullopt;
        const std::size_t after = at + kHeader.size();
        if (!q.inside[at] && after < prelude.size() && endsHeaderName(prelude[after]))
            break;
    }
    std::string markup;
    for (std::size_t i = at + kHeader.size(); i < prelude.size(); ++i) {
        const char c = prelude[i];
        if (c == '>' && !q.inside[i])
            return std::nullopt;
        if (c != '"' || q.inside[i]) {
            markup += c;
            continue;
        }
        // A quote opening a value.
        std::string value;
        std::size_t j = i + 1;
        while (j < prelude.size() && prelude[j] != '"' && prelude[j] != '\r' && prelude[j] != '\n')
            value += prelude[j++];
        std::string m = markup;
        while (!m.empty() && isSpace(m.back()))
            m.pop_back();
        if (!m.empty() && m.back() == '=') {
            m.pop_back();
            while (!m.empty() && isSpace(m.back()))
                m.pop_back();
            if (m.size() > 5 && m.substr(m.size() - 5) == "count" && isSpace(m[m.size() - 6])) {
                if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos) {
                    std::size_t n = 0;
                    for (const char d : value) {
                        const std::size_t digit = static_cast<std::size_t>(d - '0');
                        n = n > (SIZE_MAX - digit) / 10 ? SIZE_MAX : n * 10 + digit;
                    }
                    return n;
                }
            }
        }
        markup.clear();
        i = j < prelude.size() && prelude[j] == '"' ? j : j - 1;
    }
    return std::nullopt;
}

} // namespace

ReferenceResult referenceReduce(std::string text)
{
    ReferenceResult result;
    const Quoting q = quoting(text);
    std::vector<std::size_t> cuts;
    for (std::size_t at = text.find(kElementStart); at != std::string::npos;
         at = text.find(kElementStart, at + 1)) {
        if (!q.inside[at])
            cuts.push_back(at);
    }
    result.headerCount = headerCount(text.substr(0, cuts.empty() ? text.size() : cuts[0]), q);
    result.elements = cuts.size();

    if (cuts.empty()) {
        const std::vector<std::string> p = pieces(text);
        const long last = static_cast<long>(p.size()) - 1;
        for (long i = 1; i + 3 <= last; i += 5)
            result.entries.emplace_back(p[i], p[i + 3]);
        result.noPatchElement = !text.empty();
        return result;
    }

    for (std::size_t k = 0; k < cuts.size(); ++k) {
        const std::size_t begin = cuts[k];
        const std::size_t end = k + 1 < cuts.size() ? cuts[k + 1] : text.size();
        const std::string element = text.substr(begin, end - begin);
        const std::vector<std::string> p = pieces(element);
        const std::size_t values = p.empty() ? 0 : p.size() - 1;
        if (values >= 4)
            result.entries.emplace_back(p[1], p[4]);

        std::size_t openQuoteAt = std::string::npos;
        for (const std::size_t o : q.openAt) {
            if (o >= begin && o < end) {
                openQuoteAt = o;
                break;
            }
        }
        bool closed = false;
        for (std::size_t i = begin; i + 1 < end; ++i)
            closed = closed || (!q.inside[i] && text[i] == '/' && text[i + 1] == '>');
        const bool cutOff = k + 1 == cuts.size() && !closed;
        if (values == 5 && openQuoteAt == std::string::npos && !cutOff)
            continue;
        ReduceCase c;
        c.line = lineAt(text, begin);
        c.values = values;
        c.kind = values < 4    ? ReduceCase::Kind::LeftOut
                 : values == 4 ? ReduceCase::Kind::FourValues
                 : values == 5 ? ReduceCase::Kind::FiveValues
                               : ReduceCase::Kind::ExtraValues;
        c.openQuoteLine = openQuoteAt == std::string::npos ? 0 : lineAt(text, openQuoteAt);
        c.cutOff = cutOff;
        result.cases.push_back(c);
    }
    return result;
}

} // namespace patchsheet::testing
