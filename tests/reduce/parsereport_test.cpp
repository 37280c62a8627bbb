// The report's messages: every sentence and line made of the rows of one
// table, and every row documented in the README and both man pages.

#include "reduce/parsereport.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace patchsheet {
namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The README's row: "| `text` | cause | remedy |".
std::string markdownRow(const ReportMessage& m)
{
    return std::string("| `") + m.text + "` | " + m.cause + " | " + m.remedy + " |\n";
}

// A man page's entry: the text in bold under .TP, then the cause and the remedy.
std::string roffEntry(const ReportMessage& m)
{
    const auto roff = [](std::string_view text) {
        std::string out;
        for (const char c : text)
            out += c == '-' ? std::string("\\-") : std::string(1, c);
        return out;
    };
    return ".TP\n\\fB" + roff(m.text) + "\\fR\n" + roff(m.cause) + "\n" + roff(m.remedy) + "\n";
}

// Every row as `render` writes it: what a document lacking one should hold.
std::string allRows(std::string (*render)(const ReportMessage&))
{
    std::string out;
    for (const ReportMessage& m : reportMessages())
        out += render(m);
    return out;
}

// The text from the line `begin` up to the next line starting with `end`.
std::string_view part(const std::string& text, const std::string& begin, const std::string& end)
{
    const auto from = text.find(begin);
    if (from == std::string::npos)
        return {};
    // Through the line break that ends the part.
    const auto to = text.find(end, from + begin.size());
    return std::string_view(text).substr(from, to == std::string::npos ? to : to + 1 - from);
}

TEST(ParseReport, EveryMessageHasItsRowInTheReadmeAndBothManPages)
{
    const std::size_t rows = reportMessages().size();
    const std::string readme = readFile(PATCHSHEET_SOURCE_DIR "/README.md");
    const std::string_view table =
        part(readme, "| Message | What causes it | What you can do |\n", "\n\n");
    std::size_t documented = 0;
    for (const ReportMessage& m : reportMessages())
        documented += table.find(markdownRow(m)) != std::string_view::npos;
    // The heading, its rule and a row a message, none for a message that is gone.
    EXPECT_EQ(documented, rows);
    EXPECT_EQ(static_cast<std::size_t>(std::count(table.begin(), table.end(), '\n')), rows + 2)
        << "README.md's table of Parse's messages should be:\n"
        << allRows(markdownRow);

    for (const char* page : {"/data/man/patchsheet.1", "/data/man/patchsheet-convert.1"}) {
        const std::string man = readFile(std::string(PATCHSHEET_SOURCE_DIR) + page);
        const std::string_view section = part(man, ".SH WHAT PARSE REPORTS\n", "\n.SH ");
        std::size_t entries = 0;
        for (const ReportMessage& m : reportMessages())
            entries += section.find(roffEntry(m)) != std::string_view::npos;
        std::size_t given = 0;
        for (auto at = section.find(".TP\n"); at != std::string_view::npos;
             at = section.find(".TP\n", at + 1))
            ++given;
        EXPECT_EQ(entries, rows) << page;
        EXPECT_EQ(given, rows) << page << "'s WHAT PARSE REPORTS should hold:\n"
                               << allRows(roffEntry);
    }
}

// A row as a pattern: its text as written, each braced part any text.
std::string patternOf(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            out += "(.+?)";
            i = text.find('}', i);
        } else if (std::string_view("\\^$.|?*+()[]{}").find(text[i]) != std::string_view::npos) {
            out += std::string("\\") + text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

bool isDetail(ReportText id)
{
    return id >= ReportText::NoPatchElementLine;
}

bool isElementLine(ReportText id)
{
    return id >= ReportText::LeftOutLine && id <= ReportText::FiveValuesLine;
}

bool isAddition(ReportText id)
{
    return id >= ReportText::QuoteOpenHere && id <= ReportText::CutOffHere;
}

// Alternatives of the rows `which` picks.
std::string anyOf(bool (*which)(ReportText))
{
    std::string out;
    for (const ReportMessage& m : reportMessages())
        if (which(m.id))
            out += (out.empty() ? "(?:" : "|") + patternOf(m.text);
    return out + ")";
}

ReduceCase caseAt(std::size_t line, ReduceCase::Kind kind, std::size_t values = 5)
{
    ReduceCase c(line, kind, values);
    c.name = kind == ReduceCase::Kind::OtherCase ? "patch" : "&nbsp;";
    return c;
}

// A report that holds every kind of finding, once and more than once.
ReduceReport everything(std::size_t n, const char* count)
{
    ReduceReport r;
    r.added = r.elements = n + 3;
    r.headerCount = count;
    r.noPatchElement = true;
    r.leftOut = r.fourValues = r.extraValues = n + 1;
    r.openQuotes = r.tagsOpen = r.unquoted = n;
    r.skippedLines = r.otherCase = r.quotedLines = r.quotedPatches = n;
    r.unknownReferenceLines = r.forbiddenReferenceLines = r.bareAmpersandLines = n;
    r.noValueLines = r.notElements = r.hidingConstructs = r.hiddenPatches = n;
    using Kind = ReduceCase::Kind;
    std::size_t line = 1;
    for (const Kind kind : {Kind::LeftOut, Kind::FourValues, Kind::ExtraValues, Kind::FiveValues,
                            Kind::SkippedText, Kind::OtherCase, Kind::QuotedPatches, Kind::Unclosed,
                            Kind::UnknownReference, Kind::ForbiddenCharacter, Kind::BareAmpersand,
                            Kind::NoValue, Kind::NotAnElement, Kind::HiddenPatches})
        r.cases.push_back(caseAt(line++, kind, kind == Kind::ExtraValues ? 7 : n));
    ReduceCase odd = caseAt(line++, Kind::FiveValues);
    odd.openQuoteLine = odd.line;
    odd.unquoted = odd.tagOpen = true;
    r.cases.push_back(odd);
    ReduceCase later = caseAt(line++, Kind::LeftOut, 2);
    later.openQuoteLine = later.line + 1;
    later.cutOff = true;
    r.cases.push_back(later);
    r.caseCount = r.cases.size() + n;
    r.cutOff = later;
    r.unclosed = caseAt(3, Kind::Unclosed);
    return r;
}

TEST(ParseReport, EverySentenceAndLineIsMadeOfTheTablesRows)
{
    const std::regex sentence(anyOf([](ReportText id) { return !isDetail(id); }));
    const std::regex line(
        anyOf([](ReportText id) { return isDetail(id) && !isElementLine(id) && !isAddition(id); }) +
        "|" + anyOf(isElementLine) + anyOf(isAddition) + "*\\.");
    for (const std::size_t n : {1, 2}) {
        for (const char* count : {"12", "abc"}) {
            const ParseReport words =
                describeReduction(everything(n, count), {20, 21}, 2 + n, {22}, n);
            // Sentences end at a full stop before a capital or a digit.
            std::vector<std::string> sentences;
            std::size_t from = 0;
            for (std::size_t at = words.text.find(". "); at != std::string::npos;
                 at = words.text.find(". ", at + 1)) {
                const char next = words.text[at + 2];
                if ((next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9')) {
                    sentences.push_back(words.text.substr(from, at + 1 - from));
                    from = at + 2;
                }
            }
            sentences.push_back(words.text.substr(from));
            EXPECT_GE(sentences.size(), 18u) << words.text;
            for (const std::string& s : sentences)
                EXPECT_TRUE(std::regex_match(s, sentence)) << "a sentence without its row: " << s;
            std::istringstream details(words.details);
            std::size_t lines = 0;
            for (std::string l; std::getline(details, l); ++lines)
                EXPECT_TRUE(std::regex_match(l, line)) << "a line without its row: " << l;
            EXPECT_GE(lines, 17u) << words.details;
        }
    }
}

// A count of one is worded in the singular, wherever the count stands.
TEST(ParseReport, OneIsSingularNoneAndTwoArePlural)
{
    const struct {
        std::size_t n;
        const char* header; // the header's count; n elements are found
        std::string sentence, line;
    } cases[] = {
        {0, "1", "The header gives a count of 1 patch element, but 0 were found.",
         "Header: count=\"1\", but 0 patch elements were found."},
        {1, "2", "The header gives a count of 2 patch elements, but 1 was found.",
         "Header: count=\"2\", but 1 patch element was found."},
        {2, "0", "The header gives a count of 0 patch elements, but 2 were found.",
         "Header: count=\"0\", but 2 patch elements were found."},
        // The count as the header writes it, its number deciding the word.
        {2, "01", "The header gives a count of 01 patch element, but 2 were found.",
         "Header: count=\"01\", but 2 patch elements were found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        ReduceReport r;
        r.added = r.elements = c.n;
        r.headerCount = c.header;
        const ParseReport words = describeReduction(r, {}, 0);
        EXPECT_NE(words.text.find(c.sentence), std::string::npos) << words.text;
        EXPECT_NE(words.details.find(c.line), std::string::npos) << words.details;
    }
    const struct {
        std::size_t n;
        std::string sentence; // empty: none
    } cells[] = {
        {0, ""},
        {1, "1 cell is empty: its patch element lacks the column asked for."},
        {2, "2 cells are empty: their patch elements lack the column asked for."},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.n);
        ReduceReport r;
        r.added = r.elements = 2;
        r.emptyCells = c.n;
        const std::string text = describeReduction(r, {}, 0).text;
        if (c.sentence.empty())
            EXPECT_EQ(text.find("empty"), std::string::npos) << text;
        else
            EXPECT_NE(text.find(c.sentence), std::string::npos) << text;
    }
}

} // namespace
} // namespace patchsheet
