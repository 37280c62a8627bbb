#include "reduce/ranges.h"

#include "common/pages.h"
#include "common/parallel.h"
#include "reduce/pass.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

namespace patchsheet {
namespace reduction {

// Right after a line break (LF), where a line starts that begins with a tag
// when one does near by, so that a listing whose tags run over lines still
// starts its ranges outside them.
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

namespace {

// What one range gave. Each on cache lines of its own: the threads write
// their lists' ends at every entry, and a line two lists shared made every
// entry wait for the other thread (bench/RESULTS.md).
struct alignas(64) Part {
    EntryList entries;
    RangeResult result;
};

// The chain: each range the one before it ended in, from the text's start on.
// Only their results are used; a range that a pass of the chain went through is not.
std::vector<std::size_t> chainOf(const std::vector<Part>& parts)
{
    std::vector<std::size_t> chain;
    for (std::size_t k = 0; k < parts.size(); k = parts[k].result.lastRange + 1)
        chain.push_back(k);
    return chain;
}

// The join: adds a range's report to the whole one, its lines after `lineBase` lines.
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
    out.unknownReferenceLines += part.unknownReferenceLines;
    out.forbiddenReferenceLines += part.forbiddenReferenceLines;
    out.bareAmpersandLines += part.bareAmpersandLines;
    out.noValueLines += part.noValueLines;
    out.notElements += part.notElements;
    out.hidingConstructs += part.hidingConstructs;
    out.hiddenPatches += part.hiddenPatches;
    out.emptyCells += part.emptyCells;
    // The first element that has each column's attribute: in the earliest range that has one.
    if (out.columnNames.size() < part.columnNames.size())
        out.columnNames.resize(part.columnNames.size());
    for (std::size_t k = 0; k < part.columnNames.size(); ++k)
        if (out.columnNames[k].empty())
            out.columnNames[k] = std::move(part.columnNames[k]);
}

// Gives the text's pages back behind the ranges, for a caller done with the
// text: up to the start of range p once ranges 0 to p have all ended. A
// range's pass reads from its own start on, and the passes of the ranges
// before it that went on into it have ended too; the one range's lag leaves
// room to spare.
class TextGiver {
public:
    TextGiver(std::string_view text, const std::vector<std::size_t>& bounds, bool on)
        : m_text(text), m_bounds(bounds), m_ended(on ? bounds.size() - 1 : 0), m_pages(text.data())
    {}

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
        m_pages.passedTo(m_text.data() + m_bounds[prefix - 1]);
    }

    void giveBackAll()
    {
        if (m_ended.empty())
            return;
        const std::lock_guard lock(m_mutex);
        m_pages.passedTo(m_text.data() + m_text.size());
    }

private:
    std::string_view m_text;
    const std::vector<std::size_t>& m_bounds;
    std::vector<char> m_ended; // per range; empty when nothing is given back
    std::mutex m_mutex;
    std::size_t m_prefix = 0; // ranges 0 to m_prefix - 1 have all ended
    PagesBehind m_pages;
};

// The ranges reduced on `threads` threads, or one after another in `order`
// on this thread when it is given, and joined.
ReduceReport reduceRanges(std::string_view text, EntryList& entries,
                          const std::vector<std::size_t>& bounds, unsigned threads,
                          Progress& progress, TextAfter after,
                          const std::vector<std::size_t>* order, const Reading& reading)
{
    const std::size_t ranges = bounds.size() - 1;
    // An empty list takes the first range's entries as they are, so that
    // range is given room for the whole text's, like the one pass (room that
    // is not used costs no memory).
    const bool adopt = entries.empty();
    std::vector<Part> parts(ranges);
    parts[0].entries = EntryList(entries.narrowLimit());
    if (reading.columns) {
        entries.setRowCells(reading.columns->size());
        for (Part& part : parts)
            part.entries.setRowCells(reading.columns->size());
    }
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
    const bool inTurn = threads < 2 && order == nullptr;
    std::size_t chainNext = 0;
    TextGiver giver(text, bounds, after == TextAfter::GivenBack);
    const auto reduceOne = [&](std::size_t k, bool here) {
        if (inTurn && k < chainNext) {
            giver.ended(k);
            return;
        }
        parts[k].result = reduceRange(text, parts[k].entries, bounds, RangeStart::of(bounds, k),
                                      done, here ? &progress : nullptr, reading);
        if (inTurn)
            chainNext = parts[k].result.lastRange + 1;
        giver.ended(k);
    };
    if (order != nullptr) {
        for (const std::size_t k : *order)
            reduceOne(k, true);
    } else {
        // Once its own ranges are done, this thread tells what the others
        // passed, as often as the one pass would tell it (about every 4096
        // elements): a look every millisecond.
        const std::size_t total = text.size();
        std::size_t told = 0;
        forEachIndex(ranges, threads, reduceOne, [&] {
            const std::size_t now = std::min(done.load(), total);
            if (now > told) {
                told = now;
                progress.advance(now, total, Progress::Unit::Bytes);
            }
        });
        // However fast the other threads were, the whole text is told once.
        if (std::min<std::size_t>(threads, ranges) > 1 && total > 0)
            progress.advance(total, total, Progress::Unit::Bytes);
    }
    // Nothing reads the text from here on: the join takes its room while the text's goes.
    giver.giveBackAll();

    ReduceReport out;
    out.headerCount = parts[0].result.report.headerCount;
    out.noPatchElement = parts[0].result.report.noPatchElement;
    std::size_t lineBase = 0;
    std::vector<EntryList*> sources;
    for (const std::size_t k : chainOf(parts)) {
        join(out, parts[k].result.report, lineBase);
        lineBase += parts[k].result.lineBreaks;
        if (k == 0 && adopt)
            entries = std::move(parts[0].entries);
        else
            sources.push_back(&parts[k].entries);
    }
    out.notAListing = out.elements == 0 && !out.headerStart && out.added == 0;

    const std::vector<EntryList::Place> places = entries.makeRoomFor(sources);
    // A quarter of a megabyte held twice in all while the threads copy, but
    // no less than 64 KiB a thread: each piece given back interrupts the
    // other threads, which smaller pieces made cost more than the copy
    // (bench/RESULTS.md, the join).
    const std::size_t piece = std::max<std::size_t>(
        (std::size_t{256} << 10) / std::max(threads, 1u), std::size_t{64} << 10);
    forEachIndex(sources.size(), threads,
                 [&](std::size_t i) { entries.fillFrom(*sources[i], places[i], piece); });
    return out;
}

} // namespace

ReduceReport reduceInRangesInOrder(std::string_view text, EntryList& entries, std::size_t rangeSize,
                                   const std::vector<std::size_t>& order, TextAfter after)
{
    const std::vector<std::size_t> bounds = cutRanges(text, std::max<std::size_t>(rangeSize, 1));
    if (bounds.size() < 3)
        return reduceInOnePass(text, entries);
    return reduceRanges(text, entries, bounds, 1, noProgress(), after, &order, Blanks::Kept);
}

} // namespace reduction

ReduceReport reduceInRanges(std::string_view text, EntryList& entries, std::size_t rangeSize,
                            unsigned threads, Progress& progress, TextAfter after,
                            const Reading& reading)
{
    const std::vector<std::size_t> bounds =
        reduction::cutRanges(text, std::max<std::size_t>(rangeSize, 1));
    if (bounds.size() < 3)
        return reduceInOnePass(text, entries, progress, reading);
    return reduction::reduceRanges(text, entries, bounds, threads, progress, after, nullptr,
                                   reading);
}

} // namespace patchsheet
