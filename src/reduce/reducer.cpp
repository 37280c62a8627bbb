#include "reduce/reducer.h"

#include "reduce/piecewalk.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace patchsheet {
namespace {

using reduction::ElementStripper;
using reduction::isBlank;
using reduction::isNameChar;
using reduction::Stripper;
using reduction::Walker;

constexpr std::string_view kElementTag = "<Patch";
constexpr std::string_view kHeaderTag = "<PTMPatchStates";

// What may follow a tag's name.
bool endsTagName(char c)
{
    return isBlank(c) || c == '/' || c == '>';
}

// What may follow "<" for it to open a tag: a letter (any character past
// ASCII may be one), "_", ":", or "/" for an end tag.
bool opensTag(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return static_cast<unsigned>((u | 0x20) - 'a') < 26u || u >= 0x80 || c == '_' || c == ':' ||
           c == '/';
}

bool startsWith(const char* p, const char* end, std::string_view s)
{
    return static_cast<std::size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}

// True when `p` starts the tag `tag` ("<Patch", …): its name, then a blank,
// "/", ">" or the end of the text.
bool tagAt(const char* p, const char* end, std::string_view tag)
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
bool otherCaseAt(const char* p, const char* end)
{
    const std::size_t n = kElementTag.size();
    if (static_cast<std::size_t>(end - p) < n || (p + n != end && !endsTagName(p[n])))
        return false;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] | 0x20) != (kElementTag[i] | 0x20))
            return false;
    }
    return std::memcmp(p, kElementTag.data(), n) != 0;
}

const char* find(const char* from, const char* end, std::string_view s)
{
    const std::string_view rest(from, static_cast<std::size_t>(end - from));
    const std::size_t at = rest.find(s);
    return at == std::string_view::npos ? nullptr : from + at;
}

bool lineBreakIn(const char* from, const char* to)
{
    for (; from < to; ++from) {
        if (*from == '\n' || *from == '\r')
            return true;
    }
    return false;
}

// Where a document type declaration that opened before `from` ends: past the
// first ">" after its internal subset. Quoted literals (across lines),
// comments and processing instructions inside it may hold "]" and ">".
// Null when it is never closed.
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
            p = find(p + 4, end, "-->");
            if (p == nullptr)
                return nullptr;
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

// Stops the scan of a tag's markup: a quote opens a value, ">" closes the tag,
// "<" starts the next tag while this one is left open.
constexpr std::array<bool, 256> kTagStops = [] {
    std::array<bool, 256> stops{};
    for (const unsigned char c : {'"', '\'', '>', '<'})
        stops[c] = true;
    return stops;
}();

// The count="N" of the first header start tag ahead of the first element,
// as written, read from its markup runs and values as they pass.
class HeaderCount {
public:
    bool wanted() const { return !m_done; }

    void markup(std::string_view raw) { m_countNext = namesCount(raw); }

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
    static bool namesCount(std::string_view raw)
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
        return raw.substr(name) == "count";
    }

    bool m_done = false;
    bool m_countNext = false;
    std::optional<std::string> m_count;
};

// The old walk, for a text without patch elements: its pieces, cut at double
// quotes only, go to the stripper as they come, the unread constructs left out.
class RunWalk {
public:
    explicit RunWalk(Stripper& stripper) : m_stripper(stripper) {}

    void feed(const char* p, const char* end)
    {
        while (p < end) {
            if (m_inValue) {
                const char* close = p;
                while (close < end && *close != '"' && *close != '\r' && *close != '\n')
                    ++close;
                m_stripper.value(std::string_view(p, static_cast<std::size_t>(close - p)));
                if (close == end)
                    return;
                m_inValue = false;
                p = *close == '"' ? close + 1 : close;
                continue;
            }
            const auto* open =
                static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
            const std::string_view raw(p, static_cast<std::size_t>((open ? open : end) - p));
            if (!open) {
                m_pending.append(raw); // the markup may go on after a construct
                return;
            }
            markup(raw);
            m_inValue = true;
            p = open + 1;
        }
    }

    void finish()
    {
        markup({});
        m_stripper.finish();
    }

private:
    void markup(std::string_view raw)
    {
        if (m_pending.empty()) {
            if (!raw.empty())
                m_stripper.markup(raw);
            return;
        }
        m_pending.append(raw);
        m_stripper.markup(m_pending);
        m_pending.clear();
    }

    Stripper& m_stripper;
    bool m_inValue = false;
    std::string m_pending;
};

// One pass over the text: tags, unread constructs and text between them; the
// strip and walk of each patch element's start tag; and what was off, by
// offset in the text until the pass is over, then by line.
class Reduction {
public:
    Reduction(std::string_view text, EntryList& entries, Progress& progress)
        : m_text(text), m_begin(text.data()), m_end(text.data() + text.size()), m_walker(entries),
          m_element(m_walker), m_runStripper(m_walker), m_runWalk(m_runStripper),
          m_runFrom(m_begin), m_progress(progress)
    {}

    ReduceReport run()
    {
        const char* p = m_begin;
        while (p < m_end) {
            const auto* open =
                static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(m_end - p)));
            if (m_elementSeen)
                text(p, open ? open : m_end);
            if (!open)
                break;
            p = markupAt(open);
        }
        return finish();
    }

private:
    enum class TagKind { Element, Header, Other };
    enum class TagEnd { Closed, BeforeTag, AtEnd };

    std::size_t offset(const char* p) const { return static_cast<std::size_t>(p - m_begin); }

    // What starts at the "<" at `p`; gives where the text goes on. Unread
    // constructs all start "<!" or "<?", so a tag costs one look for them.
    const char* markupAt(const char* p)
    {
        if (p + 1 == m_end)
            return m_end; // a "<" of the text
        const char next = p[1];
        if (next == '!') {
            if (startsWith(p, m_end, "<!--"))
                return skip(p, Construct::Comment, find(p + 4, m_end, "-->"), 3);
            if (startsWith(p, m_end, "<![CDATA["))
                return skip(p, Construct::Cdata, find(p + 9, m_end, "]]>"), 3);
            if (startsWith(p, m_end, "<!DOCTYPE"))
                return skip(p, Construct::Doctype, doctypeEnd(p + 9, m_end), 0);
            return p + 1;
        }
        if (next == '?')
            return skip(p, Construct::Instruction, find(p + 2, m_end, "?>"), 2);
        if (opensTag(next))
            return tag(p);
        return p + 1;
    }

    // A construct that is not read, from `p` to `close` and its `closeSize` characters.
    const char* skip(const char* p, Construct construct, const char* close, std::size_t closeSize)
    {
        if (!m_elementSeen)
            m_runWalk.feed(m_runFrom, p);
        if (close == nullptr) {
            ReduceCase c;
            c.kind = ReduceCase::Kind::Unclosed;
            c.construct = construct;
            c.line = offset(p);
            m_report.unclosed = c;
            record(c);
            m_runFrom = m_end;
            return m_end;
        }
        m_runFrom = close + closeSize;
        return m_runFrom;
    }

    // Text outside every tag, after the first element: a line of it with "="
    // or a quote is told once.
    void text(const char* p, const char* end)
    {
        for (; p < end; ++p) {
            const char c = *p;
            if (c != '=' && c != '"' && c != '\'')
                continue;
            if (m_lastSkipped == nullptr || lineBreakIn(m_lastSkipped, p)) {
                ReduceCase skipped;
                skipped.kind = ReduceCase::Kind::SkippedText;
                skipped.line = offset(p);
                ++m_report.skippedLines;
                record(skipped);
            }
            m_lastSkipped = p;
        }
    }

    // A tag from its "<" at `open`; gives where the text goes on.
    const char* tag(const char* open)
    {
        m_tagKind = TagKind::Other;
        if (tagAt(open, m_end, kElementTag)) {
            startElement(open);
        } else if (tagAt(open, m_end, kHeaderTag)) {
            m_report.headerStart = true;
            if (m_header.wanted())
                m_tagKind = TagKind::Header;
        } else if (otherCaseAt(open, m_end)) {
            ReduceCase c;
            c.kind = ReduceCase::Kind::OtherCase;
            c.line = offset(open);
            c.name.assign(open + 1, kElementTag.size() - 1);
            ++m_report.otherCase;
            record(c);
        }

        const char* runStart = open;
        const char* p = open + 1;
        for (;;) {
            while (p < m_end && !kTagStops[static_cast<unsigned char>(*p)])
                ++p;
            if (p == m_end) {
                markup(runStart, m_end);
                return endTag(TagEnd::AtEnd, m_end);
            }
            const char c = *p;
            if (c == '>') {
                markup(runStart, p + 1);
                return endTag(TagEnd::Closed, p + 1);
            }
            if (c == '<') {
                markup(runStart, p);
                return endTag(TagEnd::BeforeTag, p);
            }
            markup(runStart, p);
            // A value ends at the next quote of its kind on its line; the line
            // break stays outside it.
            const char* close = valueEnd(p + 1, c);
            value(p + 1, close);
            if (close < m_end && *close == c) {
                p = close + 1;
            } else {
                openValue(p, close);
                p = close;
            }
            runStart = p;
        }
    }

    void startElement(const char* open)
    {
        if (!m_elementSeen) {
            m_elementSeen = true;
            m_walker.firstElement(); // what the text ahead of it gave goes
            m_header.stop();
        }
        m_tagKind = TagKind::Element;
        m_elementStart = offset(open);
        m_openQuoteAt = kNone;
        if (++m_report.elements % kProgressRows == 0)
            m_progress.advance(m_elementStart, m_text.size(), Progress::Unit::Bytes);
    }

    void markup(const char* from, const char* to)
    {
        const std::string_view raw(from, static_cast<std::size_t>(to - from));
        if (m_tagKind == TagKind::Element)
            m_element.markup(raw);
        else if (m_tagKind == TagKind::Header)
            m_header.markup(raw);
    }

    void value(const char* from, const char* to)
    {
        const std::string_view v(from, static_cast<std::size_t>(to - from));
        if (m_tagKind == TagKind::Element)
            m_element.value(v);
        else if (m_tagKind == TagKind::Header)
            m_header.value(v);
    }

    // A byte of `x` equal to `c` gives its high bit in the result; the lowest
    // such bit is exact (borrows only spoil bytes above it).
    static std::uint64_t bytesEqual(std::uint64_t x, unsigned char c)
    {
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        const std::uint64_t y = x ^ (kOnes * c);
        return (y - kOnes) & ~y & (kOnes << 7);
    }

    // The same for the bytes below `n` (at most 128): CR and LF among them.
    static std::uint64_t bytesBelow(std::uint64_t x, unsigned char n)
    {
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        return (x - kOnes * n) & ~x & (kOnes << 7);
    }

    // The first quote `quote`, line break or "<" from `from` on, or a control
    // character, which may be one: eight bytes at a time, as values run to
    // forty characters (guids) and this is the hot loop.
    const char* valueStop(const char* from, char quote) const
    {
        const auto q = static_cast<unsigned char>(quote);
        if constexpr (std::endian::native == std::endian::little) {
            for (; m_end - from >= 8; from += 8) {
                std::uint64_t w;
                std::memcpy(&w, from, 8);
                const std::uint64_t hit = bytesEqual(w, q) | bytesEqual(w, '<') | bytesBelow(w, 14);
                if (hit)
                    return from + std::countr_zero(hit) / 8;
            }
        }
        while (from < m_end && *from != quote && *from != '<' &&
               static_cast<unsigned char>(*from) >= 14)
            ++from;
        return from;
    }

    // The closing quote, or the line break or end that comes first; counts
    // the "<Patch" inside the value on the way.
    const char* valueEnd(const char* from, char quote)
    {
        for (;;) {
            const char* p = valueStop(from, quote);
            if (p == m_end || *p == quote || *p == '\r' || *p == '\n')
                return p;
            if (*p == '<' && tagAt(p, m_end, kElementTag))
                quotedElement(p);
            from = p + 1;
        }
    }

    // A "<Patch" inside a value: counted for its line.
    void quotedElement(const char* p)
    {
        if (m_quotedCount > 0 && lineBreakIn(m_quotedLast, p))
            m_quotedCount = 0;
        ++m_quotedCount;
        m_quotedLast = p;
    }

    // The value opened by the quote at `quote` runs to its line's end at `end`.
    void openValue(const char* quote, const char* end)
    {
        if (m_tagKind == TagKind::Element && m_openQuoteAt == kNone)
            m_openQuoteAt = offset(quote);
        if (m_quotedCount > 0 && !lineBreakIn(m_quotedLast, end)) {
            ReduceCase c;
            c.kind = ReduceCase::Kind::QuotedPatches;
            c.line = offset(quote);
            c.values = m_quotedCount;
            ++m_report.quotedLines;
            m_report.quotedPatches += m_quotedCount;
            if (m_tagKind == TagKind::Element) {
                // Told after the element, which starts ahead of it.
                if (m_held.size() < ReduceReport::kListedCases)
                    m_held.push_back(c);
                ++m_heldCount;
            } else {
                record(c);
            }
        }
        m_quotedCount = 0;
    }

    const char* endTag(TagEnd how, const char* next)
    {
        if (m_tagKind == TagKind::Element)
            endElement(how);
        else if (m_tagKind == TagKind::Header)
            m_header.stop();
        m_tagKind = TagKind::Other;
        return next;
    }

    void endElement(TagEnd how)
    {
        const bool unquoted = m_element.endElement();
        const std::size_t values = m_walker.endElement();
        const bool cutOff = how == TagEnd::AtEnd;
        const bool tagOpen = how == TagEnd::BeforeTag;
        const bool openQuote = m_openQuoteAt != kNone;
        if (values != 5 || openQuote || cutOff || tagOpen || unquoted) {
            ReduceCase c;
            c.values = values;
            c.kind = values < 4    ? ReduceCase::Kind::LeftOut
                     : values == 4 ? ReduceCase::Kind::FourValues
                     : values > 5  ? ReduceCase::Kind::ExtraValues
                                   : ReduceCase::Kind::FiveValues;
            c.cutOff = cutOff;
            c.tagOpen = tagOpen;
            c.unquoted = unquoted;
            m_report.leftOut += c.kind == ReduceCase::Kind::LeftOut;
            m_report.fourValues += c.kind == ReduceCase::Kind::FourValues;
            m_report.extraValues += c.kind == ReduceCase::Kind::ExtraValues;
            m_report.openQuotes += openQuote;
            m_report.tagsOpen += tagOpen;
            m_report.unquoted += unquoted;
            // Offsets for now; lines once the pass is over.
            c.line = m_elementStart;
            c.openQuoteLine = openQuote ? m_openQuoteAt : kNone;
            if (cutOff)
                m_report.cutOff = c;
            record(c);
        }
        for (const ReduceCase& held : m_held)
            record(held);
        m_report.caseCount += m_heldCount - m_held.size();
        m_held.clear();
        m_heldCount = 0;
    }

    void record(const ReduceCase& c)
    {
        if (++m_report.caseCount <= ReduceReport::kListedCases)
            m_report.cases.push_back(c);
    }

    ReduceReport finish()
    {
        if (!m_elementSeen) {
            m_runWalk.feed(m_runFrom, m_end);
            m_runWalk.finish();
            m_walker.finishRun();
            m_report.noPatchElement = !m_text.empty();
        }
        m_report.added = m_walker.added();
        m_report.headerCount = m_header.count();
        m_report.notAListing =
            m_report.elements == 0 && !m_report.headerStart && m_report.added == 0;

        // Every offset told, to its line.
        std::vector<ReduceCase*> located;
        for (ReduceCase& c : m_report.cases)
            located.push_back(&c);
        if (m_report.cutOff)
            located.push_back(&*m_report.cutOff);
        if (m_report.unclosed)
            located.push_back(&*m_report.unclosed);
        std::vector<std::size_t> offsets;
        for (const ReduceCase* c : located) {
            offsets.push_back(c->line);
            if (c->openQuoteLine != kNone && c->isElement())
                offsets.push_back(c->openQuoteLine);
        }
        std::sort(offsets.begin(), offsets.end());
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
        const std::vector<std::size_t> lines = linesOf(m_text, offsets);
        const auto lineOf = [&](std::size_t at) {
            return lines[static_cast<std::size_t>(
                std::lower_bound(offsets.begin(), offsets.end(), at) - offsets.begin())];
        };
        for (ReduceCase* c : located) {
            c->line = lineOf(c->line);
            c->openQuoteLine =
                c->openQuoteLine != kNone && c->isElement() ? lineOf(c->openQuoteLine) : 0;
        }
        return std::move(m_report);
    }

    static constexpr std::size_t kNone = std::size_t(-1);

    std::string_view m_text;
    const char* m_begin;
    const char* m_end;
    Walker m_walker;
    ElementStripper m_element;
    Stripper m_runStripper;
    RunWalk m_runWalk;
    const char* m_runFrom; // the text ahead of the first element not yet walked
    Progress& m_progress;
    HeaderCount m_header;
    ReduceReport m_report;

    TagKind m_tagKind = TagKind::Other;
    bool m_elementSeen = false;
    std::size_t m_elementStart = 0;
    std::size_t m_openQuoteAt = kNone;
    const char* m_lastSkipped = nullptr; // the last "=" or quote of text after the first element
    std::size_t m_quotedCount = 0;       // "<Patch" inside values since the last line break
    const char* m_quotedLast = nullptr;
    std::vector<ReduceCase> m_held; // cases found inside the element's start tag
    std::size_t m_heldCount = 0;
};

} // namespace

ReduceReport reducePatchStates(std::string_view text, EntryList& entries, Progress& progress)
{
    // The pieces are parts of the text, so they never hold more characters than
    // it; an element with its five attributes takes well over 64 bytes. Room
    // for that much, reserved at once, is never copied while the list grows
    // (only the room used is ever mapped in).
    entries.reserve(text.size() / 64, text.size());
    return Reduction(text, entries, progress).run();
}

std::vector<std::size_t> linesOf(std::string_view text, const std::vector<std::size_t>& offsets)
{
    std::vector<std::size_t> lines;
    lines.reserve(offsets.size());
    std::size_t line = 1;
    std::size_t at = 0;
    for (const std::size_t offset : offsets) {
        for (; at < offset && at < text.size(); ++at) {
            const char c = text[at];
            line += c == '\n' || (c == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'));
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace patchsheet
