#include "reduce/pass.h"

#include "common/lines.h"
#include "reduce/attributes.h"
#include "reduce/elementstripper.h"
#include "reduce/findings.h"
#include "reduce/legacywalk.h"
#include "reduce/markup.h"
#include "reduce/scan.h"
#include "reduce/walker.h"

#include <algorithm>
#include <cstring>

namespace patchsheet::reduction {
namespace {

// One pass, its byte scans by `Stops` (scan.h), inlined; `Attributes`: the
// walk hears the attributes' names and may read by columns (walker.h).
template <class Stops, bool Attributes> class Pass {
public:
    Pass(std::string_view text, EntryList& entries, const std::vector<std::size_t>& bounds,
         const RangeStart& start, Progress* progress, std::atomic<std::size_t>* done,
         const Reading& reading)
        : m_text(text), m_begin(text.data()), m_end(text.data() + text.size()),
          m_walker(entries, reading.blanks == Blanks::Trimmed, reading.columns),
          m_findings(start.afterFirstElement, reading.columns), m_element(m_walker),
          m_progress(progress), m_done(done), m_limit(bounds, start.range), m_from(start.from),
          m_told(start.from), m_linesCounted(m_begin + start.from), m_legacy(m_walker),
          m_legacyFrom(m_begin + start.from)
    {
        if (Attributes) {
            m_named = reading.columns ? reading.columns : &kPairColumns;
            m_namesLeft = m_named->size();
            m_findings.report().columnNames.resize(m_named->size());
            m_element.collectNames(true);
        }
        if (start.afterFirstElement) {
            m_elementSeen = true;
            m_walker.firstElement();
            m_header.stop();
        }
    }

    ReduceReport run()
    {
        const char* p = m_begin + m_from;
        const char* limit = m_begin + m_limit.end();
        for (;;) {
            if (p >= limit) {
                if (m_limit.stopsAt(offset(p), m_elementSeen && !m_inElement)) {
                    countLines(limit);
                    break;
                }
                limit = m_begin + m_limit.end();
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

    std::size_t lastRange() const { return m_limit.range(); }
    std::size_t lineBreakCount() const { return m_lineBreaks; }

private:
    enum class TagKind { Element, Header, Other };
    enum class TagEnd { Closed, BeforeTag, AtEnd };

    static constexpr std::ptrdiff_t kLineChunk = std::ptrdiff_t{64} << 10;
    static inline const std::vector<Column> kPairColumns{{1, {}}, {4, {}}};
    static constexpr std::size_t kNone = Findings::kNone;

    std::size_t offset(const char* p) const { return static_cast<std::size_t>(p - m_begin); }

    // A range's line breaks; the one pass counts only those its findings need.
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
            m_legacy.feed(m_legacyFrom, p);
        if (close == nullptr) {
            m_findings.unclosed(offset(p), construct);
            m_legacyFrom = m_end;
            return m_end;
        }
        if (construct != Construct::Doctype)
            hiddenPatches(p, construct, close);
        m_legacyFrom = close + closeSize;
        return m_legacyFrom;
    }

    // The "<Patch" tags and a blank in a construct from `p` to `close`, told when there are any.
    void hiddenPatches(const char* p, Construct construct, const char* close)
    {
        std::size_t count = 0;
        for (const char* at = find(p, close, kElementTag); at != nullptr;
             at = find(at + kElementTag.size(), close, kElementTag)) {
            const char* after = at + kElementTag.size();
            count += after < close && isBlank(*after);
        }
        if (count > 0)
            m_findings.hiddenPatches(offset(p), construct, count);
    }

    // Text outside every tag, after the first element.
    void text(const char* p, const char* end)
    {
        for (; p < end; ++p) {
            const char c = *p;
            if (c == '=' || c == '"' || c == '\'')
                m_findings.skippedText(p, offset(p));
        }
    }

    // A tag from its "<" at `open`; gives where the text goes on.
    const char* tag(const char* open)
    {
        m_tagKind = TagKind::Other;
        m_tagStart = open;
        m_tagValues = 0;
        // Told when it holds four values or more: a tag beside the elements
        // that is not the header, the wrapper or an end tag.
        m_besideElements = false;
        if (tagAt(open, m_end, kElementTag)) {
            startElement(open);
        } else if (tagAt(open, m_end, kHeaderTag)) {
            m_findings.report().headerStart = true;
            if (m_header.wanted())
                m_tagKind = TagKind::Header;
        } else if (otherCaseAt(open, m_end)) {
            m_findings.otherCase(offset(open), std::string_view(open + 1, kElementTag.size() - 1));
        } else if (open[1] == '/') {
            if (tagAt(open, m_end, kElementEndTag))
                m_inElement = false;
        } else {
            m_besideElements = !m_inElement && !tagAt(open, m_end, kWrapperTag);
        }

        const char* runStart = open;
        const char* p = open + 1;
        for (;;) {
            p = Stops::tagStop(p, m_end);
            if (p == m_end) {
                markupAtEnd(runStart);
                return endTag(TagEnd::AtEnd, m_end);
            }
            const char c = *p;
            if (c == '>') {
                markup(runStart, p + 1);
                m_selfClosed = p > runStart && p[-1] == '/';
                return endTag(TagEnd::Closed, p + 1);
            }
            if (c == '<') {
                markup(runStart, p);
                return endTag(TagEnd::BeforeTag, p);
            }
            markup(runStart, p);
            ++m_tagValues;
            const char* close = valueEnd(p + 1, c);
            if (m_tagKind == TagKind::Header)
                m_header.value(std::string_view(p + 1, static_cast<std::size_t>(close - p - 1)));
            if (close < m_end && *close == c) {
                p = close + 1;
            } else {
                if (m_tagKind == TagKind::Element && m_openQuoteAt == kNone)
                    m_openQuoteAt = offset(p);
                m_findings.valueLeftOpen(offset(p), close);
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
            m_findings.firstElement();
        }
        m_inElement = false;
        m_tagKind = TagKind::Element;
        m_elementStart = offset(open);
        m_openQuoteAt = kNone;
        if (++m_findings.report().elements % kProgressRows == 0)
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

    // Kept out of the pass's loop, as its own function with the element walk inlined.
    [[gnu::noinline]] void markup(const char* from, const char* to)
    {
        const std::string_view raw(from, static_cast<std::size_t>(to - from));
        if (m_tagKind == TagKind::Element) {
            if (const std::vector<Skipped>* skipped = m_element.markup(raw))
                withoutValue(from, *skipped);
        } else if (m_tagKind == TagKind::Header) {
            m_header.markup(raw);
        }
    }

    // The last run of a tag the text ends in.
    void markupAtEnd(const char* from)
    {
        const std::string_view raw(from, static_cast<std::size_t>(m_end - from));
        if (m_tagKind == TagKind::Element) {
            if (const std::vector<Skipped>* skipped = m_element.markupOnce(raw, true))
                withoutValue(from, *skipped);
        } else if (m_tagKind == TagKind::Header) {
            m_header.markup(raw);
        }
    }

    // The words a run from `from` holds without a value.
    [[gnu::noinline]] void withoutValue(const char* from, const std::vector<Skipped>& skipped)
    {
        for (const Skipped& s : skipped)
            m_findings.kept(ReduceCase::Kind::NoValue, from + s.at, offset(from + s.at),
                            std::string_view(from + s.at, s.size));
    }

    // A value from `from`, its quote `quote`: gives its end, the closing
    // quote, or where it is left open (its line's end when the next "<" comes
    // before that quote, or the text's end). A patch element's value goes to
    // the walk as XML reads it: a reference as the character it stands for,
    // each line break and tab as a blank. The "<Patch" in it are counted.
    const char* valueEnd(const char* from, char quote)
    {
        const char* p = Stops::valueStop(from, m_end, quote);
        if (p == m_end || *p == quote) [[likely]] {
            if (m_tagKind == TagKind::Element)
                m_element.value(std::string_view(from, static_cast<std::size_t>(p - from)));
            return p;
        }
        return valueGoesOn(from, p, quote);
    }

    // The same from the first stop at `p` that does not end the value, which
    // starts at `from`.
    [[gnu::noinline]] const char* valueGoesOn(const char* from, const char* p, char quote)
    {
        const bool element = m_tagKind == TagKind::Element;
        bool acrossLines = false;
        const char* chunk = from; // not yet handed on
        const auto handOn = [&](const char* to) {
            if (element)
                m_element.value(std::string_view(chunk, static_cast<std::size_t>(to - chunk)));
        };
        for (;; p = Stops::valueStop(from, m_end, quote)) {
            if (p == m_end || *p == quote) {
                handOn(p);
                return p;
            }
            const char c = *p;
            if (isLineBreakByte(c)) {
                if (!acrossLines && !closedBeforeTag(p, quote)) {
                    handOn(p);
                    return p;
                }
                acrossLines = true;
                handOn(p);
                blank(element);
                from = chunk = p + (c == '\r' && p + 1 < m_end && p[1] == '\n' ? 2 : 1);
            } else if (c == '\t') {
                handOn(p);
                blank(element);
                from = chunk = p + 1;
            } else if (c == '&' && element) {
                handOn(p);
                from = chunk = reference(p);
            } else {
                if (c == '<' && tagAt(p, m_end, kElementTag))
                    m_findings.quotedElement(p);
                from = p + 1;
            }
        }
    }

    // The value's quote comes again before the next "<": the value goes on past its line.
    bool closedBeforeTag(const char* p, char quote) const
    {
        while (p < m_end && *p != quote && *p != '<')
            ++p;
        return p < m_end && *p == quote;
    }

    void blank(bool element)
    {
        if (element)
            m_element.value(" ");
    }

    // The reference at `p` in a patch element's value; gives where the value goes on.
    [[gnu::noinline]] const char* reference(const char* p)
    {
        const Reference r = readReference(p, m_end);
        const std::string_view written(p, r.length);
        if (r.kind == Reference::Kind::Character) {
            m_element.reference(std::string_view(r.utf8, r.utf8Size));
        } else {
            m_element.value(written);
            m_findings.kept(
                r.kind == Reference::Kind::Unknown     ? ReduceCase::Kind::UnknownReference
                : r.kind == Reference::Kind::Forbidden ? ReduceCase::Kind::ForbiddenCharacter
                                                       : ReduceCase::Kind::BareAmpersand,
                p, offset(p), r.kind == Reference::Kind::Bare ? std::string_view() : written);
        }
        return p + r.length;
    }

    const char* endTag(TagEnd how, const char* next)
    {
        const bool selfClosed = how == TagEnd::Closed && m_selfClosed;
        m_selfClosed = false;
        if (m_tagKind == TagKind::Element) {
            endElement(how);
            // Until its end tag or the next element, what follows is its content.
            m_inElement = how == TagEnd::Closed && !selfClosed;
        } else {
            if (m_tagKind == TagKind::Header)
                m_header.stop();
            // Ahead of the first element, a tag around the elements is no misspelt one.
            if (m_besideElements && m_tagValues >= 4 && (m_elementSeen || selfClosed))
                besideElements();
            m_findings.tagEnded();
        }
        m_tagKind = TagKind::Other;
        return next;
    }

    [[gnu::noinline]] void besideElements()
    {
        const char* name = m_tagStart + 1;
        const char* nameEnd = name;
        while (nameEnd < m_end && isNameChar(*nameEnd))
            ++nameEnd;
        m_findings.notAnElement(offset(m_tagStart),
                                std::string_view(name, static_cast<std::size_t>(nameEnd - name)),
                                m_tagValues);
    }

    // Kept out of the tag's loop, which is faster without it.
    [[gnu::noinline]] void endElement(TagEnd how)
    {
        const bool unquoted = m_element.endElement();
        const std::size_t values = m_walker.endElement();
        m_findings.elementEnded(m_elementStart, values, m_openQuoteAt, how == TagEnd::AtEnd,
                                how == TagEnd::BeforeTag, unquoted, m_walker.missing());
        if constexpr (Attributes) {
            if (m_named != nullptr)
                noteNames();
        }
    }

    // The names of the columns' attributes, from the first element that has each.
    void noteNames()
    {
        const std::vector<std::string_view>& names = m_walker.names();
        std::vector<std::string>& out = m_findings.report().columnNames;
        for (std::size_t k = 0; k < m_named->size() && m_namesLeft > 0; ++k) {
            if (!out[k].empty())
                continue;
            const Column& column = (*m_named)[k];
            if (column.position != 0 && column.position <= names.size() &&
                !names[column.position - 1].empty()) {
                out[k] = names[column.position - 1];
                --m_namesLeft;
            } else if (column.position == 0 &&
                       std::find(names.begin(), names.end(), column.name) != names.end()) {
                out[k] = column.name;
                --m_namesLeft;
            }
        }
        m_walker.clearNames();
        // Pieces 1 and 4 need no names but for these.
        if (m_namesLeft == 0 && m_named == &kPairColumns) {
            m_element.collectNames(false);
            m_named = nullptr;
        }
    }

    ReduceReport finish()
    {
        ReduceReport& report = m_findings.report();
        if (!m_elementSeen) {
            m_legacy.feed(m_legacyFrom, m_end);
            m_legacy.finish();
            m_walker.finishRun();
            report.noPatchElement = !m_text.empty();
        }
        report.added = m_walker.added();
        report.headerCount = m_header.count();
        report.notAListing = report.elements == 0 && !report.headerStart && report.added == 0;
        return m_findings.finish(m_text, m_from);
    }

    std::string_view m_text;
    const char* m_begin;
    const char* m_end;
    TagKind m_tagKind = TagKind::Other;
    const char* m_tagStart = nullptr;
    std::size_t m_tagValues = 0;   // the quoted values of the tag so far
    bool m_besideElements = false; // the tag is told if it holds four values or more
    bool m_selfClosed = false;     // the tag ended with "/>"
    // Inside a patch element's content, after its start tag's ">" and before
    // its end tag or the next element: child elements are not told.
    bool m_inElement = false;
    bool m_elementSeen = false;
    std::size_t m_elementStart = 0;
    std::size_t m_openQuoteAt = kNone;
    BasicWalker<Attributes> m_walker;
    Findings m_findings;
    BasicElementStripper<Attributes> m_element;
    Progress* m_progress = nullptr;             // told directly, on this thread
    std::atomic<std::size_t>* m_done = nullptr; // a range: bytes passed, added up
    RangeLimit m_limit;
    std::size_t m_from = 0;               // where the pass starts
    std::size_t m_told = 0;               // the bytes already added to m_done end here
    const char* m_linesCounted = nullptr; // a range: its line breaks are counted up to here
    std::size_t m_lineBreaks = 0;
    HeaderCount m_header;
    LegacyWalk m_legacy;
    const char* m_legacyFrom; // the text ahead of the first element not yet walked
    const std::vector<Column>* m_named = nullptr; // the columns still to be named
    std::size_t m_namesLeft = 0;
};

template <class Stops, bool Attributes>
RangeResult runPass(std::string_view text, EntryList& entries,
                    const std::vector<std::size_t>& bounds, const RangeStart& start,
                    Progress* progress, std::atomic<std::size_t>* done, const Reading& reading)
{
    Pass<Stops, Attributes> pass(text, entries, bounds, start, progress, done, reading);
    RangeResult result;
    result.report = pass.run();
    result.lastRange = pass.lastRange();
    result.lineBreaks = pass.lineBreakCount();
    return result;
}

// The pass compiled for the active kernel's stops.
RangeResult runPass(std::string_view text, EntryList& entries,
                    const std::vector<std::size_t>& bounds, const RangeStart& start,
                    Progress* progress, std::atomic<std::size_t>* done, const Reading& reading)
{
    const bool attributes = reading.columns != nullptr || reading.names;
#if defined(__SSE2__)
    if (activeScanKernel() != ScanKernel::Scalar)
        return attributes
                   ? runPass<Sse2Stops, true>(text, entries, bounds, start, progress, done, reading)
                   : runPass<Sse2Stops, false>(text, entries, bounds, start, progress, done,
                                               reading);
#endif
    return attributes
               ? runPass<ScalarStops, true>(text, entries, bounds, start, progress, done, reading)
               : runPass<ScalarStops, false>(text, entries, bounds, start, progress, done, reading);
}

} // namespace

ReduceReport reduceWhole(std::string_view text, EntryList& entries, Progress& progress,
                         const Reading& reading)
{
    const std::vector<std::size_t> wholeText{0, text.size()};
    return runPass(text, entries, wholeText, RangeStart{}, &progress, nullptr, reading).report;
}

RangeResult reduceRange(std::string_view text, EntryList& entries,
                        const std::vector<std::size_t>& bounds, const RangeStart& start,
                        std::atomic<std::size_t>& done, Progress* progress, const Reading& reading)
{
    return runPass(text, entries, bounds, start, progress, &done, reading);
}

} // namespace patchsheet::reduction
