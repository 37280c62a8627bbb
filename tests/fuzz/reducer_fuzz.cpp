// The reducer on arbitrary text: its entries and cases are those of the plain
// reference reduction (the first thousand cases listed, all counted), entries
// already in the list stay, and a second reduction appends the same entries again.
// Reduced in ranges cut at its line starts, it gives exactly the one pass's
// report and entries, and so does its reading by columns.

#include "reduce/reducer.h"
#include "referencereducer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void fail(const char* what, std::size_t at)
{
    std::fprintf(stderr, "reducer property broken: %s (entry %zu)\n", what, at);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using patchsheet::EntryList;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const patchsheet::testing::ReferenceResult expected =
        patchsheet::testing::referenceReduce(text);

    EntryList entries;
    entries.append("before", "kept");
    const patchsheet::ReduceReport first = patchsheet::reducePatchStates(text, entries);
    const patchsheet::ReduceReport second = patchsheet::reducePatchStates(text, entries);
    const std::size_t n = expected.entries.size();

    if (first.added != n || second.added != n)
        fail("number of entries differs from the reference", n);
    for (const patchsheet::ReduceReport* r : {&first, &second}) {
        if (r->elements != expected.elements)
            fail("number of elements differs from the reference", r->elements);
        if (r->headerCount != expected.headerCount)
            fail("header count differs from the reference", 0);
        if (r->noPatchElement != expected.noPatchElement)
            fail("no-element finding differs from the reference", 0);
        if (r->headerStart != expected.headerStart || r->notAListing != expected.notAListing)
            fail("header or not-a-listing finding differs from the reference", 0);
        if (r->caseCount != expected.cases.size())
            fail("number of cases differs from the reference", r->caseCount);
        if (r->cases.size() != std::min(expected.cases.size(), r->kListedCases))
            fail("number of listed cases is not the first thousand", r->cases.size());
        const auto cutOff = std::find_if(expected.cases.begin(), expected.cases.end(),
                                         [](const auto& c) { return c.cutOff; });
        const bool hasCutOff = cutOff != expected.cases.end();
        if (r->cutOff.has_value() != hasCutOff || (hasCutOff && !(*r->cutOff == *cutOff)))
            fail("the cut-off last element differs from the reference", 0);
        const auto unclosed =
            std::find_if(expected.cases.begin(), expected.cases.end(), [](const auto& c) {
                return c.kind == patchsheet::ReduceCase::Kind::Unclosed;
            });
        const bool hasUnclosed = unclosed != expected.cases.end();
        if (r->unclosed.has_value() != hasUnclosed || (hasUnclosed && !(*r->unclosed == *unclosed)))
            fail("the construct left open differs from the reference", 0);
        for (std::size_t i = 0; i < r->cases.size(); ++i) {
            if (!(r->cases[i] == expected.cases[i]))
                fail("case differs from the reference", i);
        }
    }
    if (entries.size() != 1 + 2 * n)
        fail("list size is not the old entry plus twice the new ones", entries.size());
    if (entries[0].left != "before" || entries[0].right != "kept")
        fail("an entry already in the list changed", 0);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& [left, right] = expected.entries[i];
        for (const std::size_t at : {1 + i, 1 + n + i}) {
            if (entries[at].left != left || entries[at].right != right)
                fail("entry differs from the reference walk", at);
            if (entries[at].text() != left + "%" + right)
                fail("entry text is not left, \"%\", right", at);
        }
    }

    // Cut into ranges at its line starts, one range after the other on this
    // thread: the same report and entries as the one pass, wherever a range
    // starts. Ranges of a line each, or of a few lines, as the last byte says.
    const std::size_t rangeSize = size == 0 ? 1 : 1 + data[size - 1] % 32;
    EntryList inRangesEntries;
    const patchsheet::ReduceReport inRanges =
        patchsheet::reduceInRanges(text, inRangesEntries, rangeSize, 1);
    if (!(inRanges == first))
        fail("the report in ranges differs from the one pass's", rangeSize);
    if (inRangesEntries.size() != n)
        fail("the entries in ranges are not as many as the one pass's", rangeSize);
    for (std::size_t i = 0; i < n; ++i) {
        if (inRangesEntries[i].left != entries[1 + i].left ||
            inRangesEntries[i].right != entries[1 + i].right)
            fail("an entry in ranges differs from the one pass's", i);
    }

    // Read by columns, by position and by name: a row of cells per element,
    // pieces 1 and 4 where the pairs have them, the same in ranges.
    static const std::vector<patchsheet::Column> kColumns = {
        {1, {}}, {4, {}}, {0, "name"}, {0, "state"}, {7, {}}};
    patchsheet::Reading reading;
    reading.columns = &kColumns;
    EntryList cells;
    const patchsheet::ReduceReport byColumns =
        patchsheet::reduceInOnePass(text, cells, patchsheet::noProgress(), reading);
    if (cells.size() != byColumns.added * kColumns.size())
        fail("the cells by columns are not a row's worth an element", cells.size());
    if (!first.noPatchElement && byColumns.added != first.elements)
        fail("by columns, not every element gave a row", byColumns.added);
    if (byColumns.elements != first.elements)
        fail("by columns, the elements differ from the pairs'", byColumns.elements);
    EntryList cellsInRanges;
    if (!(patchsheet::reduceInRanges(text, cellsInRanges, rangeSize, 1, patchsheet::noProgress(),
                                     patchsheet::TextAfter::Kept, reading) == byColumns))
        fail("the report by columns in ranges differs from the one pass's", rangeSize);
    if (cellsInRanges.size() != cells.size())
        fail("the cells by columns in ranges are not as many as the one pass's", rangeSize);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cellsInRanges[i].left != cells[i].left)
            fail("a cell by columns in ranges differs from the one pass's", i);
    }
    return 0;
}
