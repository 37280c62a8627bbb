#pragma once

#include "reduce/reducer.h"

#include <initializer_list>
#include <span>
#include <string>

// Every message the report can say, with its cause and remedy, and the filling
// of its variable parts.
namespace patchsheet {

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

// The message `id` with its braces filled, in order, by `parts`.
std::string say(ReportText id, std::initializer_list<std::string> parts = {});

// "comment", "CDATA section": a construct as the messages name it.
const char* constructName(Construct c);

} // namespace patchsheet
