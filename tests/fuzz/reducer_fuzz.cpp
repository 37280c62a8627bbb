// The reducer on arbitrary text: its entries and cases are those of the plain
// reference reduction (the first thousand cases listed, all counted), entries
// already in the list stay, and a second reduction appends the same entries again.
// Reduced in ranges cut at its line starts, it gives exactly the one pass's
// report and entries.

#include "reduce/reducer.h"
#include "referencereducer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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
    return 0;
}
