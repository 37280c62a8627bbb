#include "reduce/parsereport.h"

#include "common/wording.h"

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

const char* constructName(Construct c)
{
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
    return "construct";
}

std::string describeElement(const ReduceCase& c)
{
    std::string s;
    switch (c.kind) {
    case ReduceCase::Kind::LeftOut:
        s += "patch element left out: it has " + counted(c.values, "value", "values") +
             ", and an entry needs at least 4";
        break;
    case ReduceCase::Kind::FourValues:
        s += "entry made from only 4 values: its bulletin is the fourth value";
        break;
    case ReduceCase::Kind::ExtraValues:
        s += "patch element with " + std::to_string(c.values) +
             " values: those past the fifth were ignored";
        break;
    default:
        s += "patch element with its five values";
        break;
    }
    if (c.openQuoteLine == c.line)
        s += "; a quote is left open, and was ended at the end of the line";
    else if (c.openQuoteLine != 0)
        s += "; a quote is left open on line " + std::to_string(c.openQuoteLine) +
             ", and was ended at the end of that line";
    if (c.unquoted)
        s += "; a \"=\" in it is not followed by a quoted value";
    if (c.tagOpen)
        s += "; its start tag is not closed with \">\" before the next tag; its values were read "
             "up to it";
    if (c.cutOff)
        s += "; the listing ends inside it, before its closing \">\"";
    return s;
}

// What the reading as XML kept as written, skipped or could not use, case by case.
std::string describeReading(const ReduceCase& c)
{
    switch (c.kind) {
    case ReduceCase::Kind::UnknownReference:
        return "\"" + c.name + "\" is not one of XML's own references and was kept as written";
    case ReduceCase::Kind::ForbiddenCharacter:
        return "\"" + c.name + "\" names a character XML does not allow and was kept as written";
    case ReduceCase::Kind::BareAmpersand:
        return "a \"&\" starts no reference and was kept as written";
    case ReduceCase::Kind::NoValue:
        return "\"" + c.name + "\" stands without a value and was skipped";
    case ReduceCase::Kind::NotAnElement:
        return "a \"<" + c.name + "\" tag holds " + std::to_string(c.values) +
               " values but is not a patch element; it gives no entry";
    case ReduceCase::Kind::HiddenPatches:
        return std::string("a ") + constructName(c.construct) + " holds " +
               counted(c.values, "\"<Patch\" tag; it gives no entry",
                       "\"<Patch\" tags; they give no entries");
    default:
        return {};
    }
}

// The summary's sentences for those cases, a sentence per kind.
void readingSentences(const ReduceReport& r, std::vector<std::string>& sentences)
{
    if (r.unknownReferenceLines > 0)
        sentences.push_back("On " + counted(r.unknownReferenceLines, "line", "lines") +
                            ", a reference that is not one of XML's own was kept as written.");
    if (r.forbiddenReferenceLines > 0)
        sentences.push_back("On " + counted(r.forbiddenReferenceLines, "line", "lines") +
                            ", a reference to a character XML does not allow was kept as written.");
    if (r.bareAmpersandLines > 0)
        sentences.push_back("On " + counted(r.bareAmpersandLines, "line", "lines") +
                            ", a \"&\" that starts no reference was kept as written.");
    if (r.noValueLines > 0)
        sentences.push_back("On " + counted(r.noValueLines, "line", "lines") +
                            ", a word without a value in a patch element was skipped.");
    if (r.notElements > 0)
        sentences.push_back(r.notElements == 1
                                ? "1 tag holds four or more values but is not a patch element; it "
                                  "gives no entry."
                                : std::to_string(r.notElements) +
                                      " tags hold four or more values but are not patch elements; "
                                      "they give no entries.");
    if (r.hiddenPatches > 0)
        sentences.push_back(
            r.hiddenPatches == 1
                ? "1 \"<Patch\" tag stands inside a comment, CDATA section or processing "
                  "instruction, so it gives no entry."
                : std::to_string(r.hiddenPatches) +
                      " \"<Patch\" tags stand inside comments, CDATA sections or processing "
                      "instructions, so they give no entries.");
}

std::string describeCase(const ReduceCase& c)
{
    std::string s = "Line " + std::to_string(c.line) + ": ";
    switch (c.kind) {
    case ReduceCase::Kind::SkippedText:
        s += "text outside any patch element was skipped";
        break;
    case ReduceCase::Kind::OtherCase:
        s += "\"<" + c.name +
             "\" is not a patch element, as its name is \"Patch\" in another letter case; it "
             "gives no entry";
        break;
    case ReduceCase::Kind::QuotedPatches:
        s += c.values == 1 ? "1 \"<Patch\" stands inside a quoted value, so no element starts "
                             "there; its entry is missing"
                           : std::to_string(c.values) +
                                 " \"<Patch\" stand inside quoted values, so no element starts "
                                 "there; their entries are missing";
        break;
    case ReduceCase::Kind::Unclosed:
        s += std::string("the ") + constructName(c.construct) +
             " opened here is never closed, so nothing after it was read";
        break;
    case ReduceCase::Kind::UnknownReference:
    case ReduceCase::Kind::ForbiddenCharacter:
    case ReduceCase::Kind::BareAmpersand:
    case ReduceCase::Kind::NoValue:
    case ReduceCase::Kind::NotAnElement:
    case ReduceCase::Kind::HiddenPatches:
        s += describeReading(c);
        break;
    default:
        s += describeElement(c);
        break;
    }
    return s + ".";
}

} // namespace

std::string describeUnclosed(const ReduceCase& c)
{
    return std::string("the ") + constructName(c.construct) + " opened on line " +
           std::to_string(c.line) + " is never closed, so nothing after it was read";
}

bool worthReporting(const ReduceReport& r, std::size_t windows1252LineCount,
                    std::size_t replacedLineCount)
{
    return !r.regular() || windows1252LineCount > 0 || replacedLineCount > 0;
}

ParseReport describeReduction(const ReduceReport& r,
                              const std::vector<std::size_t>& windows1252Lines,
                              std::size_t windows1252LineCount,
                              const std::vector<std::size_t>& replacedLines,
                              std::size_t replacedLineCount)
{
    const ReduceCase* last = r.cutOff ? &*r.cutOff : nullptr;
    const bool lastLeftOut = last && last->kind == ReduceCase::Kind::LeftOut;
    std::vector<std::string> sentences;
    if (lastLeftOut)
        sentences.push_back("The listing ends in an incomplete patch element, which was left out.");
    else if (last)
        sentences.push_back("The listing ends inside its last patch element, before its closing "
                            "\">\"; its entry was made from the values it holds.");
    if (r.unclosed) {
        std::string s = describeUnclosed(*r.unclosed);
        s[0] = 'T';
        sentences.push_back(s + ".");
    }
    // Not a listing at all is told in its own words, by the window and the converter.
    const bool walkedInFives = r.noPatchElement && !r.notAListing;
    if (walkedInFives)
        sentences.push_back("No patch element (\"<Patch\") was found, so this may not be a patch "
                            "listing; its text was read as one run of values, five to an entry.");
    sentences.push_back(counted(r.added, "entry was", "entries were") + " added.");

    // The last element, when cut off, has been told already.
    const auto minusLast = [&](std::size_t n, ReduceCase::Kind kind) {
        return last && last->kind == kind ? n - 1 : n;
    };
    const std::size_t leftOut = minusLast(r.leftOut, ReduceCase::Kind::LeftOut);
    const std::size_t four = minusLast(r.fourValues, ReduceCase::Kind::FourValues);
    const std::size_t extra = minusLast(r.extraValues, ReduceCase::Kind::ExtraValues);
    if (leftOut + four + extra > 0) {
        std::vector<std::string> kinds;
        if (leftOut > 0)
            kinds.push_back(std::to_string(leftOut) + (leftOut == 1 ? " was" : " were") +
                            " left out (fewer than four values)");
        if (four > 0)
            kinds.push_back(std::to_string(four) + (four == 1 ? " was" : " were") +
                            " paired from only four values (the fourth stands as the bulletin)");
        if (extra > 0)
            kinds.push_back(std::to_string(extra) + " had" +
                            " values past the fifth, which were ignored");
        sentences.push_back("Of " + counted(r.elements, "patch element", "patch elements") + ", " +
                            std::to_string(leftOut + four + extra) +
                            " did not have the five values each should have: " + joined(kinds) +
                            ".");
    }
    if (r.openQuotes > 0)
        sentences.push_back("In " + counted(r.openQuotes, "patch element", "patch elements") +
                            " a quote was left open; it was ended at the end of its line.");
    if (r.unquoted > 0)
        sentences.push_back("In " + counted(r.unquoted, "patch element", "patch elements") +
                            " a \"=\" is not followed by a quoted value.");
    if (r.tagsOpen > 0)
        sentences.push_back(
            "In " + counted(r.tagsOpen, "patch element", "patch elements") +
            " the start tag is not closed with \">\" before the next tag; the values were read "
            "up to it.");
    if (r.quotedLines > 0)
        sentences.push_back("On " + counted(r.quotedLines, "line", "lines") +
                            " a quote left open puts " + std::to_string(r.quotedPatches) +
                            " \"<Patch\" inside quoted values, so no element starts there; " +
                            (r.quotedPatches == 1 ? "its entry is" : "their entries are") +
                            " missing.");
    if (r.skippedLines > 0)
        sentences.push_back("On " + counted(r.skippedLines, "line", "lines") +
                            ", text outside any patch element was skipped.");
    if (r.otherCase > 0)
        sentences.push_back(counted(r.otherCase, "tag", "tags") +
                            " named \"Patch\" in another letter case " +
                            (r.otherCase == 1 ? "was not read as a patch element."
                                              : "were not read as patch elements."));
    readingSentences(r, sentences);
    const bool countDiffers = r.countIsNumber() && !r.countIs(r.elements);
    if (countDiffers)
        sentences.push_back("The header gives a count of " + *r.headerCount +
                            " patch elements, but " + std::to_string(r.elements) +
                            (r.elements == 1 ? " was" : " were") + " found.");
    else if (r.headerCount && !r.countIsNumber())
        sentences.push_back("The header's count \"" + *r.headerCount + "\" is not a number.");
    if (windows1252LineCount > 0)
        sentences.push_back("On " + counted(windows1252LineCount, "line", "lines") +
                            ", bytes that are not UTF-8 were read as Windows-1252 characters.");
    if (replacedLineCount > 0)
        sentences.push_back("On " + counted(replacedLineCount, "line", "lines") +
                            ", bytes that make no whole UTF-16 or UTF-32 character were read as "
                            "U+FFFD.");

    ParseReport out;
    for (const std::string& s : sentences)
        out.text += (out.text.empty() ? "" : " ") + s;

    // Every case by its line, in the order of the listing, the first thousand.
    std::vector<std::string> lines;
    if (walkedInFives)
        lines.push_back("No patch element (\"<Patch\") was found in the text.");
    if (countDiffers)
        lines.push_back("Header: count=\"" + *r.headerCount + "\", but " +
                        counted(r.elements, "patch element was", "patch elements were") +
                        " found.");
    else if (r.headerCount && !r.countIsNumber())
        lines.push_back("Header: count=\"" + *r.headerCount + "\" is not a number.");
    const std::size_t limit = ReduceReport::kListedCases;
    std::size_t listed = 0;
    auto c = r.cases.begin();
    auto w = windows1252Lines.begin();
    auto u = replacedLines.begin();
    constexpr std::size_t kNone = std::size_t(-1);
    while (listed < limit) {
        const std::size_t caseLine = c != r.cases.end() ? c->line : kNone;
        const std::size_t wLine = w != windows1252Lines.end() ? *w : kNone;
        const std::size_t uLine = u != replacedLines.end() ? *u : kNone;
        if (caseLine == kNone && wLine == kNone && uLine == kNone)
            break;
        if (caseLine <= wLine && caseLine <= uLine) {
            lines.push_back(describeCase(*c++));
        } else if (wLine <= uLine) {
            lines.push_back("Line " + std::to_string(*w++) +
                            ": bytes that are not UTF-8 were read as Windows-1252.");
        } else {
            lines.push_back("Line " + std::to_string(*u++) +
                            ": bytes that make no whole character were read as U+FFFD.");
        }
        ++listed;
    }
    const std::size_t total = r.caseCount + windows1252LineCount + replacedLineCount;
    if (total > listed)
        lines.push_back(counted(total - listed, "further case is", "further cases are") +
                        " not listed.");
    for (const std::string& l : lines)
        out.details += (out.details.empty() ? "" : "\n") + l;
    return out;
}

} // namespace patchsheet
