#pragma once

#include "common/progress.h"
#include "reduce/entrylist.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace patchsheet {

// One patch element that was not read as a regular one.
struct ReduceCase {
    enum class Kind {
        LeftOut,     // fewer than four values: no entry
        FourValues,  // paired from only four values: the fourth stands in for the bulletin
        ExtraValues, // six or more values: those past the fifth were ignored
        FiveValues,  // five values, but marked below
    };

    std::size_t line = 0; // where the element starts, 1-based
    Kind kind = Kind::FiveValues;
    std::size_t values = 0;
    std::size_t openQuoteLine = 0; // the line where a quote was left open; 0 when none was
    bool cutOff = false;           // the last element only: the text ends before its "/>"

    bool operator==(const ReduceCase&) const = default;
};

// What one reduction did, for the window to word.
struct ReduceReport {
    // Cases past this many are counted, not kept.
    static constexpr std::size_t kListedCases = 1000;

    std::size_t added = 0;                  // entries appended by this call
    std::size_t elements = 0;               // patch elements found
    std::optional<std::size_t> headerCount; // the header's count="N", when it has one
    // The text holds no "<Patch" (and is not empty); it was walked in steps of five.
    bool noPatchElement = false;

    std::vector<ReduceCase> cases; // the first kListedCases, in the order of the text
    std::size_t caseCount = 0;     // all of them
    std::size_t leftOut = 0;
    std::size_t fourValues = 0;
    std::size_t extraValues = 0;
    std::size_t openQuotes = 0;
    // The last element, when the text ends inside it; kept even past the listed cases.
    std::optional<ReduceCase> cutOff;

    // Nothing to tell: every element had its five values, and the count matches.
    // A listing whose header counts 0 elements and that holds none is empty, not odd.
    bool regular() const
    {
        const bool emptyListing = headerCount == std::size_t{0} && added == 0;
        return caseCount == 0 && (!noPatchElement || emptyListing) &&
               (!headerCount || *headerCount == elements);
    }
};

// Reduces a patch-state listing to at most one entry per patch element (its
// first attribute value paired with its fourth) and appends them to `entries`.
//
// The text is cut before every "<Patch" outside a quoted value; each element is
// stripped of fixed markup fragments, cut at "=" and gives its pieces 1 and 4.
// Markup is only ever recognised outside double-quoted values, so a value
// passes through whole, whatever it holds; a value ends at the end of its line
// at the latest. Text ahead of the first element is not an element; a text
// with no element at all is walked in steps of five, as one run of values.
// `progress` hears how far into the text the pass is, every few thousand elements.
ReduceReport reducePatchStates(std::string_view text, EntryList& entries,
                               Progress& progress = noProgress());

// The line (1-based) of every offset in `offsets`, which must be ascending.
// Line breaks are LF, CR LF and a lone CR.
std::vector<std::size_t> linesOf(std::string_view text, const std::vector<std::size_t>& offsets);

} // namespace patchsheet
