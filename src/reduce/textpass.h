#pragma once

// The pass over a text or a range, for the files that build it (pass.h): the
// class and its loop, which finds where tags and unread constructs start,
// reads the text between them and counts lines as it goes, and stops where the
// range's stop rule says. Its tags are read in tagpass.h, its values in
// valuepass.h.

#include "common/lines.h"
#include "common/progress.h"
#include "entries/entrylist.h"
#include "reduce/columnnames.h"
#include "reduce/elementstripper.h"
#include "reduce/findings.h"
#include "reduce/legacywalk.h"
#include "reduce/markup.h"
#include "reduce/pass.h"
#include "reduce/ranges.h"
#include "reduce/reducer.h"
#include "reduce/scan.h"
#include "reduce/walker.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace patchsheet::reduction {

// Unnamed: each unit that builds a pass has its own, and GCC inlines the
// parts it calls once whole into their caller, as it would not for a
// function that other units might share.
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
        if constexpr (Attributes) {
            m_names.emplace(reading.columns);
            m_findings.report().columnNames.resize(m_names->size());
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

    // Tags and patch elements (tagpass.h).
    const char* tag(const char* open);
    void startElement(const char* open);
    void tell();
    // Kept out of the pass's loop, as its own function with the element walk inlined.
    [[gnu::noinline]] void markup(const char* from, const char* to);
    void markupAtEnd(const char* from);
    [[gnu::noinline]] void withoutValue(const char* from, const std::vector<Skipped>& skipped);
    const char* endTag(TagEnd how, const char* next);
    [[gnu::noinline]] void besideElements();
    // Kept out of the tag's loop, which is faster without it.
    [[gnu::noinline]] void endElement(TagEnd how);

    // Quoted values (valuepass.h).
    const char* valueEnd(const char* from, char quote);
    [[gnu::noinline]] const char* valueGoesOn(const char* from, const char* p, char quote);
    bool closedBeforeTag(const char* p, char quote) const;
    void blank(bool element);
    [[gnu::noinline]] const char* reference(const char* p);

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
    const char* m_legacyFrom;           // the text ahead of the first element not yet walked
    std::optional<ColumnNames> m_names; // while the columns' names are still looked for
};

template <class Stops, bool Attributes> RangeResult runPass(const PassInput& in)
{
    Pass<Stops, Attributes> pass(in.text, in.entries, in.bounds, in.start, in.progress, in.done,
                                 in.reading);
    RangeResult result;
    result.report = pass.run();
    result.lastRange = pass.lastRange();
    result.lineBreaks = pass.lineBreakCount();
    return result;
}

} // namespace
} // namespace patchsheet::reduction
