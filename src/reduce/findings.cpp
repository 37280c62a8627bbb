#include "reduce/findings.h"

#include "common/lines.h"
#include "reduce/scan.h"

#include <algorithm>

namespace patchsheet {
namespace reduction {

void Findings::record(const ReduceCase& c)
{
    if (++m_report.caseCount <= ReduceReport::kListedCases)
        m_report.cases.push_back(c);
}

void Findings::skippedText(const char* p, std::size_t at)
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

void Findings::otherCase(std::size_t at, std::string_view name)
{
    ReduceCase c;
    c.kind = ReduceCase::Kind::OtherCase;
    c.line = at;
    c.name.assign(name);
    ++m_report.otherCase;
    record(c);
}

void Findings::unclosed(std::size_t at, Construct construct)
{
    ReduceCase c;
    c.kind = ReduceCase::Kind::Unclosed;
    c.construct = construct;
    c.line = at;
    m_report.unclosed = c;
    record(c);
}

void Findings::quotedElement(const char* p)
{
    if (m_quotedCount > 0 && lineBreakIn(m_quotedLast, p))
        m_quotedCount = 0;
    ++m_quotedCount;
    m_quotedLast = p;
}

void Findings::valueLeftOpen(std::size_t at, const char* end, bool inElement)
{
    if (m_quotedCount > 0 && !lineBreakIn(m_quotedLast, end)) {
        ReduceCase c;
        c.kind = ReduceCase::Kind::QuotedPatches;
        c.line = at;
        c.values = m_quotedCount;
        ++m_report.quotedLines;
        m_report.quotedPatches += m_quotedCount;
        if (inElement) {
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

void Findings::oddElement(std::size_t start, std::size_t values, std::size_t openQuoteAt,
                          bool cutOff, bool tagOpen, bool unquoted)
{
    const bool openQuote = openQuoteAt != kNone;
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
    c.line = start;
    c.openQuoteLine = openQuote ? openQuoteAt : kNone;
    if (cutOff)
        m_report.cutOff = c;
    record(c);
}

void Findings::releaseHeld()
{
    for (const ReduceCase& held : m_held)
        record(held);
    m_report.caseCount += m_heldCount - m_held.size();
    m_held.clear();
    m_heldCount = 0;
}

ReduceReport Findings::finish(std::string_view text, std::size_t from)
{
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
        at -= from;
    const std::vector<std::size_t> lines = linesOf(text.substr(from), offsets);
    for (std::size_t& at : offsets)
        at += from;
    const auto lineOf = [&](std::size_t at) {
        return lines[static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), at) -
                                              offsets.begin())];
    };
    for (ReduceCase* c : located) {
        c->line = lineOf(c->line);
        c->openQuoteLine =
            c->openQuoteLine != kNone && c->isElement() ? lineOf(c->openQuoteLine) : 0;
    }
    return std::move(m_report);
}

} // namespace reduction

std::vector<std::size_t> linesOf(std::string_view text, const std::vector<std::size_t>& offsets)
{
    std::vector<std::size_t> lines;
    lines.reserve(offsets.size());
    std::size_t line = 1;
    std::size_t at = 0;
    for (const std::size_t offset : offsets) {
        const std::size_t to = std::min(offset, text.size());
        if (to > at) {
            line += reduction::lineBreaks(text, at, to);
            at = to;
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace patchsheet
