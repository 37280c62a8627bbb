/*
 * Collects the cases the pass comes across, by offset, and turns the offsets into line numbers at
 * the end. Cases ahead of the first element wait for it, and some found inside a tag are held
 * until it ends; both lists are capped while the counts go on. From there they go through record,
 * which counts them and lists the first ones. finish() has to be the last call, as it moves the
 * report out.
 */
#include "reduce/findings.h"

#include "common/lines.h"
#include "reduce/scan.h"

#include <algorithm>

namespace patchsheet {
namespace reduction {

void Findings::wait(const ReduceCase& c)
{
    if (++m_waitingCount <= ReduceReport::kListedCases)
        m_waiting.push_back(c);
    else
        m_waitingBeside += c.kind == ReduceCase::Kind::NotAnElement;
}

void Findings::endPrelude(bool elementFollows)
{
    // Cleared first: otherwise record would send each case back to wait, which adds to the vector
    // being walked.
    m_prelude = false;
    for (const ReduceCase& c : m_waiting) {
        if (elementFollows || c.kind != ReduceCase::Kind::NotAnElement)
            record(c);
    }
    // The listed ones were counted by record, so only the rest is added. If 200 are unlisted and
    // 50 of them are NotAnElement, caseCount grows by 200 when an element follows and by 150 when
    // none does.
    const std::size_t unlisted = m_waitingCount - m_waiting.size();
    m_report.caseCount += unlisted - (elementFollows ? 0 : m_waitingBeside);
    m_report.notElements += elementFollows ? m_waitingBeside : 0;
    m_waiting = {};
    m_waitingCount = 0;
    m_waitingBeside = 0;
}

void Findings::hold(const ReduceCase& c)
{
    // Counts the cases dropped below too, so that releaseHeld can add them to caseCount.
    ++m_heldCount;
    if (m_held.size() == ReduceReport::kListedCases)
        return;
    // Found in the order of the text, but for a quote left open, told once its value has passed.
    auto at = m_held.end();
    // `line` still holds an offset here. Cases at the same offset keep the order they were found
    // in.
    while (at != m_held.begin() && (at - 1)->line > c.line)
        --at;
    m_held.insert(at, c);
}

void Findings::kept(ReduceCase::Kind kind, const char* p, std::size_t at, std::string_view written)
{
    // The four kinds must follow one another in the enum, in the order of m_lastKept and of
    // `lines` below: BareAmpersand is slot 2.
    const auto slot = static_cast<std::size_t>(kind) -
                      static_cast<std::size_t>(ReduceCase::Kind::UnknownReference);
    const char*& last = m_lastKept[slot];
    const bool newLine = last == nullptr || lineBreakIn(last, p);
    // Moved on even when nothing is told, so the next search for a line break covers only the gap
    // since this one.
    last = p;
    if (!newLine)
        return;
    ReduceCase c;
    c.kind = kind;
    c.line = at;
    c.name = quotedExcerpt(written);
    std::size_t* const lines[] = {&m_report.unknownReferenceLines,
                                  &m_report.forbiddenReferenceLines, &m_report.bareAmpersandLines,
                                  &m_report.noValueLines};
    ++*lines[slot];
    hold(c);
}

void Findings::emptyCells(std::size_t start, std::size_t values,
                          const std::vector<std::size_t>& missing)
{
    // `missing` holds indexes into *m_columns, which is therefore not null here.
    for (const std::size_t k : missing) {
        ReduceCase c;
        c.kind = ReduceCase::Kind::EmptyCell;
        c.line = start;
        c.values = values;
        c.column = (*m_columns)[k].position;
        c.name = quotedExcerpt((*m_columns)[k].name);
        ++m_report.emptyCells;
        record(c);
    }
}

// notElements is not raised here: record or endPrelude does it, once an element is known to
// follow.
void Findings::notAnElement(std::size_t at, std::string_view name, std::size_t values)
{
    ReduceCase c;
    c.kind = ReduceCase::Kind::NotAnElement;
    c.line = at;
    c.values = values;
    c.name = quotedExcerpt(name);
    record(c);
}

void Findings::hiddenPatches(std::size_t at, Construct construct, std::size_t patches)
{
    ReduceCase c;
    c.kind = ReduceCase::Kind::HiddenPatches;
    c.line = at;
    c.construct = construct;
    c.values = patches;
    ++m_report.hidingConstructs;
    m_report.hiddenPatches += patches;
    record(c);
}

ReduceReport Findings::finish(std::string_view text, std::size_t from)
{
    // Before the pointers below are taken, since adding cases could move them.
    if (m_prelude)
        endPrelude(false);
    std::vector<ReduceCase*> located;
    for (ReduceCase& c : m_report.cases)
        located.push_back(&c);
    // cutOff and unclosed are copies of recorded cases, so their offsets need converting as well.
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
    // linesOf sees the text from `from` on; the offsets are restored afterwards so that lineOf can
    // look up the originals.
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
