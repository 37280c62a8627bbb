#pragma once

#include "common/progress.h"
#include "entries/entrylist.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace patchsheet {

// The constructs outside tags that are not read.
enum class Construct {
    Comment,     // <!-- … -->
    Cdata,       // <![CDATA[ … ]]>
    Instruction, // <? … ?>, the XML declaration included
    Doctype,     // <!DOCTYPE … [ … ]>
};

// One thing the reduction did not read as a regular patch element: an
// element that was not (the first four kinds), or something it skipped.
struct ReduceCase {
    enum class Kind {
        LeftOut,       // fewer than four values: no entry
        FourValues,    // paired from only four values: the fourth stands in for the bulletin
        ExtraValues,   // six or more values: those past the fifth were ignored
        ByColumns,     // read by columns, whatever its values, but marked below
        FiveValues,    // five values, but marked below
        SkippedText,   // a line of text outside every tag, after the first element, with "=" or a
                       // quote
        OtherCase,     // a start tag named "Patch" in another letter case
        QuotedPatches, // a line whose last value is left open holds "<Patch" inside values
        Unclosed,      // a construct that runs to the end of the text
        // In a patch element's value, kept as written: the first on its line is in `name`.
        UnknownReference,   // "&foo;": not one of XML's own references
        ForbiddenCharacter, // "&#0;": a character XML does not allow
        BareAmpersand,      // a "&" that starts no reference
        NoValue,            // a word or "/" in a patch element's start tag without a value: skipped
        NotAnElement,       // a tag beside the elements with four or more values (`values`)
        HiddenPatches,      // a comment, CDATA section or instruction holds `values` "<Patch" tags
        // Read by columns: an element (`values` values) lacks the attribute `name`, or the
        // position `column` when no name was asked; its cell is empty.
        EmptyCell,
    };

    ReduceCase() = default;
    ReduceCase(std::size_t line, Kind kind, std::size_t values = 0, std::size_t openQuoteLine = 0,
               bool cutOff = false)
        : line(line), kind(kind), values(values), openQuoteLine(openQuoteLine), cutOff(cutOff)
    {}

    std::size_t line = 0; // where the element or finding starts, 1-based
    Kind kind = Kind::FiveValues;
    std::size_t values = 0;        // elements: how many; QuotedPatches: the "<Patch" counted
    std::size_t column = 0;        // EmptyCell: the position asked for; 0 for a name
    std::size_t openQuoteLine = 0; // the line where a quote was left open; 0 when none was
    bool cutOff = false;           // the last element only: the text ends inside its start tag
    bool tagOpen = false;          // the start tag is not closed with ">" before the next tag
    bool unquoted = false;         // a "=" is followed by something other than a quote
    Construct construct = Construct::Comment; // Unclosed, HiddenPatches: which
    // OtherCase, NotAnElement: the tag's name as written; references and NoValue: what was kept
    // or skipped, cut by quotedExcerpt().
    std::string name;

    bool isElement() const { return kind <= Kind::FiveValues; }
    bool operator==(const ReduceCase&) const = default;
};

// What one reduction did, for the window to word.
struct ReduceReport {
    // Cases past this many are counted, not kept.
    static constexpr std::size_t kListedCases = 1000;

    std::size_t added = 0;    // entries appended by this call
    std::size_t elements = 0; // patch elements found
    // The header's count, as written, when it has one.
    std::optional<std::string> headerCount;
    bool headerStart = false; // a "<PTMPatchStates" start tag was found
    // The text holds no patch element (and is not empty); it was walked in steps of five.
    bool noPatchElement = false;
    // No patch element, no header and no entry: not a patch-state listing at all.
    bool notAListing = false;

    std::vector<ReduceCase> cases; // the first kListedCases, in the order of the text
    std::size_t caseCount = 0;     // all of them
    std::size_t leftOut = 0;
    std::size_t fourValues = 0;
    std::size_t extraValues = 0;
    std::size_t openQuotes = 0;    // elements with a quote left open
    std::size_t tagsOpen = 0;      // elements whose start tag is not closed before the next tag
    std::size_t unquoted = 0;      // elements with a "=" not followed by a quote
    std::size_t skippedLines = 0;  // SkippedText cases
    std::size_t otherCase = 0;     // OtherCase cases
    std::size_t quotedLines = 0;   // QuotedPatches cases
    std::size_t quotedPatches = 0; // the "<Patch" they hold
    std::size_t unknownReferenceLines = 0;   // UnknownReference cases
    std::size_t forbiddenReferenceLines = 0; // ForbiddenCharacter cases
    std::size_t bareAmpersandLines = 0;      // BareAmpersand cases
    std::size_t noValueLines = 0;            // NoValue cases
    std::size_t notElements = 0;             // NotAnElement cases
    std::size_t hidingConstructs = 0;        // HiddenPatches cases
    std::size_t hiddenPatches = 0;           // the "<Patch" tags they hold
    std::size_t emptyCells = 0;              // EmptyCell cases
    // When asked for: the name of each column's attribute in the first patch
    // element that has it; empty where none has it.
    std::vector<std::string> columnNames;
    // The last element, when the text ends inside its start tag; kept even past the listed cases.
    std::optional<ReduceCase> cutOff;
    // The construct left open, which hides the rest of the text; kept even past the listed cases.
    std::optional<ReduceCase> unclosed;

    // The count is a whole number of decimal digits.
    bool countIsNumber() const
    {
        return headerCount && !headerCount->empty() &&
               headerCount->find_first_not_of("0123456789") == std::string::npos;
    }
    // The count is the number `n`, however many zeros lead it.
    bool countIs(std::size_t n) const
    {
        if (!countIsNumber())
            return false;
        const std::size_t digits = headerCount->find_first_not_of('0');
        const std::string_view written =
            digits == std::string::npos ? "0" : std::string_view(*headerCount).substr(digits);
        return written == std::to_string(n);
    }

    // Nothing to tell: every element had its five values, nothing was skipped
    // with a word, and the count, when there is one, matches. A listing whose
    // header counts 0 elements and that holds none is empty, not odd.
    bool regular() const
    {
        const bool emptyListing = countIs(0) && added == 0;
        return caseCount == 0 && (!noPatchElement || emptyListing) &&
               (!headerCount || countIs(elements));
    }

    bool operator==(const ReduceReport&) const = default;
};

// Reduces a patch-state listing to at most one entry per patch element (its
// first attribute value paired with its fourth) and appends them to `entries`.
//
// The text is read as XML's markup without its grammar: tags, each from "<"
// and a name to its first ">" outside quoted values; comments, CDATA
// sections, processing instructions and the document type declaration, which
// are not read; and text between them, which gives nothing. An element is a
// "<Patch" start tag: its markup is stripped of fixed fragments and of
// attribute names, cut at "=", and its values (in either quote, never longer
// than their line) pass through whole; it gives its pieces 1 and 4. A text
// with no element at all is walked in steps of five, the old way, once its
// unread constructs are cut out. `progress` hears how far into the text the
// pass is, every few thousand elements.
//
// A text of a few megabytes or more is reduced on every core the process may
// run on (reduceInRanges), a shorter one in one pass on this thread.
//
// A caller with no more use for the text once it is reduced (the converter)
// passes TextAfter::GivenBack: the pages of the text that every range has
// passed are then given back to the system as the ranges go, so that the
// whole text and all its entries are never held at once. What the text's
// memory reads afterwards is unspecified; its buffer stays valid to free. The
// one pass gives nothing back.
//
// Blanks::Trimmed leaves out the blanks and line breaks around each piece
// (the converter's --trim), but for those that references stand for, which
// are characters of the value.
//
// Reading::columns reads each patch element by columns instead: every
// element gives a row of one cell a column, the value at that position
// (from 1) or of the attribute of that name, an empty cell where it has
// none (each told as an EmptyCell case, the value-count cases left out). The
// list then holds one entry a cell (its left piece), columns.size() a row.
enum class TextAfter { Kept, GivenBack };
enum class Blanks { Kept, Trimmed };

// A column read by columns: the value at `position` (from 1), or, when it is
// 0, that of the attribute named `name`.
struct Column {
    std::size_t position = 0;
    std::string name;
    bool operator==(const Column&) const = default;
};

// How the values are read.
struct Reading {
    Reading(Blanks blanks = Blanks::Kept) : blanks(blanks) {}
    Blanks blanks = Blanks::Kept;
    const std::vector<Column>* columns = nullptr; // by columns; null: pieces 1 and 4
    // The report's columnNames: of `columns`, or of positions 1 and 4.
    bool names = false;
};

ReduceReport reducePatchStates(std::string_view text, EntryList& entries,
                               Progress& progress = noProgress(), TextAfter after = TextAfter::Kept,
                               const Reading& reading = Reading());

// The one pass over the whole text, on this thread.
ReduceReport reduceInOnePass(std::string_view text, EntryList& entries,
                             Progress& progress = noProgress(), const Reading& reading = Reading());

// The same reduction, its entries and report those of the one pass: the text
// is cut at line starts into ranges of about `rangeSize` bytes, reduced on
// `threads` threads at once, and the ranges' entries and cases joined in
// order. A range is reduced as if it started outside every tag and construct
// after the first element, which nearly always holds at a line start; one
// that ends elsewhere (inside a tag, a comment, a DOCTYPE's literal, or ahead
// of the first element) goes on through the next range itself, whose own
// result is then not used. Every thread has ended when it returns; `progress`
// is told on this thread, while it waits.
ReduceReport reduceInRanges(std::string_view text, EntryList& entries, std::size_t rangeSize,
                            unsigned threads, Progress& progress = noProgress(),
                            TextAfter after = TextAfter::Kept, const Reading& reading = Reading());

// Texts shorter than this stay on one thread: the threads would cost more than they save.
inline constexpr std::size_t kRangesFrom = std::size_t{4} << 20;

// What a case quotes of the text: at most 64 bytes of it, cut at a character's
// start and marked "…" when cut.
inline std::string quotedExcerpt(std::string_view s)
{
    constexpr std::size_t kMost = 64;
    if (s.size() <= kMost)
        return std::string(s);
    std::size_t cut = kMost;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(s.substr(0, cut)) + "\u2026";
}

// The line (1-based) of every offset in `offsets`, which must be ascending.
// Line breaks are LF, CR LF and a lone CR.
std::vector<std::size_t> linesOf(std::string_view text, const std::vector<std::size_t>& offsets);

} // namespace patchsheet
