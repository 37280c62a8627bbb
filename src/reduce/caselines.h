#pragma once

#include "reduce/reducer.h"

#include <cstddef>
#include <string>
#include <vector>

// The report's details: a line for each case ("Line 7: …"), in the order of the listing.
namespace patchsheet {

// Appends to `byLine` the cases and the lines the decoding read otherwise
// (as Windows-1252, or as U+FFFD), merged in the order of the listing, the
// first thousand, then how many more there are.
void appendCaseLines(std::vector<std::string>& byLine, const ReduceReport& r,
                     const std::vector<std::size_t>& windows1252Lines,
                     std::size_t windows1252LineCount,
                     const std::vector<std::size_t>& replacedLines, std::size_t replacedLineCount);

} // namespace patchsheet
