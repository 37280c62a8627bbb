#include "reduce/reducer.h"

#include "common/system.h"
#include "reduce/piecewalk.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

std::size_t lineBreaks(std::string_view text, std::size_t from, std::size_t to);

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
    // The whole text, from its start.
    Reduction(std::string_view text, EntryList& entries, Progress& progress)
        : m_text(text), m_begin(text.data()), m_end(text.data() + text.size()), m_walker(entries),
          m_element(m_walker), m_runStripper(m_walker), m_runWalk(m_runStripper),
          m_runFrom(m_begin), m_progress(&progress), m_bounds(m_wholeText), m_linesCounted(m_end)
    {
        m_wholeText = {0, text.size()};
    }

    // Range `range` of those that `bounds` cut (range k from bounds[k] to
    // bounds[k + 1]), and as many after it as its end state calls for. Range 0
    // starts as the whole text does; any other as if outside every tag and
    // construct, after the first element. Lines are counted from the range's
    // start; `done` hears the bytes passed now and then, and so does
    // `progress`, when given, with the sum all ranges have told.
    Reduction(std::string_view text, EntryList& entries, const std::vector<std::size_t>& bounds,
              std::size_t range, std::atomic<std::size_t>& done, Progress* progress)
        : m_text(text), m_begin(text.data()), m_end(text.data() + text.size()), m_walker(entries),
          m_element(m_walker), m_runStripper(m_walker), m_runWalk(m_runStripper),
          m_runFrom(m_begin + bounds[range]), m_progress(progress), m_done(&done), m_bounds(bounds),
          m_range(range), m_from(bounds[range]), m_told(bounds[range]),
          m_linesCounted(m_begin + bounds[range])
    {
        if (range > 0) {
            m_elementSeen = true;
            m_walker.firstElement();
            m_header.stop();
        }
    }

    ReduceReport run()
    {
        const char* p = m_begin + m_from;
        const char* limit = m_begin + m_bounds[m_range + 1];
        for (;;) {
            if (p >= limit) {
                // At a range's end exactly, after the first element, the next
                // range starts as it was assumed to: this one stops there.
                if (limit == m_end || (p == limit && m_elementSeen)) {
                    countLines(limit);
                    break;
                }
                ++m_range;
                limit = m_begin + m_bounds[m_range + 1];
                continue;
            }
            const auto* open =
                static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(limit - p)));
            if (m_elementSeen)
                text(p, open ? open : limit);
            if (!open) {
                p = limit;
                continue;
            }
            p = markupAt(open);
            // Lines counted as the text goes by, while it is still in the cache.
            if (p - m_linesCounted >= kLineChunk)
                countLines(p);
        }
        return finish();
    }

    // The last range this reduction went through.
    std::size_t lastRange() const { return m_range; }
    // The line breaks in the text it went through; ranges only.
    std::size_t lineBreakCount() const { return m_lineBreaks; }

private:
    enum class TagKind { Element, Header, Other };
    enum class TagEnd { Closed, BeforeTag, AtEnd };

    std::size_t offset(const char* p) const { return static_cast<std::size_t>(p - m_begin); }

    static constexpr std::ptrdiff_t kLineChunk = std::ptrdiff_t{64} << 10;

    void countLines(const char* to)
    {
        if (m_done == nullptr || to <= m_linesCounted)
            return;
        m_lineBreaks += lineBreaks(m_text, offset(m_linesCounted), offset(to));
        m_linesCounted = to;
    }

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
            p = tagStop(p);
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
            tell();
    }

    void tell()
    {
        if (m_done == nullptr) {
            m_progress->advance(m_elementStart, m_text.size(), Progress::Unit::Bytes);
        } else if (m_elementStart > m_told) {
            const std::size_t now =
                m_done->fetch_add(m_elementStart - m_told, std::memory_order_relaxed) +
                (m_elementStart - m_told);
            m_told = m_elementStart;
            if (m_progress)
                m_progress->advance(std::min(now, m_text.size()), m_text.size(),
                                    Progress::Unit::Bytes);
        }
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

    // The first quote, "<" or ">" from `from` on: eight bytes at a time, as
    // the markup between values is short but comes five times an element.
    const char* tagStop(const char* from) const
    {
#if defined(__SSE2__)
        for (; m_end - from >= 16; from += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            const __m128i hit =
                _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8('>')),
                             _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                          _mm_cmpeq_epi8(v, _mm_set1_epi8('\''))));
            if (const int bits = _mm_movemask_epi8(hit))
                return from + std::countr_zero(static_cast<unsigned>(bits));
        }
#endif
        if constexpr (std::endian::native == std::endian::little) {
            constexpr std::uint64_t kAngles = 0x0202020202020202u; // "<" | 2 is ">"
            for (; m_end - from >= 8; from += 8) {
                std::uint64_t w;
                std::memcpy(&w, from, 8);
                const std::uint64_t hit =
                    bytesEqual(w | kAngles, '>') | bytesEqual(w, '"') | bytesEqual(w, '\'');
                if (hit)
                    return from + std::countr_zero(hit) / 8;
            }
        }
        while (from < m_end && !kTagStops[static_cast<unsigned char>(*from)])
            ++from;
        return from;
    }

    // The first quote `quote`, line break or "<" from `from` on, or a control
    // character, which may be one: eight bytes at a time, as values run to
    // forty characters (guids) and this is the hot loop.
    const char* valueStop(const char* from, char quote) const
    {
        const auto q = static_cast<unsigned char>(quote);
#if defined(__SSE2__)
        const __m128i quotes = _mm_set1_epi8(quote);
        for (; m_end - from >= 16; from += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            // Bytes up to 13 are those whose minimum with 13 is themselves.
            const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(13)), v);
            const __m128i hit = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, quotes), _mm_cmpeq_epi8(v, _mm_set1_epi8('<'))),
                control);
            if (const int bits = _mm_movemask_epi8(hit))
                return from + std::countr_zero(static_cast<unsigned>(bits));
        }
#endif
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
        for (std::size_t& at : offsets)
            at -= m_from;
        const std::vector<std::size_t> lines = linesOf(m_text.substr(m_from), offsets);
        for (std::size_t& at : offsets)
            at += m_from;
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
    const char* m_runFrom;          // the text ahead of the first element not yet walked
    Progress* m_progress = nullptr; // told directly, on this thread
    std::atomic<std::size_t>* m_done = nullptr; // a range: bytes passed, added up
    std::vector<std::size_t> m_wholeText;
    const std::vector<std::size_t>& m_bounds;
    std::size_t m_range = 0;
    std::size_t m_from = 0;               // where the reduction starts
    std::size_t m_told = 0;               // the bytes already added to m_done end here
    const char* m_linesCounted = nullptr; // a range: its line breaks are counted up to here
    std::size_t m_lineBreaks = 0;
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

// A byte of `x` equal to `c` gives its high bit in the result, every such byte.
std::uint64_t bytesExactly(std::uint64_t x, unsigned char c)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kLow = 0x7f7f7f7f7f7f7f7fu;
    const std::uint64_t y = x ^ (kOnes * c);
    return ~(((y & kLow) + kLow) | y) & ~kLow;
}

bool isLineBreak(std::string_view text, std::size_t at)
{
    const char c = text[at];
    return c == '\n' || (c == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'));
}

#if defined(__x86_64__) && defined(__GNUC__)
#define PATCHSHEET_WIDE_LINES 1
// The line breaks ending in [from, to) as below, thirty-two bytes at a time
// where the processor can; `from` is left where it stopped.
__attribute__((target("avx2"))) std::size_t wideLineBreaks(std::string_view text, std::size_t& from,
                                                           std::size_t to)
{
    std::size_t n = 0;
    const char* s = text.data();
    const __m256i lfs = _mm256_set1_epi8('\n');
    const __m256i crs = _mm256_set1_epi8('\r');
    while (from + 32 <= to && from + 33 <= text.size()) {
        __m256i counts = _mm256_setzero_si256();
        for (int round = 0; round < 255 && from + 32 <= to && from + 33 <= text.size();
             ++round, from += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + from));
            const __m256i after =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + from + 1));
            const __m256i lone =
                _mm256_andnot_si256(_mm256_cmpeq_epi8(after, lfs), _mm256_cmpeq_epi8(v, crs));
            counts = _mm256_sub_epi8(counts, _mm256_or_si256(_mm256_cmpeq_epi8(v, lfs), lone));
        }
        const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
        n += static_cast<std::size_t>(_mm256_extract_epi64(sums, 0)) +
             static_cast<std::size_t>(_mm256_extract_epi64(sums, 1)) +
             static_cast<std::size_t>(_mm256_extract_epi64(sums, 2)) +
             static_cast<std::size_t>(_mm256_extract_epi64(sums, 3));
    }
    return n;
}
#endif

// The line breaks that end in [from, to): every LF, and every CR not
// followed by an LF. Eight bytes at a time, as a range's lines are all counted.
std::size_t lineBreaks(std::string_view text, std::size_t from, std::size_t to)
{
    std::size_t n = 0;
    const char* s = text.data();
#if defined(PATCHSHEET_WIDE_LINES)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        n += wideLineBreaks(text, from, to);
#endif
#if defined(__SSE2__)
    // Sixteen bytes at a time, counted in bytes for up to 255 rounds.
    const __m128i lfs = _mm_set1_epi8('\n');
    const __m128i crs = _mm_set1_epi8('\r');
    while (from + 16 <= to && from + 17 <= text.size()) {
        __m128i counts = _mm_setzero_si128();
        for (int round = 0; round < 255 && from + 16 <= to && from + 17 <= text.size();
             ++round, from += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + from));
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + from + 1));
            const __m128i lone =
                _mm_andnot_si128(_mm_cmpeq_epi8(after, lfs), _mm_cmpeq_epi8(v, crs));
            counts = _mm_sub_epi8(counts, _mm_or_si128(_mm_cmpeq_epi8(v, lfs), lone));
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; from + 8 <= to && from + 9 <= text.size(); from += 8) {
        std::uint64_t w;
        std::uint64_t next;
        std::memcpy(&w, s + from, 8);
        std::memcpy(&next, s + from + 1, 8);
        const std::uint64_t lf = bytesExactly(w, '\n');
        const std::uint64_t cr = bytesExactly(w, '\r') & ~bytesExactly(next, '\n');
        // One high bit per byte found: their sum, gathered in the top byte.
        n += static_cast<std::size_t>((((lf | cr) >> 7) * 0x0101010101010101u) >> 56);
    }
    for (; from < to; ++from)
        n += isLineBreak(text, from);
    return n;
}

// Where the ranges of about `size` bytes start: right after a line break
// (LF), where a line starts that begins with a tag when one does near by, so
// that a listing whose tags run over lines still starts its ranges outside
// them. The last bound is the text's end.
std::vector<std::size_t> cutRanges(std::string_view text, std::size_t size)
{
    // How far past the first line start a line beginning with a tag is looked for.
    const std::size_t lookAhead = std::min<std::size_t>(size / 64, 4096);
    const auto startsWithTag = [&](std::size_t at) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        return at + 1 < text.size() && text[at] == '<' &&
               static_cast<unsigned>((static_cast<unsigned char>(text[at + 1]) | 0x20) - 'a') < 26u;
    };
    std::vector<std::size_t> bounds{0};
    for (std::size_t target = size; target < text.size(); target += size) {
        std::size_t cut = text.find('\n', std::max(target, bounds.back() + 1) - 1);
        if (cut == std::string_view::npos)
            break;
        ++cut;
        for (std::size_t at = cut; at < text.size() && at <= cut + lookAhead;) {
            if (startsWithTag(at)) {
                cut = at;
                break;
            }
            const std::size_t next = text.find('\n', at);
            if (next == std::string_view::npos)
                break;
            at = next + 1;
        }
        if (cut >= text.size())
            break;
        if (cut > bounds.back())
            bounds.push_back(cut);
    }
    bounds.push_back(text.size());
    return bounds;
}

// What one range's reduction gave.
struct Part {
    EntryList entries;
    ReduceReport report; // lines counted from the range's start
    std::size_t lastRange = 0;
    std::size_t lineBreaks = 0; // in the text it went through
};

// Adds the part's report to the joined one, its lines after `lineBase` lines.
void join(ReduceReport& out, ReduceReport& part, std::size_t lineBase)
{
    const auto shift = [&](ReduceCase& c) {
        c.line += lineBase;
        if (c.isElement() && c.openQuoteLine != 0)
            c.openQuoteLine += lineBase;
    };
    for (ReduceCase& c : part.cases) {
        if (out.cases.size() == ReduceReport::kListedCases)
            break;
        shift(c);
        out.cases.push_back(std::move(c));
    }
    for (std::optional<ReduceCase>* kept : {&part.cutOff, &part.unclosed}) {
        if (*kept) {
            shift(**kept);
            (kept == &part.cutOff ? out.cutOff : out.unclosed) = std::move(*kept);
        }
    }
    out.added += part.added;
    out.elements += part.elements;
    out.headerStart = out.headerStart || part.headerStart;
    out.caseCount += part.caseCount;
    out.leftOut += part.leftOut;
    out.fourValues += part.fourValues;
    out.extraValues += part.extraValues;
    out.openQuotes += part.openQuotes;
    out.tagsOpen += part.tagsOpen;
    out.unquoted += part.unquoted;
    out.skippedLines += part.skippedLines;
    out.otherCase += part.otherCase;
    out.quotedLines += part.quotedLines;
    out.quotedPatches += part.quotedPatches;
}

// Gives the text's pages back to the system behind the ranges, for a caller
// done with the text: up to the start of range p once ranges 0 to p have all
// ended. A range's reduction reads from its own start on, and the ranges
// before it that went on into it have ended too; the one range's lag leaves
// room to spare. Only whole pages inside the text are given back, so the
// allocator's own bytes around its buffer stay.
class TextGiver {
public:
    TextGiver(std::string_view text, const std::vector<std::size_t>& bounds, bool on)
        : m_text(text), m_bounds(bounds), m_ended(on ? bounds.size() - 1 : 0)
    {
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        m_page = page > 0 ? page : 4096;
        m_from = pageAt(text.data(), true);
    }

    void ended(std::size_t range)
    {
        if (m_ended.empty())
            return;
        const std::lock_guard lock(m_mutex);
        m_ended[range] = 1;
        std::size_t prefix = m_prefix;
        while (prefix < m_ended.size() && m_ended[prefix])
            ++prefix;
        if (prefix == m_prefix)
            return;
        m_prefix = prefix;
        giveBackTo(m_text.data() + m_bounds[prefix - 1]);
    }

    void giveBackAll()
    {
        if (m_ended.empty())
            return;
        const std::lock_guard lock(m_mutex);
        giveBackTo(m_text.data() + m_text.size());
    }

private:
    std::uintptr_t pageAt(const char* p, bool up) const
    {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        return (up ? at + m_page - 1 : at) & ~(m_page - 1);
    }

    void giveBackTo(const char* end)
    {
        const std::uintptr_t to = pageAt(end, false);
        if (to <= m_from)
            return;
        // A hint: memory not given back only costs memory.
        ::madvise(reinterpret_cast<void*>(m_from), to - m_from, MADV_DONTNEED);
        m_from = to;
    }

    std::string_view m_text;
    const std::vector<std::size_t>& m_bounds;
    std::vector<char> m_ended; // per range; empty when nothing is given back
    std::mutex m_mutex;
    std::size_t m_prefix = 0; // ranges 0 to m_prefix - 1 have all ended
    std::uintptr_t m_page = 4096;
    std::uintptr_t m_from = 0; // given back below here
};

// Runs work(k, here) for every k below `count`, on `threads` threads, this
// one among them (`here` is true on it: the work may tell the progress
// there); once its own share is done, this one tells `progress` how many of
// `total` bytes `done` counts until the others end. An exception from the
// work comes out here, the first one's, once every thread has ended.
template <class Work>
void onThreads(std::size_t count, unsigned threads, Progress& progress,
               const std::atomic<std::size_t>& done, std::size_t total, Work work)
{
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> errors(count);
    const auto run = [&](bool here) {
        for (std::size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) {
            try {
                work(k, here);
            } catch (...) {
                errors[k] = std::current_exception();
            }
        }
    };
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;
    std::vector<std::thread> pool;
    const std::size_t wanted = std::min<std::size_t>(threads, count);
    for (std::size_t i = 1; i < wanted; ++i) {
        try {
            const std::lock_guard lock(mutex);
            pool.emplace_back([&] {
                run(false);
                const std::lock_guard ending(mutex);
                --running;
                ended.notify_one();
            });
            ++running;
        } catch (const std::system_error&) {
            break; // the threads started do it all
        }
    }
    run(true);
    if (!pool.empty()) {
        // Told as often as the one pass would tell it, about every 4096
        // elements: a look every millisecond, at whatever the threads passed.
        std::unique_lock lock(mutex);
        std::size_t told = 0;
        while (!ended.wait_for(lock, std::chrono::milliseconds(1), [&] { return running == 0; })) {
            const std::size_t now = std::min(done.load(), total);
            if (now > told) {
                told = now;
                lock.unlock();
                progress.advance(now, total, Progress::Unit::Bytes);
                lock.lock();
            }
        }
        // However fast the threads were, the whole text is told once.
        if (total > 0)
            progress.advance(total, total, Progress::Unit::Bytes);
    }
    for (std::thread& t : pool)
        t.join();
    for (const std::exception_ptr& error : errors) {
        if (error)
            std::rethrow_exception(error);
    }
}

} // namespace

ReduceReport reducePatchStates(std::string_view text, EntryList& entries, Progress& progress,
                               TextAfter after)
{
    const unsigned cores = usableCores();
    if (text.size() < kRangesFrom || cores < 2)
        return reduceInOnePass(text, entries, progress);
    // A few ranges a thread, taken in turn: a thread that starts late or runs
    // on a busy core leaves its share to the others.
    constexpr std::size_t kRangesPerThread = 4;
    constexpr std::size_t kLeastRange = std::size_t{1} << 20;
    const std::size_t rangeSize =
        std::max(kLeastRange, text.size() / (std::size_t{cores} * kRangesPerThread) + 1);
    return reduceInRanges(text, entries, rangeSize, cores, progress, after);
}

ReduceReport reduceInOnePass(std::string_view text, EntryList& entries, Progress& progress)
{
    // The pieces are parts of the text, so they never hold more characters than
    // it; an element with its five attributes takes well over 64 bytes. Room
    // for that much, reserved at once, is never copied while the list grows
    // (only the room used is ever mapped in).
    entries.reserve(text.size() / 64, text.size());
    return Reduction(text, entries, progress).run();
}

ReduceReport reduceInRanges(std::string_view text, EntryList& entries, std::size_t rangeSize,
                            unsigned threads, Progress& progress, TextAfter after)
{
    const std::vector<std::size_t> bounds = cutRanges(text, std::max<std::size_t>(rangeSize, 1));
    const std::size_t ranges = bounds.size() - 1;
    if (ranges < 2)
        return reduceInOnePass(text, entries, progress);

    // An empty list takes the first range's entries as they are, so that
    // range is given room for the whole text's, like the one pass (room that
    // is not used costs no memory).
    const bool adopt = entries.empty();
    std::vector<Part> parts(ranges);
    parts[0].entries = EntryList(entries.narrowLimit());
    // Room taken here, on this thread: the workers then ask the heap for
    // nothing, and no share of it is set aside for each of them.
    for (std::size_t k = 0; k < ranges; ++k) {
        const std::size_t span = k == 0 && adopt ? text.size() : bounds[k + 1] - bounds[k];
        parts[k].entries.reserve(span / 64, span);
    }
    std::atomic<std::size_t> done{0};
    // On one thread the ranges come in order, each once those before it have
    // ended: one that a range of the chain has gone through is known unused
    // before it starts, and is passed over.
    std::size_t chainNext = 0;
    TextGiver giver(text, bounds, after == TextAfter::GivenBack);
    onThreads(ranges, threads, progress, done, text.size(), [&](std::size_t k, bool here) {
        if (threads < 2 && k < chainNext) {
            giver.ended(k);
            return;
        }
        Part& part = parts[k];
        Reduction reduction(text, part.entries, bounds, k, done, here ? &progress : nullptr);
        part.report = reduction.run();
        part.lastRange = reduction.lastRange();
        part.lineBreaks = reduction.lineBreakCount();
        if (threads < 2)
            chainNext = part.lastRange + 1;
        giver.ended(k);
    });
    // Nothing reads the text from here on: the join takes its room while the text's goes.
    giver.giveBackAll();

    // Each range the one before it ended in, from the text's start on.
    std::vector<std::size_t> chain;
    for (std::size_t k = 0; k < ranges; k = parts[k].lastRange + 1)
        chain.push_back(k);
    ReduceReport out;
    out.headerCount = parts[0].report.headerCount;
    out.noPatchElement = parts[0].report.noPatchElement;
    std::size_t lineBase = 0;
    std::vector<EntryList*> sources;
    for (const std::size_t k : chain) {
        join(out, parts[k].report, lineBase);
        lineBase += parts[k].lineBreaks;
        if (k == 0 && adopt)
            entries = std::move(parts[0].entries);
        else
            sources.push_back(&parts[k].entries);
    }
    out.notAListing = out.elements == 0 && !out.headerStart && out.added == 0;

    const std::vector<EntryList::Place> places = entries.makeRoomFor(sources);
    // A quarter of a megabyte held twice in all while the threads copy, but
    // no less than 64 KiB a thread: each piece given back interrupts the
    // other threads, and on two, pieces that small took half the join's time.
    const std::size_t piece = std::max<std::size_t>(
        (std::size_t{256} << 10) / std::max(threads, 1u), std::size_t{64} << 10);
    onThreads(sources.size(), threads, noProgress(), done, 0,
              [&](std::size_t i, bool) { entries.fillFrom(*sources[i], places[i], piece); });
    return out;
}

std::vector<std::size_t> linesOf(std::string_view text, const std::vector<std::size_t>& offsets)
{
    std::vector<std::size_t> lines;
    lines.reserve(offsets.size());
    std::size_t line = 1;
    std::size_t at = 0;
    for (const std::size_t offset : offsets) {
        const std::size_t to = std::min(offset, text.size());
        if (to > at) {
            line += lineBreaks(text, at, to);
            at = to;
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace patchsheet
