/*
 * Turns the cases of a report into one sentence each and merges them by line with the lines
 * decoded in another way. appendCaseLines walks the three lists side by side and gives each case
 * to describeCase, which words it, passes it to describeReading, or leaves it to describeElement
 * when it does not name the kind. The code here picks a message and its arguments; the text comes
 * from say(). Nothing here sorts, so each list has to arrive in line order.
 */
#include "reduce/caselines.h"

#include "common/wording.h"
#include "reduce/reportmessages.h"

namespace patchsheet {
namespace {

// The sentence grows in parts: the kind first, then a clause for each irregularity, in a fixed
// order. Several clauses may follow, so the full stop is added once, at the end.
std::string describeElement(const ReduceCase& c)
{
    const std::string line = std::to_string(c.line);
    std::string s;
    switch (c.kind) {
    case ReduceCase::Kind::LeftOut:
        s += say(ReportText::LeftOutLine, {line, counted(c.values, "value", "values")});
        break;
    case ReduceCase::Kind::FourValues:
        s += say(ReportText::OnlyFourLine, {line});
        break;
    case ReduceCase::Kind::ExtraValues:
        s += say(ReportText::PastFifthLine, {line, std::to_string(c.values)});
        break;
    case ReduceCase::Kind::ByColumns:
        s += say(ReportText::ByColumnsLine, {line, counted(c.values, "value", "values")});
        break;
    // Findings records a five-value element only when something else about it is odd, so at least
    // one of the clauses below follows this message.
    default:
        s += say(ReportText::FiveValuesLine, {line});
        break;
    }
    if (c.openQuoteLine == c.line)
        s += say(ReportText::QuoteOpenHere);
    else if (c.openQuoteLine != 0)
        s += say(ReportText::QuoteOpenOn, {std::to_string(c.openQuoteLine)});
    if (c.unquoted)
        s += say(ReportText::UnquotedHere);
    if (c.tagOpen)
        s += say(ReportText::TagOpenHere);
    if (c.cutOff)
        s += say(ReportText::CutOffHere);
    return s + ".";
}

// What the reading as XML kept as written, skipped or could not use, case by case.
std::string describeReading(const ReduceCase& c)
{
    const std::string line = std::to_string(c.line);
    switch (c.kind) {
    case ReduceCase::Kind::UnknownReference:
        return say(ReportText::UnknownReferenceLine, {line, c.name});
    case ReduceCase::Kind::ForbiddenCharacter:
        return say(ReportText::ForbiddenReferenceLine, {line, c.name});
    case ReduceCase::Kind::BareAmpersand:
        return say(ReportText::BareAmpersandLine, {line});
    case ReduceCase::Kind::NoValue:
        return say(ReportText::NoValueLine, {line, c.name});
    case ReduceCase::Kind::NotAnElement:
        return say(ReportText::NotAnElementLine, {line, c.name, std::to_string(c.values)});
    // Column 0 means the column was asked for by name, so the name is told; otherwise its position
    // is.
    case ReduceCase::Kind::EmptyCell:
        return c.column == 0
                   ? say(ReportText::EmptyNameLine, {line, c.name})
                   : say(ReportText::EmptyPositionLine,
                         {line, counted(c.values, "value", "values"), std::to_string(c.column)});
    case ReduceCase::Kind::HiddenPatches:
        return say(ReportText::HiddenPatchesLine,
                   {line, constructName(c.construct),
                    counted(c.values, "\"<Patch\" tag; it gives no entry",
                            "\"<Patch\" tags; they give no entries")});
    // Not reached from describeCase, which passes on just the kinds handled above. A kind added
    // there but not here would give an empty line in the report.
    default:
        return {};
    }
}

std::string describeCase(const ReduceCase& c)
{
    const std::string line = std::to_string(c.line);
    switch (c.kind) {
    case ReduceCase::Kind::SkippedText:
        return say(ReportText::SkippedLine, {line});
    case ReduceCase::Kind::OtherCase:
        return say(ReportText::OtherCaseLine, {line, c.name});
    case ReduceCase::Kind::QuotedPatches:
        return say(ReportText::QuotedPatchLine,
                   {line, counted(c.values, "\"<Patch\" stands", "\"<Patch\" stand"),
                    c.values == 1 ? "a quoted value" : "quoted values",
                    c.values == 1 ? "its entry is" : "their entries are"});
    case ReduceCase::Kind::Unclosed:
        return say(ReportText::UnclosedLine, {line, constructName(c.construct)});
    case ReduceCase::Kind::UnknownReference:
    case ReduceCase::Kind::ForbiddenCharacter:
    case ReduceCase::Kind::BareAmpersand:
    case ReduceCase::Kind::NoValue:
    case ReduceCase::Kind::NotAnElement:
    case ReduceCase::Kind::HiddenPatches:
    case ReduceCase::Kind::EmptyCell:
        return describeReading(c);
    // Also takes any kind without a label above, so a new kind that is not an element needs its
    // own label or it is worded as an element.
    default:
        return describeElement(c);
    }
}

} // namespace

void appendCaseLines(std::vector<std::string>& byLine, const ReduceReport& r,
                     const std::vector<std::size_t>& windows1252Lines,
                     std::size_t windows1252LineCount,
                     const std::vector<std::size_t>& replacedLines, std::size_t replacedLineCount)
{
    // The limit holds for the merged lines together, not for each list.
    const std::size_t limit = ReduceReport::kListedCases;
    std::size_t listed = 0;
    auto c = r.cases.begin();
    auto w = windows1252Lines.begin();
    auto u = replacedLines.begin();
    // The largest value stands for a list that has run out, so it sorts after every real line and
    // the comparisons below need no extra test.
    constexpr std::size_t kNone = std::size_t(-1);
    while (listed < limit) {
        const std::size_t caseLine = c != r.cases.end() ? c->line : kNone;
        const std::size_t wLine = w != windows1252Lines.end() ? *w : kNone;
        const std::size_t uLine = u != replacedLines.end() ? *u : kNone;
        if (caseLine == kNone && wLine == kNone && uLine == kNone)
            break;
        // On a tie the case comes first, then Windows-1252, then the replaced line: cases on 3 and
        // 7, Windows-1252 on 3 and a replacement on 5 give 3, 3, 5, 7. A list that has run out is
        // not read here, since the break above leaves at least one smaller line.
        if (caseLine <= wLine && caseLine <= uLine)
            byLine.push_back(describeCase(*c++));
        else if (wLine <= uLine)
            byLine.push_back(say(ReportText::Windows1252Line, {std::to_string(*w++)}));
        else
            byLine.push_back(say(ReportText::ReplacedLine, {std::to_string(*u++)}));
        ++listed;
    }
    // The counts may exceed the lists, which need not hold everything found. With 1200 cases, 5
    // Windows-1252 lines and 1000 listed, 205 further cases are told.
    const std::size_t total = r.caseCount + windows1252LineCount + replacedLineCount;
    if (total > listed)
        byLine.push_back(say(ReportText::FurtherCases,
                             {counted(total - listed, "further case is", "further cases are")}));
}

} // namespace patchsheet
