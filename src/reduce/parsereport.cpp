/*
 * Turns the counters and cases of a reduction into a summary and a list of details. Sentences are
 * gathered in a fixed order, which is the order the user reads them in, and are joined only at the
 * end; the details are built the same way, line by line. A finding whose counter is zero adds
 * nothing. The wording comes from say(), so the code here decides which message applies, and which
 * singular or plural words go into it.
 */
#include "reduce/parsereport.h"

#include "common/wording.h"
#include "reduce/caselines.h"

namespace patchsheet {
namespace {

// "a, b and c"
std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += i + 1 == parts.size() ? " and " : ", ";
        out += parts[i];
    }
    return out;
}

// The summary's sentences for what the reading as XML kept as written, skipped or could not
// use, a sentence per kind.
void readingSentences(const ReduceReport& r, std::vector<std::string>& sentences)
{
    // Each counter is tested on its own, so one reduction can give several of these sentences;
    // they keep this order in the summary.
    if (r.unknownReferenceLines > 0)
        sentences.push_back(say(ReportText::UnknownReferences,
                                {counted(r.unknownReferenceLines, "line", "lines")}));
    if (r.forbiddenReferenceLines > 0)
        sentences.push_back(say(ReportText::ForbiddenReferences,
                                {counted(r.forbiddenReferenceLines, "line", "lines")}));
    if (r.bareAmpersandLines > 0)
        sentences.push_back(
            say(ReportText::BareAmpersands, {counted(r.bareAmpersandLines, "line", "lines")}));
    if (r.noValueLines > 0)
        sentences.push_back(say(ReportText::NoValues, {counted(r.noValueLines, "line", "lines")}));
    // With exactly one tag all three arguments turn singular together; changing one alone would
    // break the sentence's agreement.
    if (r.notElements > 0)
        sentences.push_back(
            say(ReportText::NotElements,
                {counted(r.notElements, "tag holds", "tags hold"),
                 r.notElements == 1 ? "is not a patch element" : "are not patch elements",
                 r.notElements == 1 ? "it gives no entry" : "they give no entries"}));
    if (r.hiddenPatches > 0)
        sentences.push_back(
            say(ReportText::HiddenPatches,
                {counted(r.hiddenPatches, "\"<Patch\" tag stands", "\"<Patch\" tags stand"),
                 r.hiddenPatches == 1 ? "a comment, CDATA section or processing instruction"
                                      : "comments, CDATA sections or processing instructions",
                 r.hiddenPatches == 1 ? "it gives no entry" : "they give no entries"}));
}

} // namespace

std::string describeUnclosed(const ReduceCase& c)
{
    // The summary's sentence, as a clause.
    std::string s = say(ReportText::Unclosed, {constructName(c.construct), std::to_string(c.line)});
    // Makes a clause of the sentence by overwriting its first character and dropping its last.
    // This holds only while the Unclosed wording begins with a "T" and ends in a single-byte full
    // stop.
    s[0] = 't';
    s.pop_back();
    return s;
}

bool worthReporting(const ReduceReport& r, std::size_t windows1252LineCount,
                    std::size_t replacedLineCount)
{
    // The two line counts are asked for separately because they come from the decoding, so a
    // regular reduction can still be worth reporting.
    return !r.regular() || windows1252LineCount > 0 || replacedLineCount > 0;
}

// The summary takes its numbers from the two line counts, not from the sizes of the lists beside
// them; the lists are used only for the details.
ParseReport describeReduction(const ReduceReport& r,
                              const std::vector<std::size_t>& windows1252Lines,
                              std::size_t windows1252LineCount,
                              const std::vector<std::size_t>& replacedLines,
                              std::size_t replacedLineCount)
{
    // Points into `r`, and is null when the text did not end inside an element. The cut-off case
    // picks the opening sentence here and is taken out of the matching counter further down.
    const ReduceCase* last = r.cutOff ? &*r.cutOff : nullptr;
    const bool lastLeftOut = last && last->kind == ReduceCase::Kind::LeftOut;
    std::vector<std::string> sentences;
    if (lastLeftOut)
        sentences.push_back(say(ReportText::EndsLeftOut));
    else if (last)
        sentences.push_back(say(ReportText::EndsInside));
    if (r.unclosed)
        sentences.push_back(say(ReportText::Unclosed, {constructName(r.unclosed->construct),
                                                       std::to_string(r.unclosed->line)}));
    // Not a listing at all is told in its own words, by the window and the converter.
    const bool walkedInFives = r.noPatchElement && !r.notAListing;
    if (walkedInFives)
        sentences.push_back(say(ReportText::NoPatchElement));
    // Added without a condition, even for zero entries, so the list of sentences is never empty.
    sentences.push_back(
        say(ReportText::EntriesAdded, {counted(r.added, "entry was", "entries were")}));

    // The last element, when cut off, has been told already.
    const auto minusLast = [&](std::size_t n, ReduceCase::Kind kind) {
        // Only the counter of the cut-off element's own kind drops by one: with three left out and
        // the last of them cut off, `leftOut` becomes 2 while `four` and `extra` stay as they are.
        // The counter must already include that element, since an unsigned 0 would wrap.
        return last && last->kind == kind ? n - 1 : n;
    };
    const std::size_t leftOut = minusLast(r.leftOut, ReduceCase::Kind::LeftOut);
    const std::size_t four = minusLast(r.fourValues, ReduceCase::Kind::FourValues);
    const std::size_t extra = minusLast(r.extraValues, ReduceCase::Kind::ExtraValues);
    // Tests the reduced counters, so a cut-off element that was the only irregular one gives no
    // second sentence. Past this test at least one kind is present. With `leftOut` 2, `four` 0 and
    // `extra` 1, the total told is 3 and two kinds are joined with "and".
    if (leftOut + four + extra > 0) {
        std::vector<std::string> kinds;
        if (leftOut > 0)
            kinds.push_back(say(ReportText::FewerThanFour, {counted(leftOut, "was", "were")}));
        if (four > 0)
            kinds.push_back(say(ReportText::OnlyFour, {counted(four, "was", "were")}));
        if (extra > 0)
            kinds.push_back(say(ReportText::PastFifth, {std::to_string(extra)}));
        sentences.push_back(say(ReportText::NotFiveValues,
                                {counted(r.elements, "patch element", "patch elements"),
                                 std::to_string(leftOut + four + extra), joined(kinds)}));
    }
    const auto elements = [](std::size_t n) {
        return counted(n, "patch element", "patch elements");
    };
    const auto lines = [](std::size_t n) { return counted(n, "line", "lines"); };
    if (r.openQuotes > 0)
        sentences.push_back(say(ReportText::OpenQuotes, {elements(r.openQuotes)}));
    if (r.unquoted > 0)
        sentences.push_back(say(ReportText::Unquoted, {elements(r.unquoted)}));
    if (r.tagsOpen > 0)
        sentences.push_back(say(ReportText::TagsOpen, {elements(r.tagsOpen)}));
    // The number of lines decides whether the sentence appears, but its ending agrees with the
    // number of patches, as the two can differ.
    if (r.quotedLines > 0)
        sentences.push_back(say(ReportText::QuotedPatches,
                                {lines(r.quotedLines), std::to_string(r.quotedPatches),
                                 r.quotedPatches == 1 ? "its entry is" : "their entries are"}));
    if (r.skippedLines > 0)
        sentences.push_back(say(ReportText::SkippedText, {lines(r.skippedLines)}));
    if (r.otherCase > 0)
        sentences.push_back(
            say(ReportText::OtherCase, {counted(r.otherCase, "tag", "tags"),
                                        r.otherCase == 1 ? "was not read as a patch element"
                                                         : "were not read as patch elements"}));
    readingSentences(r, sentences);
    if (r.emptyCells > 0)
        sentences.push_back(
            say(ReportText::EmptyCells,
                {counted(r.emptyCells, "cell is", "cells are"),
                 r.emptyCells == 1 ? "its patch element lacks" : "their patch elements lack"}));
    // A count that is a number and matches gives no sentence, and one that is not a number gets
    // its own message below. Reading *r.headerCount in the first branch relies on countIsNumber()
    // being false when there is no count.
    const bool countDiffers = r.countIsNumber() && !r.countIs(r.elements);
    // The header's count is shown as written, while countIs(1) chooses the noun. A count of "5"
    // against 4 elements passes "5 patch elements", "4" and "were".
    if (countDiffers)
        sentences.push_back(
            say(ReportText::CountDiffers,
                {*r.headerCount + (r.countIs(1) ? " patch element" : " patch elements"),
                 std::to_string(r.elements), r.elements == 1 ? "was" : "were"}));
    else if (r.headerCount && !r.countIsNumber())
        sentences.push_back(say(ReportText::CountNotNumber, {*r.headerCount}));
    if (windows1252LineCount > 0)
        sentences.push_back(say(ReportText::Windows1252Lines, {lines(windows1252LineCount)}));
    if (replacedLineCount > 0)
        sentences.push_back(say(ReportText::ReplacedLines, {lines(replacedLineCount)}));

    ParseReport out;
    // The separator goes in front of every sentence but the first, so no space is left at the end.
    for (const std::string& s : sentences)
        out.text += (out.text.empty() ? "" : " ") + s;

    // Every case by its line, in the order of the listing, the first thousand.
    std::vector<std::string> byLine;
    // Findings about the text as a whole go in ahead of the case lines. They use the same
    // conditions as the summary, so the two texts cannot disagree.
    if (walkedInFives)
        byLine.push_back(say(ReportText::NoPatchElementLine));
    if (countDiffers)
        byLine.push_back(
            say(ReportText::CountDiffersLine,
                {*r.headerCount, counted(r.elements, "patch element was", "patch elements were")}));
    else if (r.headerCount && !r.countIsNumber())
        byLine.push_back(say(ReportText::CountNotNumberLine, {*r.headerCount}));
    appendCaseLines(byLine, r, windows1252Lines, windows1252LineCount, replacedLines,
                    replacedLineCount);
    // Joined by line breaks, with none after the last line.
    for (const std::string& l : byLine)
        out.details += (out.details.empty() ? "" : "\n") + l;
    return out;
}

} // namespace patchsheet
