#pragma once

#include "reduce/reducer.h"
#include "reduce/reportmessages.h"

#include <cstddef>
#include <string>
#include <vector>

// The words for what a reduction found, shared by the window's "Parse" box and
// the converter's lines, so that both tell the same story.
namespace patchsheet {

struct ParseReport {
    std::string text;    // a summary, a sentence per kind of finding
    std::string details; // every case by its line, one a line, the first thousand
};

// True when the reduction, or the decoding before it (lines whose bytes were
// read as Windows-1252 in a UTF-8 listing, or as U+FFFD in a UTF-16 or UTF-32
// one), found something the user should know.
bool worthReporting(const ReduceReport& report, std::size_t windows1252LineCount,
                    std::size_t replacedLineCount = 0);

ParseReport describeReduction(const ReduceReport& report,
                              const std::vector<std::size_t>& windows1252Lines,
                              std::size_t windows1252LineCount,
                              const std::vector<std::size_t>& replacedLines = {},
                              std::size_t replacedLineCount = 0);

// "the comment opened on line 3 is never closed, so nothing after it was read"
std::string describeUnclosed(const ReduceCase& unclosed);

} // namespace patchsheet
