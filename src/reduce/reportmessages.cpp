/*
 * Holds the wording of everything the report can say as one constant table, and turns a row of it
 * into a finished sentence. say() uses the ReportText value as the row's index, copies the text
 * and puts the caller's parts where the braces stand. reportMessages() hands out the same rows
 * with their braces unfilled, beside cause and remedy. constructName() gives words that fit a
 * {construct} brace. The table must therefore keep the enumeration's order, which the checks after
 * it prove at compile time. Nothing here changes at run time, so the calls need no order among
 * themselves.
 */
#include "reduce/reportmessages.h"

#include <iterator>
#include <string_view>

namespace patchsheet {
namespace {

// Every message, in the order of ReportText; a row's variable parts are in braces.
constexpr ReportMessage kMessages[] = {
    // The summary: one sentence a kind, in this order.
    {ReportText::EndsLeftOut,
     "The listing ends in an incomplete patch element, which was left out.",
     "The file stops inside its last patch element before a fourth value: an export or a copy cut "
     "short.",
     "Export or copy the listing again; the entries before it are complete."},
    {ReportText::EndsInside,
     "The listing ends inside its last patch element, before its closing \">\"; its entry was made "
     "from the values it holds.",
     "The file stops inside its last start tag, after its fourth value.",
     "Check the last row, or export or copy the listing again."},
    {ReportText::Unclosed,
     "The {construct} opened on line {line} is never closed, so nothing after it was read.",
     "A comment, CDATA section, processing instruction or document type declaration (\"<!--\", "
     "\"<![CDATA[\", \"<?\", \"<!DOCTYPE\") without its end: the rest of the file is inside it.",
     "Close or remove it in the listing at that line, and load the listing again."},
    {ReportText::NoPatchElement,
     "No patch element (\"<Patch\") was found, so this may not be a patch listing; its text was "
     "read as one run of values, five to an entry.",
     "The file holds quoted values but no \"<Patch\" tag.",
     "Check that the right file was loaded; its rows are probably not patches."},
    {ReportText::EntriesAdded, "{N entries were} added.",
     "Every report says how many rows this Parse appended.", "Nothing: Export writes them."},
    {ReportText::NotFiveValues,
     "Of {N patch elements}, {M} did not have the five values each should have: {what became of "
     "them}.",
     "Patch elements with more or fewer values than the export's five; the three parts below say "
     "what became of them.",
     "See the lines in the details."},
    {ReportText::FewerThanFour, "{M were} left out (fewer than four values)",
     "An element with fewer than four values has no bulletin to pair with its name.",
     "Its patch has no row; mend the element, or add the row by hand."},
    {ReportText::OnlyFour,
     "{M were} paired from only four values (the fourth stands as the bulletin)",
     "An element with four values: the fourth is taken as the bulletin, as in any element.",
     "Check those rows' bulletins."},
    {ReportText::PastFifth, "{M} had values past the fifth, which were ignored",
     "An element with more than five values: the first and the fourth are paired as always.",
     "Nothing, unless the attributes stand in another order: they are paired by position."},
    {ReportText::OpenQuotes,
     "In {N patch elements} a quote was left open; it was ended at the end of its line.",
     "A value's opening quote has no closing one on its line.",
     "Check those rows; mend the quote in the listing."},
    {ReportText::Unquoted, "In {N patch elements} a \"=\" is not followed by a quoted value.",
     "An attribute written name=value, without quotes: its value is not read.",
     "Quote the value in the listing, or check that element's row."},
    {ReportText::TagsOpen,
     "In {N patch elements} the start tag is not closed with \">\" before the next tag; the values "
     "were read up to it.",
     "A \"<\" comes before the start tag's \">\".",
     "Check those rows; mend the tag in the listing."},
    {ReportText::QuotedPatches,
     "On {N lines} a quote left open puts {M} \"<Patch\" inside quoted values, so no element "
     "starts there; {their entries are} missing.",
     "A quote left open swallows the \"<Patch\" tags after it on its line.",
     "Mend the quote in the listing and Parse it again: those patches have no row."},
    {ReportText::SkippedText, "On {N lines}, text outside any patch element was skipped.",
     "Text with \"=\" or quotes between the tags, which looks like values that lost their element.",
     "Check those lines for a patch element whose \"<Patch\" is missing."},
    {ReportText::OtherCase,
     "{N tags} named \"Patch\" in another letter case {were not read as patch elements}.",
     "A \"<patch\" or \"<PATCH\" tag: XML's names are case-sensitive.",
     "Rename it \"Patch\" in the listing if it is a patch."},
    {ReportText::UnknownReferences,
     "On {N lines}, a reference that is not one of XML's own was kept as written.",
     "A reference such as \"&nbsp;\" that only a DOCTYPE or HTML defines.",
     "Check those cells; the reference stands in them as written."},
    {ReportText::ForbiddenReferences,
     "On {N lines}, a reference to a character XML does not allow was kept as written.",
     "A character reference such as \"&#0;\" to a character XML cannot hold.",
     "Check those cells; the reference stands in them as written."},
    {ReportText::BareAmpersands,
     "On {N lines}, a \"&\" that starts no reference was kept as written.",
     "A \"&\" not written as \"&amp;\", as XML would have it.",
     "Nothing: the \"&\" is in the cell as it stands."},
    {ReportText::NoValues, "On {N lines}, a word without a value in a patch element was skipped.",
     "A word or \"/\" in a patch element's start tag with no \"=\" and value after it.",
     "Nothing for the rows: the values around it are paired as usual."},
    {ReportText::NotElements,
     "{N tags hold} four or more values but {are not patch elements}; {they give no entries}.",
     "A tag of another name (\"<Item\", \"<Patches\") with as many quoted values as a patch "
     "element.",
     "If it is a patch, rename the tag \"Patch\" in the listing."},
    {ReportText::HiddenPatches,
     "{N \"<Patch\" tags stand} inside {comments, CDATA sections or processing instructions}, so "
     "{they give no entries}.",
     "A patch element commented out, or inside a CDATA section or processing instruction.",
     "Nothing, if it was left out on purpose; otherwise take it out."},
    {ReportText::EmptyCells,
     "{N cells are} empty: {their patch elements lack} the column asked for.",
     "The converter's --columns asks for an attribute or a position that some patch elements do "
     "not have; each still gives its row.",
     "See the lines in the details; nothing, if those patches have no such value."},
    {ReportText::CountDiffers,
     "The header gives a count of {count patch elements}, but {N} {were} found.",
     "The header's count attribute differs from the patch elements in the file: a listing cut "
     "short, or elements lost.",
     "Compare the listing with its source; export it again if patches are missing."},
    {ReportText::CountNotNumber, "The header's count \"{count}\" is not a number.",
     "The header's count attribute holds something other than digits.",
     "Nothing for the rows; the count is only compared."},
    {ReportText::Windows1252Lines,
     "On {N lines}, bytes that are not UTF-8 were read as Windows-1252 characters.",
     "A UTF-8 listing holds bytes that are not UTF-8, such as one edited in a Windows-1252 editor.",
     "Check those lines' cells; save the listing as UTF-8 to be sure."},
    {ReportText::ReplacedLines,
     "On {N lines}, bytes that make no whole UTF-16 or UTF-32 character were read as U+FFFD.",
     "A UTF-16 or UTF-32 listing holds a lone surrogate or a cut-off character.",
     "Check those lines' cells, which hold U+FFFD there."},
    // The details: a line a case, in the order of the listing.
    {ReportText::NoPatchElementLine, "No patch element (\"<Patch\") was found in the text.",
     "As in the summary above.", "Check that the right file was loaded."},
    {ReportText::CountDiffersLine, "Header: count=\"{count}\", but {N patch elements were} found.",
     "As in the summary above.", "Compare the listing with its source."},
    {ReportText::CountNotNumberLine, "Header: count=\"{count}\" is not a number.",
     "As in the summary above.", "Nothing for the rows."},
    {ReportText::SkippedLine, "Line {line}: text outside any patch element was skipped.",
     "Text with \"=\" or quotes between the tags on that line.",
     "Look for a patch element whose \"<Patch\" is missing."},
    {ReportText::OtherCaseLine,
     "Line {line}: \"<{name}\" is not a patch element, as its name is \"Patch\" in another letter "
     "case; it gives no entry.",
     "A tag named \"Patch\" in another letter case on that line.",
     "Rename it \"Patch\" if it is a patch."},
    {ReportText::QuotedPatchLine,
     "Line {line}: {N \"<Patch\" stand} inside {quoted values}, so no element starts there; {their "
     "entries are} missing.",
     "A quote left open on that line swallows the tags after it.",
     "Mend the quote and Parse again."},
    {ReportText::UnclosedLine,
     "Line {line}: the {construct} opened here is never closed, so nothing after it was read.",
     "As in the summary above.", "Close or remove it."},
    {ReportText::UnknownReferenceLine,
     "Line {line}: \"{reference}\" is not one of XML's own references and was kept as written.",
     "As in the summary above.", "Check that line's cells."},
    {ReportText::ForbiddenReferenceLine,
     "Line {line}: \"{reference}\" names a character XML does not allow and was kept as written.",
     "As in the summary above.", "Check that line's cells."},
    {ReportText::BareAmpersandLine,
     "Line {line}: a \"&\" starts no reference and was kept as written.",
     "As in the summary above.", "Nothing."},
    {ReportText::NoValueLine, "Line {line}: \"{word}\" stands without a value and was skipped.",
     "As in the summary above.", "Check that element's row."},
    {ReportText::NotAnElementLine,
     "Line {line}: a \"<{name}\" tag holds {N} values but is not a patch element; it gives no "
     "entry.",
     "As in the summary above.", "Rename the tag \"Patch\" if it is a patch."},
    {ReportText::HiddenPatchesLine,
     "Line {line}: a {construct} holds {N \"<Patch\" tags; they give no entries}.",
     "As in the summary above.", "Take the tag out if it is a patch."},
    {ReportText::EmptyNameLine,
     "Line {line}: the patch element has no attribute \"{name}\"; its cell is empty.",
     "The element has no attribute of the name --columns gives, in that letter case.",
     "Check the name given, or that element in the listing."},
    {ReportText::EmptyPositionLine,
     "Line {line}: the patch element has {N values}, so its column {position} is empty.",
     "The element has fewer values than the position --columns gives.",
     "Check that element in the listing, or pick the column by name."},
    {ReportText::LeftOutLine,
     "Line {line}: patch element left out: it has {N values}, and an entry needs at least 4",
     "An element with fewer than four values; its line ends with the additions below that apply "
     "and a full stop.",
     "Mend the element, or add its row by hand."},
    {ReportText::OnlyFourLine,
     "Line {line}: entry made from only 4 values: its bulletin is the fourth value",
     "An element with four values; additions and a full stop follow as above.",
     "Check that row's bulletin."},
    {ReportText::PastFifthLine,
     "Line {line}: patch element with {N} values: those past the fifth were ignored",
     "An element with more than five values; additions and a full stop follow as above.",
     "Nothing, unless the attributes stand in another order."},
    {ReportText::FiveValuesLine, "Line {line}: patch element with its five values",
     "A regular element that one of the additions below holds.", "See the addition."},
    {ReportText::ByColumnsLine, "Line {line}: patch element with {N values}",
     "An element read by the converter's --columns that one of the additions below holds.",
     "See the addition."},
    {ReportText::QuoteOpenHere, "; a quote is left open, and was ended at the end of the line",
     "A value's quote is not closed on the element's line.", "Check that row."},
    {ReportText::QuoteOpenOn,
     "; a quote is left open on line {line}, and was ended at the end of that line",
     "A value's quote is not closed on that later line of the element.", "Check that row."},
    {ReportText::UnquotedHere, "; a \"=\" in it is not followed by a quoted value",
     "An attribute without quotes in the element.", "Quote its value."},
    {ReportText::TagOpenHere,
     "; its start tag is not closed with \">\" before the next tag; its values were read up to it",
     "A \"<\" comes before the element's \">\".", "Mend the tag."},
    {ReportText::CutOffHere, "; the listing ends inside it, before its closing \">\"",
     "The file stops inside this element.", "Export or copy the listing again."},
    {ReportText::Windows1252Line,
     "Line {line}: bytes that are not UTF-8 were read as Windows-1252.", "As in the summary above.",
     "Check that line's cells."},
    {ReportText::ReplacedLine,
     "Line {line}: bytes that make no whole character were read as U+FFFD.",
     "As in the summary above.", "Check that line's cells."},
    {ReportText::FurtherCases, "{N further cases are} not listed.",
     "Only the first thousand cases are listed by line.",
     "Mend those listed, and Parse again to see the rest."},
};
// The array takes its length from its rows, and Count, the last enumerator, equals the number of
// messages before it. A message added to the enumeration without a row, or a row without an
// enumerator, stops the build here; otherwise say() could index past the end of the table.
static_assert(std::size(kMessages) == static_cast<std::size_t>(ReportText::Count));
// Equal lengths do not prove equal order, so each row's id is compared with its own index. If the
// rows of OpenQuotes (9) and Unquoted (10) changed places, the length would still be right, but
// kMessages[9].id would be 10 and the lambda would return false. Without this check say() would
// quietly give the wrong sentence. It relies on the enumerators having no values of their own, so
// that they run from 0 in steps of one.
static_assert([] {
    // Runs wholly in the compiler; the running program pays nothing for it.
    for (std::size_t i = 0; i < std::size(kMessages); ++i)
        if (kMessages[i].id != static_cast<ReportText>(i))
            return false;
    return true;
}());

} // namespace

// Gives a view of the table and copies nothing. The rows have static storage, so the span and the
// strings its rows point to stay valid for the whole run, and nobody has to free them. The texts
// still have their braces: they suit a list of messages, while a sentence for the report has to go
// through say().
std::span<const ReportMessage> reportMessages()
{
    return kMessages;
}

// The message `id` with its braces filled, in order, by `parts`.
std::string say(ReportText id, std::initializer_list<std::string> parts)
{
    // The index is not checked: `id` must name a row, and Count, which is one past the last, must
    // not be passed. The view points into a string literal, so it outlives the loop below.
    const std::string_view text = kMessages[static_cast<std::size_t>(id)].text;
    std::string out;
    // Parts are taken strictly from left to right. The words inside a brace are never compared
    // with anything; they only tell the reader of the table what belongs there. Changing the order
    // of the braces in a text therefore means changing the order of the parts at its callers.
    auto part = parts.begin();
    // The first character of the text not yet dealt with: all before it has been copied or
    // replaced.
    std::size_t at = 0;
    // One round for each brace. A text without braces, such as that of EndsLeftOut, skips the loop
    // and is copied whole by the last append. The search runs over the table's text and not over
    // `out`, so a part that itself holds a "{", perhaps a name taken from the listing, is kept as
    // it is and uses up no further part.
    for (std::size_t open; (open = text.find('{', at)) != std::string_view::npos;) {
        // Adds the fixed words between the last brace and this one; that is nothing when the text
        // starts with a brace or two braces touch.
        out += text.substr(at, open - at);
        // A part replaces the whole brace, verb included, which lets the caller match the number:
        // "{N entries were} added." becomes "3 entries were added." or "1 entry was added." With
        // fewer parts than braces the remaining braces become empty, and parts beyond the last
        // brace are ignored. Neither case is reported, so a caller has to give one part for each
        // brace.
        out += part != parts.end() ? *part++ : std::string();
        // Goes on just after the closing brace. In "Line {line}: ..." the braces stand at 5 and
        // 10, so `at` becomes 11 and the next round starts at the colon. Each "{" in the table
        // needs a "}" after it: find() would otherwise give npos, adding 1 would wrap to 0, and
        // the text would be read from its start again without end. Braces cannot be nested either,
        // as the first "}" ends the part.
        at = text.find('}', open) + 1;
    }
    // The fixed words after the last brace. If a text ended with its brace, `at` would equal the
    // size, for which substr() gives an empty view and does not throw. Texts such as that of
    // LeftOutLine have no full stop of their own, because additions like QuoteOpenHere, which
    // begin with a semicolon, may follow; the caller adds the stop.
    out += text.substr(at);
    return out;
}

const char* constructName(Construct c)
{
    // There is no default label, so a compiler that warns about enumerators missing from a switch
    // can point here when Construct gains one.
    switch (c) {
    case Construct::Comment:
        return "comment";
    case Construct::Cdata:
        return "CDATA section";
    case Construct::Instruction:
        return "processing instruction";
    case Construct::Doctype:
        return "document type declaration";
    }
    // Reached only by a value that none of the cases names. It keeps a return on every path, and
    // the general word still makes a readable sentence.
    return "construct";
}

} // namespace patchsheet
