#pragma once

#include "reduce/reducer.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// The words for what a reduction found, shared by the window's "Parse" box and
// the converter's lines, so that both tell the same story.
namespace patchsheet {

struct ParseReport {
    std::string text;    // a summary, a sentence per kind of finding
    std::string details; // every case by its line, one a line, the first thousand
};

// Every message the report can hold, one a row of reportMessages().
enum class ReportText {
    EndsLeftOut,
    EndsInside,
    Unclosed,
    NoPatchElement,
    EntriesAdded,
    NotFiveValues,
    FewerThanFour,
    OnlyFour,
    PastFifth,
    OpenQuotes,
    Unquoted,
    TagsOpen,
    QuotedPatches,
    SkippedText,
    OtherCase,
    UnknownReferences,
    ForbiddenReferences,
    BareAmpersands,
    NoValues,
    NotElements,
    HiddenPatches,
    EmptyCells,
    CountDiffers,
    CountNotNumber,
    Windows1252Lines,
    ReplacedLines,
    NoPatchElementLine,
    CountDiffersLine,
    CountNotNumberLine,
    SkippedLine,
    OtherCaseLine,
    QuotedPatchLine,
    UnclosedLine,
    UnknownReferenceLine,
    ForbiddenReferenceLine,
    BareAmpersandLine,
    NoValueLine,
    NotAnElementLine,
    HiddenPatchesLine,
    EmptyNameLine,
    EmptyPositionLine,
    LeftOutLine,
    OnlyFourLine,
    PastFifthLine,
    FiveValuesLine,
    ByColumnsLine,
    QuoteOpenHere,
    QuoteOpenOn,
    UnquotedHere,
    TagOpenHere,
    CutOffHere,
    Windows1252Line,
    ReplacedLine,
    FurtherCases,
    Count,
};

struct ReportMessage {
    ReportText id;
    const char* text;   // its variable parts in braces: "{N entries were} added."
    const char* cause;  // what makes the report say it
    const char* remedy; // what the user can do about it
};

// The rows, summary sentences first, then the lines by case: the README's
// "What Parse reports" and both man pages have one for each.
std::span<const ReportMessage> reportMessages();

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
