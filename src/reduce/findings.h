#pragma once

// What the pass records for the report while it walks: the elements that
// were not regular, what it skipped with a word, by offset in the text until
// the pass is over, then by line.

#include "common/lines.h"
#include "reduce/reducer.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace patchsheet::reduction {

class Findings {
public:
    static constexpr std::size_t kNone = std::size_t(-1);

    // Ahead of the first element, what is found waits for it: a tag beside
    // the elements is only told when some element follows.
    // `columns`: the elements are read by columns (reducer.h).
    Findings(bool afterFirstElement, const std::vector<Column>* columns)
        : m_prelude(!afterFirstElement), m_columns(columns)
    {}

    ReduceReport& report() { return m_report; }

    // The first element starts: what waited for it is told.
    void firstElement()
    {
        if (m_prelude)
            endPrelude(true);
    }

    // A "=" or a quote at `p` (offset `at`) in text after the first element:
    // told once a line.
    void skippedText(const char* p, std::size_t at);
    // A start tag at `at` named "Patch" in other letters, as written.
    void otherCase(std::size_t at, std::string_view name);
    // A construct opened at `at` that is never closed.
    void unclosed(std::size_t at, Construct construct);

    // In a patch element's start tag at `p` (offset `at`): a reference kept
    // as written or a word without a value (`kind`), told once a kind and line,
    // after the element.
    void kept(ReduceCase::Kind kind, const char* p, std::size_t at, std::string_view written);
    // A tag at `at` beside the elements, named `name`, with `values` values.
    void notAnElement(std::size_t at, std::string_view name, std::size_t values);
    // A closed comment, CDATA section or instruction at `at` holds `patches` "<Patch" tags.
    void hiddenPatches(std::size_t at, Construct construct, std::size_t patches);
    // A tag ends: what was found inside it is told, after the tag's own case.
    void tagEnded()
    {
        if (m_heldCount > 0)
            releaseHeld();
    }

    // A "<Patch" inside a value at `p`: counted for its line.
    void quotedElement(const char* p);
    // A value opened by the quote at `at` runs to its line's end at `end`;
    // told after the tag it stands in, whose own case comes first.
    void valueLeftOpen(std::size_t at, const char* end);

    // The patch element at `start` ends, with `values` values and its first
    // quote left open at `openQuoteAt` (kNone when none was).
    // By columns, `missing` holds the columns it has no value for; null otherwise.
    void elementEnded(std::size_t start, std::size_t values, std::size_t openQuoteAt, bool cutOff,
                      bool tagOpen, bool unquoted, const std::vector<std::size_t>* missing)
    {
        if ((values != 5 && m_columns == nullptr) || openQuoteAt != kNone || cutOff || tagOpen ||
            unquoted)
            oddElement(start, values, openQuoteAt, cutOff, tagOpen, unquoted);
        if (missing != nullptr && !missing->empty())
            emptyCells(start, values, *missing);
        tagEnded();
    }

    // Every offset told (in `text`), to its line, counted from `from`, where the pass started.
    ReduceReport finish(std::string_view text, std::size_t from);

private:
    void record(const ReduceCase& c);
    void emptyCells(std::size_t start, std::size_t values, const std::vector<std::size_t>& missing);
    void oddElement(std::size_t start, std::size_t values, std::size_t openQuoteAt, bool cutOff,
                    bool tagOpen, bool unquoted);
    void releaseHeld();
    void hold(const ReduceCase& c);
    void wait(const ReduceCase& c);
    void endPrelude(bool elementFollows);

    ReduceReport m_report;
    const char* m_lastSkipped = nullptr; // the last "=" or quote of text after the first element
    std::size_t m_quotedCount = 0;       // "<Patch" inside values since the last line break
    const char* m_quotedLast = nullptr;
    std::vector<ReduceCase> m_held; // cases found inside the tag, by offset
    std::size_t m_heldCount = 0;
    // The last of each kind kept: UnknownReference, ForbiddenCharacter, BareAmpersand, NoValue.
    std::array<const char*, 4> m_lastKept{};
    bool m_prelude; // ahead of the first element
    const std::vector<Column>* m_columns;
    std::vector<ReduceCase> m_waiting; // recorded there, the first kListedCases
    std::size_t m_waitingCount = 0;    // all of them
    std::size_t m_waitingBeside = 0;   // NotAnElement among those not kept
};

// Defined here, where the pass sees them: a call it cannot see into makes it
// keep its own state in memory around every call in its loops.

inline void Findings::record(const ReduceCase& c)
{
    if (m_prelude) {
        wait(c);
        return;
    }
    if (c.kind == ReduceCase::Kind::NotAnElement)
        ++m_report.notElements;
    if (++m_report.caseCount <= ReduceReport::kListedCases)
        m_report.cases.push_back(c);
}

inline void Findings::skippedText(const char* p, std::size_t at)
{
    if (m_lastSkipped == nullptr || lineBreakIn(m_lastSkipped, p)) {
        ReduceCase skipped;
        skipped.kind = ReduceCase::Kind::SkippedText;
        skipped.line = at;
        ++m_report.skippedLines;
        record(skipped);
    }
    m_lastSkipped = p;
}

inline void Findings::otherCase(std::size_t at, std::string_view name)
{
    ReduceCase c;
    c.kind = ReduceCase::Kind::OtherCase;
    c.line = at;
    c.name.assign(name);
    ++m_report.otherCase;
    record(c);
}

inline void Findings::unclosed(std::size_t at, Construct construct)
{
    ReduceCase c;
    c.kind = ReduceCase::Kind::Unclosed;
    c.construct = construct;
    c.line = at;
    m_report.unclosed = c;
    record(c);
}

inline void Findings::quotedElement(const char* p)
{
    if (m_quotedCount > 0 && lineBreakIn(m_quotedLast, p))
        m_quotedCount = 0;
    ++m_quotedCount;
    m_quotedLast = p;
}

inline void Findings::valueLeftOpen(std::size_t at, const char* end)
{
    if (m_quotedCount > 0 && !lineBreakIn(m_quotedLast, end)) {
        ReduceCase c;
        c.kind = ReduceCase::Kind::QuotedPatches;
        c.line = at;
        c.values = m_quotedCount;
        ++m_report.quotedLines;
        m_report.quotedPatches += m_quotedCount;
        hold(c);
    }
    m_quotedCount = 0;
}

inline void Findings::oddElement(std::size_t start, std::size_t values, std::size_t openQuoteAt,
                                 bool cutOff, bool tagOpen, bool unquoted)
{
    const bool openQuote = openQuoteAt != kNone;
    ReduceCase c;
    c.values = values;
    c.kind = m_columns != nullptr ? ReduceCase::Kind::ByColumns
             : values < 4         ? ReduceCase::Kind::LeftOut
             : values == 4        ? ReduceCase::Kind::FourValues
             : values > 5         ? ReduceCase::Kind::ExtraValues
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
    c.line = start;
    c.openQuoteLine = openQuote ? openQuoteAt : kNone;
    if (cutOff)
        m_report.cutOff = c;
    record(c);
}

inline void Findings::releaseHeld()
{
    for (const ReduceCase& held : m_held)
        record(held);
    m_report.caseCount += m_heldCount - m_held.size();
    m_held.clear();
    m_heldCount = 0;
}

} // namespace patchsheet::reduction
