#include "referencereducer.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace patchsheet::testing {
namespace {

// Both names include the "<", so they match start tags only: an end tag has "</" at that place.
constexpr std::string_view kHeader = "<PTMPatchStates";
constexpr std::string_view kElementStart = "<Patch";

// A tag name counts only when one of these follows it: "<Patch>" and "<Patch/>" are elements,
// "<Patches" is not.
bool endsHeaderName(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Defined by what it excludes, so digits, "_", ":" and the bytes of non-ASCII characters all
// belong to a name.
bool isNameChar(char c)
{
    return !isSpace(c) && c != '"' && c != '\'' && c != '=' && c != '<' && c != '>' && c != '/';
}

// In markup() either kind opens a value and only the same kind closes it, whereas the passes of
// pieces() pair double quotes alone.
bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

// The text with a closing quote put before every line break that ends an open
// value: from then on quotes simply pair up.
std::string closeOpenQuotes(const std::string& text)
{
    // For a="b, a line break, then c="d", the result has a="b" before the break, so "d" is read as
    // quoted and not as outside. A value still open at the end of the text, with no break after
    // it, gets no quote.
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
    // The output is not scanned again, so a fragment that forms when its surroundings close up
    // survives this pass: deleting "guid" from "gguiduid" leaves "guid".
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
        // A name that ends the text has no character after it to test and is therefore kept;
        // tagNamed() differs here and accepts it.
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
            // Without a closing ">" j stops at the text's size, so i ends one past it; the loop
            // condition still holds because it tests with "<".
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
    // This has to come first, as the later passes track quotes across the whole text and one
    // unpaired quote would turn inside and outside around for everything after it.
    text = closeOpenQuotes(text);
    // A fragment that is not there leaves the text as it is, uncopied.
    for (std::string_view f : {"<Patch name", "<BMSSpecialImport>"})
        if (text.find(f) != std::string::npos)
            text = deleteOutsideQuotes(text, f);
    text = deleteHeaders(text);
    // The order decides the result. "guid" goes before "guid_bulletin", so the name guid_bulletin
    // shrinks to "_bulletin", then to "_", then to nothing. Changing the order could change which
    // leftovers form and survive.
    for (std::string_view f : {"</PTMPatchStates>", "</BMSSpecialImport>", "guid", "guid_bulletin",
                               "bulletin", "state", "_", "/>"})
        if (text.find(f) != std::string::npos)
            text = deleteOutsideQuotes(text, f);

    std::vector<std::string> out;
    // An empty text gives no pieces at all, while any other text gives at least one, the part
    // before the first "=". Blanks that follow a closing quote stay on that piece: ="A" ="B"
    // becomes "", "A " and "B".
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

// The line of every offset, counted once.
std::vector<std::size_t> lineTable(const std::string& text)
{
    // One entry more than there are characters, so the offset at the very end has a line too. A
    // break belongs to the line it ends, and "\r\n" counts once: for "a\r\nb" the entries are 1,
    // 1, 1, 2, 2.
    std::vector<std::size_t> lines(text.size() + 1);
    std::size_t line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        lines[i] = line;
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            ++line;
    }
    lines[text.size()] = line;
    return lines;
}

bool startsAt(const std::string& text, std::size_t i, std::string_view s)
{
    // Near the end substr() gives a shorter piece, which then compares unequal. An i equal to the
    // size is allowed; a larger one makes substr() throw.
    return std::string_view(text).substr(i, s.size()) == s;
}

// `name` ("<Patch", …) at i, then a blank, "/", ">" or the end.
bool tagNamed(const std::string& text, std::size_t i, std::string_view name)
{
    return startsAt(text, i, name) &&
           (i + name.size() == text.size() || endsHeaderName(text[i + name.size()]));
}

// Ends at the matching quote, or, left open, at the line break or the end of the text, so a value
// never spans two lines. Neither quote nor break is among its characters.
struct Value {
    std::size_t quote = 0;          // offset of its opening quote
    std::size_t begin = 0, end = 0; // its characters
    bool closed = false;
};

// Run k is the markup just before value k, and the last run is what follows the last value, with
// the ">" when the tag is closed. Runs contain no quotes, which lets stripRun() delete without
// tracking them.
struct Tag {
    enum class End { Closed, BeforeTag, AtEnd };
    std::size_t begin = 0;
    End end = End::Closed;
    std::vector<std::pair<std::size_t, std::size_t>> runs; // one more than values
    std::vector<Value> values;
};

// `end` is one past the closing mark, or the size of the text when there is none. The enum of the
// same name has to be written patchsheet::Construct in this namespace.
struct Construct {
    std::size_t begin = 0, end = 0;
    patchsheet::Construct kind{};
    bool closed = true;
};

// The text, character by character: tags, unread constructs and the "=" and
// quotes of the text between them.
struct Markup {
    std::vector<Tag> tags;
    std::vector<Construct> constructs;
    std::vector<std::size_t> textMarks;
};

// Returns the offset just past the ">" that ends the DOCTYPE, or npos. A ">" inside quotes or
// inside the [...] subset does not end it, and comments and instructions in the subset are skipped
// whole, so a quote or "]" in them has no effect. After each find, i is left on the last character
// skipped, and the loop's ++i steps past it.
std::size_t doctypeClose(const std::string& text, std::size_t i)
{
    bool subset = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (isQuote(c)) {
            i = text.find(c, i + 1);
            if (i == std::string::npos)
                return i;
        } else if (!subset && c == '[') {
            subset = true;
        } else if (!subset && c == '>') {
            return i + 1;
        } else if (subset && c == ']') {
            subset = false;
        } else if (subset && startsAt(text, i, "<!--")) {
            i = text.find("-->", i + 4);
            if (i == std::string::npos)
                return i;
            i += 2;
        } else if (subset && startsAt(text, i, "<?")) {
            i = text.find("?>", i + 2);
            if (i == std::string::npos)
                return i;
            i += 1;
        }
    }
    return std::string::npos;
}

Markup markup(const std::string& text)
{
    Markup m;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c != '<') {
            if (c == '=' || isQuote(c))
                m.textMarks.push_back(i);
            ++i;
            continue;
        }
        struct Kind {
            std::string_view open, close;
            patchsheet::Construct kind;
        };
        const Kind kinds[] = {{"<!--", "-->", patchsheet::Construct::Comment},
                              {"<![CDATA[", "]]>", patchsheet::Construct::Cdata},
                              {"<?", "?>", patchsheet::Construct::Instruction},
                              {"<!DOCTYPE", "", patchsheet::Construct::Doctype}};
        bool skipped = false;
        for (const Kind& k : kinds) {
            if (!startsAt(text, i, k.open))
                continue;
            Construct con{i, n, k.kind, false};
            std::size_t close = k.close.empty() ? doctypeClose(text, i + k.open.size())
                                                : text.find(k.close, i + k.open.size());
            if (close != std::string::npos) {
                con.end = close + k.close.size();
                con.closed = true;
            }
            m.constructs.push_back(con);
            i = con.end;
            skipped = true;
            break;
        }
        if (skipped)
            continue;
        const unsigned char next = i + 1 < n ? static_cast<unsigned char>(text[i + 1]) : 0;
        const bool letter = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
        if (!(letter || next >= 0x80 || next == '_' || next == ':' || next == '/')) {
            ++i;
            continue;
        }
        Tag t;
        t.begin = i;
        std::size_t run = i;
        std::size_t j = i + 1;
        for (;;) {
            if (j == n) {
                t.runs.emplace_back(run, n);
                t.end = Tag::End::AtEnd;
                i = n;
                break;
            }
            if (text[j] == '>') {
                t.runs.emplace_back(run, j + 1);
                t.end = Tag::End::Closed;
                i = j + 1;
                break;
            }
            if (text[j] == '<') {
                t.runs.emplace_back(run, j);
                t.end = Tag::End::BeforeTag;
                i = j;
                break;
            }
            if (!isQuote(text[j])) {
                ++j;
                continue;
            }
            t.runs.emplace_back(run, j);
            Value v;
            v.quote = j;
            v.begin = j + 1;
            // To the next quote of its kind; past its line's end only when
            // that quote comes before the next "<".
            std::size_t k = j + 1;
            while (k < n && text[k] != text[j] && text[k] != '\r' && text[k] != '\n')
                ++k;
            if (k < n && text[k] != text[j]) {
                const std::size_t quote = text.find(text[j], k);
                if (quote != std::string::npos && text.find('<', k) > quote)
                    k = quote;
            }
            v.end = k;
            v.closed = k < n && text[k] == text[j];
            t.values.push_back(v);
            j = v.closed ? k + 1 : k;
            run = j;
        }
        m.tags.push_back(std::move(t));
    }
    return m;
}

// Inside a run, an "=" whose value is quoted is followed by blanks at most, because the run stops
// at the quote. So " a = " gives false, while " a=5 b=" and "a=>" give true.
bool unquotedIn(const std::string& raw)
{
    for (std::size_t eq = 0; eq < raw.size(); ++eq) {
        if (raw[eq] != '=')
            continue;
        std::size_t next = eq + 1;
        while (next < raw.size() && isSpace(raw[next]))
            ++next;
        if (next < raw.size())
            return true;
    }
    return false;
}

// The run names `count` right before its "=".
bool namesCount(std::string raw)
{
    while (!raw.empty() && isSpace(raw.back()))
        raw.pop_back();
    if (raw.empty() || raw.back() != '=')
        return false;
    raw.pop_back();
    while (!raw.empty() && isSpace(raw.back()))
        raw.pop_back();
    // The whole name is taken before comparing, so "discount" does not pass for "count".
    std::size_t name = raw.size();
    while (name > 0 && isNameChar(raw[name - 1]))
        --name;
    return raw.substr(name) == "count";
}

// A character a reference may stand for.
bool allowedInXml(unsigned long c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

void appendUtf8(std::string& out, unsigned long c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool startsXmlName(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool inXmlName(char c)
{
    return startsXmlName(c) || isDigit(c) || c == '-' || c == '.';
}

// Something in an element's start tag that was kept as written or skipped, by offset.
struct Noted {
    std::size_t at = 0;
    ReduceCase::Kind kind{};
    std::string written;
};

// A value's characters as XML reads them: each reference as the character it
// stands for, each line break and tab as one blank.
std::string valueRead(const std::string& text, std::size_t begin, std::size_t end,
                      std::vector<Noted>& noted)
{
    std::string out;
    for (std::size_t i = begin; i < end;) {
        const char c = text[i];
        if (c == '\r') {
            out += ' ';
            i += i + 1 < end && text[i + 1] == '\n' ? 2 : 1;
            continue;
        }
        if (c == '\n' || c == '\t') {
            out += ' ';
            ++i;
            continue;
        }
        if (c != '&') {
            out += c;
            ++i;
            continue;
        }
        const std::size_t semi = text.find(';', i);
        const std::string body = semi == std::string::npos || semi >= end
                                     ? std::string()
                                     : text.substr(i + 1, semi - i - 1);
        const auto all = [](std::string_view s, bool (*is)(char)) {
            return !s.empty() && std::all_of(s.begin(), s.end(), is);
        };
        const bool hex = body.size() > 2 && body[0] == '#' && body[1] == 'x' &&
                         all(std::string_view(body).substr(2), isHexDigit);
        const bool decimal =
            body.size() > 1 && body[0] == '#' && all(std::string_view(body).substr(1), isDigit);
        const bool named = !body.empty() && startsXmlName(body[0]) &&
                           std::all_of(body.begin() + 1, body.end(), inXmlName);
        if (!hex && !decimal && !named) {
            noted.push_back({i, ReduceCase::Kind::BareAmpersand, {}});
            out += '&';
            ++i;
            continue;
        }
        const std::string written = text.substr(i, semi + 1 - i);
        i = semi + 1;
        if (named) {
            const std::pair<const char*, char> own[] = {
                {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
            const auto it = std::find_if(std::begin(own), std::end(own),
                                         [&](const auto& e) { return body == e.first; });
            if (it == std::end(own)) {
                noted.push_back({i - written.size(), ReduceCase::Kind::UnknownReference, written});
                out += written;
            } else {
                out += it->second;
            }
            continue;
        }
        unsigned long code = 0;
        for (const char d : std::string_view(body).substr(hex ? 2 : 1)) {
            const unsigned long digit = isDigit(d)
                                            ? static_cast<unsigned long>(d - '0')
                                            : static_cast<unsigned long>((d | 0x20) - 'a' + 10);
            code = std::min(code * (hex ? 16 : 10) + digit, 0x110000ul);
        }
        if (allowedInXml(code)) {
            appendUtf8(out, code);
        } else {
            noted.push_back({i - written.size(), ReduceCase::Kind::ForbiddenCharacter, written});
            out += written;
        }
    }
    return out;
}

// A start tag's markup between values as XML reads it: blanks, and names each
// followed by "=", which are dropped; a value written without quotes right
// after its "=" stays. Any other word, or a "/" that does not close the tag,
// is taken out with the blanks after it and noted, but for the last word of a
// tag the listing ends in.
std::string runRead(const std::string& text, std::size_t from, std::size_t to, bool first,
                    bool last, bool cutOff, bool closed, std::vector<Noted>& noted)
{
    if (first)
        from += kElementStart.size();
    if (last && closed) {
        --to; // ">"
        if (to > from && text[to - 1] == '/')
            --to;
    }
    std::string out;
    bool afterEquals = false;
    for (std::size_t i = from; i < to;) {
        const char c = text[i];
        if (isSpace(c)) {
            out += c;
            ++i;
            continue;
        }
        if (c == '=') {
            out += c;
            afterEquals = true;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        if (c != '/') {
            while (j < to && isNameChar(text[j]))
                ++j;
        }
        std::size_t k = j;
        while (k < to && isSpace(text[k]))
            ++k;
        const bool name = c != '/' && k < to && text[k] == '=';
        if (name) {
            i = j;
        } else if (afterEquals && c != '/') {
            out.append(text, i, j - i);
            i = j;
        } else {
            if (!(last && cutOff && k == to))
                noted.push_back({i, ReduceCase::Kind::NoValue, text.substr(i, j - i)});
            i = k;
        }
        afterEquals = false;
    }
    return out;
}

} // namespace

ReferenceResult referenceReduce(std::string text)
{
    ReferenceResult result;
    const Markup m = markup(text);
    const std::vector<std::size_t> lines = lineTable(text);
    const auto lineAt = [&](const std::string&, std::size_t offset) { return lines[offset]; };
    const auto sub = [&](std::pair<std::size_t, std::size_t> r) {
        return text.substr(r.first, r.second - r.first);
    };
    std::vector<const Tag*> elements;
    const Tag* header = nullptr;
    for (const Tag& t : m.tags) {
        if (tagNamed(text, t.begin, kElementStart))
            elements.push_back(&t);
        if (tagNamed(text, t.begin, kHeader)) {
            result.headerStart = true;
            if (header == nullptr)
                header = &t;
        }
    }
    result.elements = elements.size();
    const std::size_t firstElement = elements.empty() ? text.size() : elements[0]->begin;
    if (header != nullptr && header->begin < firstElement) {
        for (std::size_t k = 0; k < header->values.size(); ++k) {
            if (namesCount(sub(header->runs[k]))) {
                const Value& v = header->values[k];
                result.headerCount = text.substr(v.begin, v.end - v.begin);
                break;
            }
        }
    }

    std::vector<std::pair<std::size_t, ReduceCase>> found; // by offset
    if (elements.empty()) {
        // The old walk over what the unread constructs leave.
        std::string rest;
        std::size_t from = 0;
        for (const Construct& c : m.constructs) {
            rest += text.substr(from, c.begin - from);
            from = c.end;
        }
        rest += text.substr(std::min(from, text.size()));
        const std::vector<std::string> p = pieces(rest);
        const long last = static_cast<long>(p.size()) - 1;
        for (long i = 1; i + 3 <= last; i += 5)
            result.entries.emplace_back(p[i], p[i + 3]);
        result.noPatchElement = !text.empty();
    }
    result.notAListing = elements.empty() && !result.headerStart && result.entries.empty();

    std::vector<Noted> noted; // in the order of the text
    for (const Tag* t : elements) {
        std::vector<std::string> p(1);
        bool unquoted = false;
        for (std::size_t k = 0; k < t->runs.size(); ++k) {
            const std::string raw = sub(t->runs[k]);
            unquoted = unquoted || unquotedIn(raw);
            const bool lastRun = k + 1 == t->runs.size();
            for (const char c :
                 runRead(text, t->runs[k].first, t->runs[k].second, k == 0, lastRun,
                         t->end == Tag::End::AtEnd, t->end == Tag::End::Closed, noted)) {
                if (c == '=')
                    p.emplace_back();
                else
                    p.back() += c;
            }
            if (k < t->values.size())
                p.back() += valueRead(text, t->values[k].begin, t->values[k].end, noted);
        }
        const std::size_t values = p.size() - 1;
        if (values >= 4)
            result.entries.emplace_back(p[1], p[4]);
        std::size_t openQuote = std::string::npos;
        for (const Value& v : t->values) {
            if (!v.closed) {
                openQuote = v.quote;
                break;
            }
        }
        ReduceCase c;
        c.cutOff = t->end == Tag::End::AtEnd;
        c.tagOpen = t->end == Tag::End::BeforeTag;
        c.unquoted = unquoted;
        if (values == 5 && openQuote == std::string::npos && !c.cutOff && !c.tagOpen && !unquoted)
            continue;
        c.line = lineAt(text, t->begin);
        c.values = values;
        c.kind = values < 4    ? ReduceCase::Kind::LeftOut
                 : values == 4 ? ReduceCase::Kind::FourValues
                 : values == 5 ? ReduceCase::Kind::FiveValues
                               : ReduceCase::Kind::ExtraValues;
        c.openQuoteLine = openQuote == std::string::npos ? 0 : lineAt(text, openQuote);
        found.emplace_back(t->begin, c);
    }

    for (const Tag& t : m.tags) {
        const std::string name = text.substr(t.begin, kElementStart.size());
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; });
        const std::size_t after = t.begin + name.size();
        if (lower == "<patch" && name != kElementStart &&
            (after == text.size() || endsHeaderName(text[after]))) {
            ReduceCase c;
            c.kind = ReduceCase::Kind::OtherCase;
            c.line = lineAt(text, t.begin);
            c.name = name.substr(1);
            found.emplace_back(t.begin, c);
        }
    }

    // What was kept as written or skipped: each kind once a line, the first quoted.
    std::sort(noted.begin(), noted.end(),
              [](const Noted& a, const Noted& b) { return a.at < b.at; });
    std::vector<std::pair<ReduceCase::Kind, std::size_t>> told; // (kind, line)
    for (const Noted& n : noted) {
        const std::size_t line = lineAt(text, n.at);
        if (std::find(told.begin(), told.end(), std::pair{n.kind, line}) != told.end())
            continue;
        told.emplace_back(n.kind, line);
        ReduceCase c{line, n.kind};
        c.name = quotedExcerpt(n.written);
        found.emplace_back(n.at, c);
    }

    // Tags beside the elements (not inside an open "<Patch …>" element, not
    // a wrapper ahead of the first one) with four values or more.
    bool inElement = false;
    for (const Tag& t : m.tags) {
        const std::size_t close = t.runs.back().second - 1;
        const bool selfClosed =
            t.end == Tag::End::Closed && close > t.runs.back().first && text[close - 1] == '/';
        if (tagNamed(text, t.begin, kElementStart)) {
            inElement = t.end == Tag::End::Closed && !selfClosed;
            continue;
        }
        if (tagNamed(text, t.begin, "</Patch")) {
            inElement = false;
            continue;
        }
        std::size_t nameEnd = t.begin + 1;
        while (nameEnd < text.size() && isNameChar(text[nameEnd]))
            ++nameEnd;
        std::string lower = text.substr(t.begin, kElementStart.size());
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; });
        const std::size_t after = t.begin + kElementStart.size();
        const bool otherCase =
            lower == "<patch" && (after == text.size() || endsHeaderName(text[after]));
        if (inElement || elements.empty() || text[t.begin + 1] == '/' || otherCase ||
            tagNamed(text, t.begin, kHeader) || tagNamed(text, t.begin, "<BMSSpecialImport") ||
            t.values.size() < 4 || (t.begin < firstElement && !selfClosed))
            continue;
        ReduceCase c{lineAt(text, t.begin), ReduceCase::Kind::NotAnElement, t.values.size()};
        c.name = quotedExcerpt(text.substr(t.begin + 1, nameEnd - t.begin - 1));
        found.emplace_back(t.begin, c);
    }

    // Comments, CDATA sections and instructions holding "<Patch" and a blank.
    for (const Construct& con : m.constructs) {
        if (!con.closed || con.kind == patchsheet::Construct::Doctype)
            continue;
        std::size_t count = 0;
        for (std::size_t i = con.begin; i < con.end; ++i)
            count += startsAt(text, i, kElementStart) && i + kElementStart.size() < con.end &&
                     isSpace(text[i + kElementStart.size()]);
        if (count == 0)
            continue;
        ReduceCase c{lineAt(text, con.begin), ReduceCase::Kind::HiddenPatches, count};
        c.construct = con.kind;
        found.emplace_back(con.begin, c);
    }

    // "<Patch" inside values, on each line where a value is left open.
    std::vector<std::size_t> quotedElements;
    for (const Tag& t : m.tags) {
        for (const Value& v : t.values) {
            for (std::size_t i = v.begin; i < v.end; ++i) {
                if (tagNamed(text, i, kElementStart))
                    quotedElements.push_back(i);
            }
        }
    }
    for (const Tag& t : m.tags) {
        for (const Value& v : t.values) {
            if (v.closed)
                continue;
            const std::size_t line = lineAt(text, v.quote);
            std::size_t count = 0;
            for (const std::size_t q : quotedElements)
                count += lineAt(text, q) == line;
            if (count == 0)
                continue;
            ReduceCase c;
            c.kind = ReduceCase::Kind::QuotedPatches;
            c.line = line;
            c.values = count;
            found.emplace_back(v.quote, c);
        }
    }

    std::size_t lastLine = 0;
    for (const std::size_t at : m.textMarks) {
        if (elements.empty() || at < firstElement)
            continue;
        const std::size_t line = lineAt(text, at);
        if (line == lastLine)
            continue;
        lastLine = line;
        ReduceCase c;
        c.kind = ReduceCase::Kind::SkippedText;
        c.line = line;
        found.emplace_back(at, c);
    }

    for (const Construct& con : m.constructs) {
        if (con.closed)
            continue;
        ReduceCase c;
        c.kind = ReduceCase::Kind::Unclosed;
        c.construct = con.kind;
        c.line = lineAt(text, con.begin);
        found.emplace_back(con.begin, c);
    }

    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& f : found)
        result.cases.push_back(f.second);
    return result;
}

} // namespace patchsheet::testing
