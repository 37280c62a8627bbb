/*
 * Feeds small listings to the reducer and checks the entries it gives and the findings it reports.
 * Two tables drive the parameterised tests: one for pairs of an element's first and fourth value,
 * one for rows of chosen columns. A row of the first goes through reducePatchStates,
 * reduceInRanges and referenceReduce, which have to agree; a row of the second goes through
 * reduceInOnePass and reduceInRanges. Small builders write the elements and the expected findings,
 * and the line numbers in a row rest on the line breaks in its text. Three single tests cover
 * appending, an unfinished element and the limit on listed cases.
 */
#include "entries/entrylist.h"
#include "reduce/reducer.h"
#include "referencereducer.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace patchsheet {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Writes one complete element of five values, ordered so that the two arguments are its first and
// fourth. The number only marks the others: n = 2 gives g2, h2 and s2. No line break is added, so
// a caller that wants the element on a line of its own has to put one in, and the expected line
// numbers depend on it. The arguments go in as they are, so a reference in one reaches the reducer
// as a reference.
std::string element(const std::string& name, const std::string& bulletin, int n = 1)
{
    const std::string k = std::to_string(n);
    return "<Patch name=\"" + name + "\" guid=\"g" + k + "\" guid_bulletin=\"h" + k +
           "\" bulletin=\"" + bulletin + "\" state=\"s" + k + "\"/>";
}

std::string listing(const std::string& header, const std::string& body)
{
    return "<BMSSpecialImport>\r\n" + header + "\r\n" + body + "\r\n</PTMPatchStates>\r\n" +
           "</BMSSpecialImport>\r\n";
}

// No listing here holds 5895 elements: the count is expected back as written, and its difference
// from the elements found is not a case. One row cuts the first 15 characters, the bracket and the
// name PTMPatchStates, so a change to the start of this text changes that row too.
const std::string kHeader = "<PTMPatchStates version=\"1.0\" count=\"5895\">";

// Returns the pairs of a single call over the whole text, and on the way expects the same report
// and pairs when the text is cut into ranges, once with one thread and once with two. A mismatch
// fails the running test but does not stop the helper. `report` may be null when only the pairs
// matter.
Pairs reduce(const std::string& text, ReduceReport* report = nullptr)
{
    EntryList list;
    const ReduceReport r = reducePatchStates(text, list);
    if (report)
        *report = r;
    Pairs out;
    for (std::size_t i = 0; i < list.size(); ++i)
        out.emplace_back(list[i].left, list[i].right);
    // Cut into ranges at every line start, or every few: the same again.
    for (const auto& [rangeSize, threads] : {std::pair{1, 1u}, std::pair{7, 2u}}) {
        EntryList inRanges;
        // The whole report has to match, line numbers included, so a range has to count lines from
        // the start of the text and not from its own. Constructs that run over several lines, such
        // as a comment with elements in it, are cut in the middle by the small ranges and still
        // have to come out as one finding.
        EXPECT_EQ(reduceInRanges(text, inRanges, rangeSize, threads), r)
            << "in ranges of " << rangeSize;
        Pairs again;
        for (std::size_t i = 0; i < inRanges.size(); ++i)
            again.emplace_back(inRanges[i].left, inRanges[i].right);
        EXPECT_EQ(again, out) << "in ranges of " << rangeSize;
    }
    return out;
}

using Kind = ReduceCase::Kind;

// An element of its own: name, then `values` - 1 further attributes.
std::string elementOf(const std::string& name, const std::vector<std::string>& rest)
{
    // One name for each further value, so `rest` may hold six at most; a seventh would read past
    // the end of this array. The first four stand in the order element uses: {g2, h2, b2} makes
    // four values, the last of them the bulletin, while {g2, h2} makes three and leaves no fourth
    // to pair. The last two names make an element of more than five values.
    const char* const names[] = {"guid", "guid_bulletin", "bulletin", "state", "extra", "more"};
    std::string s = "<Patch name=\"" + name + "\"";
    for (std::size_t i = 0; i < rest.size(); ++i)
        s += std::string(" ") + names[i] + "=\"" + rest[i] + "\"";
    return s + "/>";
}

// One row of the table. Rows are filled by position, so the order of the fields matters and a new
// one belongs at the end; the defaults let a row stop after its entries when nothing was off.
struct Case {
    const char* name;
    std::string text;
    // The pairs in the order of the text. A side keeps the blank that follows its closing quote,
    // so "P1 " ends in one and a bulletin directly before the end of the tag does not.
    Pairs entries;
    // Compared as a whole and in order, so a finding too many fails the row just as a missing one
    // does. An element's own case comes ahead of what was noted inside it, as with LeftOut before
    // NoValue on the same line.
    std::vector<ReduceCase> cases = {};
    // The header's count as text: " 5", "0001" and "many" come back unchanged, and a reference in
    // it is not read. It stays empty when no count is found, also when a quote left open earlier
    // in the header swallows it.
    std::optional<std::string> headerCount = {};
    // Expected for a text that holds something but no element outside comments and other hidden
    // parts. The empty text leaves it false and sets only notAListing.
    bool noPatchElement = false;
    // A wrapper and header without elements keep this false, and so do five loose values: a="1" to
    // e="5" still give the pair "1 b" and "4 e", the first and fourth value, each with the next
    // name behind it. The lone a=b gives no pair and sets both flags.
    bool notAListing = false;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class ReducerCases : public ::testing::TestWithParam<Case> {};

TEST_P(ReducerCases, GivesOneEntryPerElementAndNamesWhatWasOff)
{
    const Case& c = GetParam();
    ReduceReport report;
    EXPECT_EQ(reduce(c.text, &report), c.entries);
    // Counts entries and not elements: an element left out for having too few values is in the
    // cases but not in this number.
    EXPECT_EQ(report.added, c.entries.size());
    EXPECT_EQ(report.cases, c.cases);
    // Equal only because the rows stay below ReduceReport::kListedCases; past that limit the count
    // goes on while the list stops.
    EXPECT_EQ(report.caseCount, c.cases.size());
    EXPECT_EQ(report.headerCount, c.headerCount);
    EXPECT_EQ(report.noPatchElement, c.noPatchElement);
    EXPECT_EQ(report.notAListing, c.notAListing);

    // The plain pass-by-pass reduction agrees.
    const testing::ReferenceResult reference = testing::referenceReduce(c.text);
    // Compared with the row and not with the report, so a failure shows which of the two
    // implementations departs from the table.
    EXPECT_EQ(reference.entries, c.entries);
    EXPECT_EQ(reference.cases, c.cases);
    EXPECT_EQ(reference.headerCount, c.headerCount);
    EXPECT_EQ(reference.noPatchElement, c.noPatchElement);
    EXPECT_EQ(reference.notAListing, c.notAListing);
}

// Each starts with a line break, so the element appended stands on the next line. These strings
// have to be defined ahead of kCases: objects at namespace scope are initialised in the order they
// stand in, and a row built earlier would use a string not yet constructed.
const std::string kP2 = "\n" + element("P2", "b2", 2);
const std::string kP3 = "\n" + element("P3", "b3", 3);

// The findings that are not elements.
ReduceCase skipped(std::size_t line)
{
    return {line, Kind::SkippedText};
}
// The number of elements lost inside a quoted value goes where an element's case has its number of
// values.
ReduceCase quoted(std::size_t line, std::size_t patches)
{
    return {line, Kind::QuotedPatches, patches};
}
// `name` is the tag as the text spells it, such as "PATCH", since the spelling is what the finding
// tells.
ReduceCase otherCase(std::size_t line, const char* name)
{
    ReduceCase c{line, Kind::OtherCase};
    c.name = name;
    return c;
}
ReduceCase unclosed(std::size_t line, Construct construct)
{
    ReduceCase c{line, Kind::Unclosed};
    c.construct = construct;
    return c;
}
// For findings that carry the text they are about, such as the reference "&foo;" or the word
// "superseded". A bare ampersand has none, hence the empty default. Only the first of a kind on a
// line is expected: with "&foo; &bar;" on one line, only "&foo;" is told.
ReduceCase noted(std::size_t line, Kind kind, const char* written = "")
{
    ReduceCase c{line, kind};
    c.name = written;
    return c;
}
// For a tag of another name that has at least four values, as an element would: Pacth with 4 or 5
// values is expected, Note with 3 is not. The same tag inside an open Patch element is expected to
// pass without a finding.
ReduceCase notElement(std::size_t line, const char* name, std::size_t values)
{
    ReduceCase c{line, Kind::NotAnElement, values};
    c.name = name;
    return c;
}
// `patches` counts the elements with values inside the construct. The comment over several lines
// holds P2, P3, an empty Patch tag and a bare start tag, and gives 2.
ReduceCase hidden(std::size_t line, Construct construct, std::size_t patches)
{
    ReduceCase c{line, Kind::HiddenPatches, patches};
    c.construct = construct;
    return c;
}
// Sets the two flags that the rows' brace lists do not give. tagOpen belongs to a tag that stops
// before its closing bracket while more text follows; where the end of the text cuts the tag off,
// the rows use the last value in the braces instead. The case is taken by value, so the argument
// stays as it was.
ReduceCase marked(ReduceCase c, bool tagOpen, bool unquoted = false)
{
    c.tagOpen = tagOpen;
    c.unquoted = unquoted;
    return c;
}

// `count` elements on one line, the second with a stray quote after its name.
std::string oneLineWithAStrayQuote(int count)
{
    std::string text = element("P1", "b1", 1);
    for (int i = 2; i <= count; ++i) {
        std::string e = " " + element("P" + std::to_string(i), "b", i);
        // Drops the quote that closes the second name, so its value runs on to the quote that
        // should open guid. From there the quotes pair up wrongly to the end of the line. With 10
        // elements P1 is kept, P2 is left out with 1 value, and the other 8 are reported as
        // quoted.
        if (i == 2)
            e.erase(e.find("\" guid"), 1);
        text += e;
    }
    return text;
}

// For listings in which one element stays visible, so that an element hidden in a comment would
// show up as one more than the count.
const std::string kCount1 = "<PTMPatchStates version=\"1.0\" count=\"1\">";

const Case kCases[] = {
    {"nominal_worked_example", element("P1", "b1"), {{"P1 ", "b1 "}}},
    {"nominal_wrapper_and_header",
     listing(kHeader, element("P1", "b1", 1) + "\r\n" + element("P2", "b2", 2)),
     {{"P1 ", "b1 "}, {"P2 ", "b2 "}},
     {},
     "5895"},
    {"nominal_line_breaks_stay_inside_pieces",
     element("P1", "b1", 1) + "\n" + element("P2", "b2", 2),
     {{"P1 ", "b1 "}, {"P2 ", "b2 "}}},
    {"mend_other_count_and_version",
     listing("<PTMPatchStates version=\"2.1\" count=\"6012\">", element("P1", "b1")),
     {{"P1 ", "b1 "}},
     {},
     "6012"},
    {"mend_header_without_attributes",
     listing("<PTMPatchStates>", element("P1", "b1")),
     {{"P1 ", "b1 "}}},
    {"mend_underscores_in_values_stay",
     element("Q823980_WXP_SP2", "MS03_039"),
     {{"Q823980_WXP_SP2 ", "MS03_039 "}}},
    {"mend_fragments_in_values_stay",
     element("guid state bulletin", "a/>b<Patch name"),
     {{"guid state bulletin ", "a/>b<Patch name "}}},
    {"mend_equals_in_value_shifts_nothing",
     element("a=b", "b1", 1) + "\r\n" + element("P2", "c=d", 2),
     {{"a=b ", "b1 "}, {"P2 ", "c=d "}}},
    {"mend_percent_in_value_kept_in_its_piece", element("50%", "x%y"), {{"50% ", "x%y "}}},
    {"mend_header_inside_a_value_stays",
     element(kHeader.substr(0, 15) + " v=1>", "b1"),
     {{"<PTMPatchStates v=1> ", "b1 "}}},
    {"mend_names_in_another_case_go_too",
     "<Patch name=\"P1\" GUID=\"g1\" guid_bulletin=\"h1\" bulletin=\"b1\" State=\"s1\"/>",
     {{"P1 ", "b1 "}}},
    {"mend_a_name_the_fragments_join_goes",
     "<Patch name=\"P1\" gu_id=\"g1\" guid_bulletin=\"h1\" bulletin=\"b1\" state=\"s1\"/>",
     {{"P1 ", "b1 "}}},
    {"mend_unknown_names_paired_by_position",
     "<Patch name=\"KB1\" guid=\"g1\" state=\"Installed\" bulletin=\"MS01-001\" "
     "severity=\"High\"/>",
     {{"KB1 ", "MS01-001 "}}},
    {"names_with_blanks_around_equals_keep_the_blanks",
     "<Patch name = \"KB1\" guid = \"g\" guid_bulletin = \"h\" bulletin = \"b\" state = \"s\" />",
     {{" KB1  ", " b  "}}},
    {"pass_six_joins_guid_bulletin_for_pass_seven",
     "<Patch name=\"P1\" guid=\"g1\" guguidid_bulletin=\"h1\" bulletin=\"b1\" state=\"s1\"/>",
     {{"P1 ", "b1 "}}},
    {"unclosed_quote_makes_the_rest_of_its_line_one_value",
     "<Patch name=\"P1\" guid=\"g1\" guid_bulletin=\"h1\" bulletin=\"b1 state=\"s1\"/>",
     {{"P1 ", "b1 state=/>"}},
     {{1, Kind::FourValues, 4, 1, true}, noted(1, Kind::NoValue, "s1")}},
    {"edge_empty_text", "", {}, {}, {}, false, true},
    {"edge_no_equals_sign", "just some text", {}, {}, {}, true, true},
    {"edge_only_markup", listing(kHeader, ""), {}, {}, "5895", true},
    {"edge_one_equals_sign", "a=b", {}, {}, {}, true, true},
    {"no_element_walked_in_steps_of_five",
     "a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\"",
     {{"1 b", "4 e"}},
     {},
     {},
     true},
    {"incomplete_two_pieces_left",
     element("P1", "b1", 1) + "<Patch name=\"P2\"",
     {{"P1 ", "b1 "}},
     {{1, Kind::LeftOut, 1, 0, true}}},
    {"incomplete_three_pieces_left",
     element("P1", "b1", 1) + "<Patch name=\"P2\" guid=\"g2\"",
     {{"P1 ", "b1 "}},
     {{1, Kind::LeftOut, 2, 0, true}}},
    {"incomplete_four_pieces_left",
     element("P1", "b1", 1) + "<Patch name=\"P2\" guid=\"g2\" guid_bulletin=\"h2\"",
     {{"P1 ", "b1 "}},
     {{1, Kind::LeftOut, 3, 0, true}}},
    {"complete_group_with_last_piece_missing_state",
     element("P1", "b1", 1) + "<Patch name=\"P2\" guid=\"g2\" guid_bulletin=\"h2\" bulletin=\"b2\"",
     {{"P1 ", "b1 "}, {"P2 ", "b2"}},
     {{1, Kind::FourValues, 4, 0, true}}},
    {"unclosed_header_ends_at_the_first_element",
     "<PTMPatchStates version=\"1.0\" " + element("P1", "b1"),
     {{"P1 ", "b1 "}}},
    {"irregular_four_values_paired_first_with_fourth",
     element("P1", "b1", 1) + "\n" + elementOf("P2", {"g2", "h2", "b2"}) + kP3,
     {{"P1 ", "b1 "}, {"P2 ", "b2"}, {"P3 ", "b3 "}},
     {{2, Kind::FourValues, 4, 0, false}}},
    {"irregular_six_values_past_the_fifth_ignored",
     element("P1", "b1", 1) + "\n" + elementOf("P2", {"g2", "h2", "b2", "s2", "x2"}) + kP3,
     {{"P1 ", "b1 "}, {"P2 ", "b2 "}, {"P3 ", "b3 "}},
     {{2, Kind::ExtraValues, 6, 0, false}}},
    {"irregular_three_values_left_out",
     element("P1", "b1", 1) + "\n" + elementOf("P2", {"g2", "h2"}) + kP3,
     {{"P1 ", "b1 "}, {"P3 ", "b3 "}},
     {{2, Kind::LeftOut, 3, 0, false}}},
    {"xml_declaration_shifts_nothing",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" +
         listing("<PTMPatchStates version=\"1.0\" count=\"1\">", element("P1", "b1")),
     {{"P1 ", "b1 "}},
     {},
     "1"},
    {"text_ahead_of_the_first_element_gives_nothing",
     "<Root a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\">\n" + element("P1", "b1") + "\n</Root>",
     {{"P1 ", "b1 "}}},
    {"stray_quote_spoils_only_its_line",
     element("P1", "b1", 1) +
         "\n<Patch name=\"P2 guid=\"g2\" guid_bulletin=\"h2\" bulletin=\"b2\" state=\"s2\"/>" + kP3,
     {{"P1 ", "b1 "}, {"P3 ", "b3 "}},
     {marked({2, Kind::LeftOut, 1, 2, false}, true), noted(2, Kind::NoValue, "g2")}},
    {"open_quote_in_five_values_is_marked",
     element("P1", "b1", 1) +
         "\r\n<Patch name=\"P2\" guid=\"g2\" guid_bulletin=\"h2\" bulletin=\"b2\" "
         "state=\"s2/>\r\n" +
         element("P3", "b3", 3),
     {{"P1 ", "b1 "}, {"P2 ", "b2 "}, {"P3 ", "b3 "}},
     {marked({2, Kind::FiveValues, 5, 2, false}, true)}},
    {"open_quote_in_the_header_ends_at_its_line",
     "<BMSSpecialImport>\n<PTMPatchStates version=\"1.0 count=\"2\">\n" + element("P1", "b1", 1) +
         kP2,
     {{"P1 ", "b1 "}, {"P2 ", "b2 "}}},
    {"header_count_other_than_the_elements_found",
     listing("<PTMPatchStates version=\"1.0\" count=\"3\">", element("P1", "b1", 1) + kP2),
     {{"P1 ", "b1 "}, {"P2 ", "b2 "}},
     {},
     "3"},
    {"mend_header_count_that_is_no_number_is_kept_as_written",
     listing("<PTMPatchStates count=\"many\">", element("P1", "b1")),
     {{"P1 ", "b1 "}},
     {},
     "many"},
    {"lines_counted_across_lf_crlf_and_lone_cr",
     "a\nb\r\nc\rd\r\n" + elementOf("P1", {"g1"}) + "\r" + elementOf("P2", {"g2"}),
     {},
     {{5, Kind::LeftOut, 2, 0, false}, {6, Kind::LeftOut, 2, 0, false}}},
    // What XML does not read.
    {"comment_hides_an_element",
     listing(kCount1, "<!-- <Patch name=\"KB-OLD\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"b\" "
                      "state=\"s\" /> -->\r\n" +
                          element("P1", "b1")),
     {{"P1 ", "b1 "}},
     {hidden(3, Construct::Comment, 1)},
     "1"},
    {"a_commented_out_element_alone_is_not_a_listing",
     "<!-- " + element("KB-OLD", "b") + " -->\n",
     {},
     {hidden(1, Construct::Comment, 1)},
     {},
     true,
     true},
    {"cdata_and_instructions_hide_elements",
     listing(kCount1, "<![CDATA[ " + element("KB-C", "c") + " ]]>\n<?keep " + element("KB-P", "p") +
                          " ?>\n" + element("P1", "b1")),
     {{"P1 ", "b1 "}},
     {hidden(3, Construct::Cdata, 1), hidden(4, Construct::Instruction, 1)},
     "1"},
    {"doctype_with_an_internal_subset_hides_its_entities",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE BMSSpecialImport [\n  <!ENTITY old '" +
         element("KB-E", "e") +
         "'>\n  <!-- ] > -->\n  <?pi ]> ?>\n  <!ENTITY two \"a\nb ]>\">\n]>\n" +
         listing(kCount1, element("P1", "b1")),
     {{"P1 ", "b1 "}},
     {},
     "1"},
    {"single_quotes_delimit_values_and_the_count",
     "<PTMPatchStates count='2'>\n<Patch name='Q617602_WXP_SP2_x86_ENU' guid='g=1' "
     "guid_bulletin='h' bulletin='say \"MS01\"' state='s'/>\n"
     "<Patch name=\"it's\" guid='g' guid_bulletin=\"h\" bulletin='b2' state='s' />",
     {{"Q617602_WXP_SP2_x86_ENU ", "say \"MS01\" "}, {"it's ", "b2 "}},
     {},
     "2"},
    {"end_tags_and_child_elements_give_nothing",
     element("P1", "b1", 1).substr(0, element("P1", "b1", 1).size() - 2) + "></Patch>\r\n" +
         "<Patch name=\"P2\" guid=\"g2\" guid_bulletin=\"h2\" bulletin=\"b2\" state=\"s2\">\r\n"
         "  <Detail kb=\"x\" a=\"1\" b=\"2\" c=\"3\" d=\"4\"/>\r\n</Patch>\r\n" +
         elementOf("P3", {"g3", "h3", "b3"})
             .substr(0, elementOf("P3", {"g3", "h3", "b3"}).size() - 2) +
         "></Patch>\r\n",
     {{"P1 ", "b1 "}, {"P2 ", "b2 "}, {"P3 ", "b3"}},
     {{5, Kind::FourValues, 4, 0, false}}},
    {"wrappers_named_like_patch_are_other_tags",
     "<PatchStates version=\"2.0\" source=\"x\" a=\"1\" b=\"2\" c=\"3\">\n<Patches>\n" +
         element("P1", "b1") + "\n</Patches>\n</PatchStates>\n",
     {{"P1 ", "b1 "}}},
    {"an_element_without_values_is_left_out",
     element("P1", "b1") + "\n<Patch/>",
     {{"P1 ", "b1 "}},
     {{2, Kind::LeftOut, 0, 0, false}}},
    {"one_line_with_a_stray_quote_tells_every_element_it_loses",
     oneLineWithAStrayQuote(10),
     {{"P1 ", "b1 "}},
     {{1, Kind::LeftOut, 1, 1, true}, noted(1, Kind::NoValue, "g2"), quoted(1, 8)}},
    {"a_quote_left_open_before_the_next_line_counts_only_its_own_line",
     "<Patch name=\"P1\" guid=\"x <Patch y\" guid_bulletin=\"h\" bulletin=\"b\" state=\"s/>\n" +
         element("P2", "b2", 2) +
         "\n<Patch name=\"a<Patch b\" guid=\"g\" guid_bulletin=\"h\" "
         "bulletin=\"b3\" state=\"s\"/>",
     {{"P1 ", "b "}, {"P2 ", "b2 "}, {"a<Patch b ", "b3 "}},
     {marked({1, Kind::FiveValues, 5, 1, false}, true), quoted(1, 1)}},
    {"unquoted_value_is_told_and_shifts_by_position",
     "<Patch name=\"P1\" flag=1 guid=\"g1\" guid_bulletin=\"h1\" bulletin=\"b1\" state=\"s1\"/>",
     {{"P1 ", "h1 "}},
     {marked({1, Kind::ExtraValues, 6, 0, false}, false, true)}},
    {"start_tag_left_open_before_the_next_tag",
     "<Patch name=\"P1\" guid=\"g1\" guid_bulletin=\"h1\" bulletin=\"b1\" state=\"s1\"" + kP2,
     {{"P1 ", "b1 "}, {"P2 ", "b2 "}},
     {marked({1, Kind::FiveValues, 5, 0, false}, true)}},
    {"other_letter_case_and_stray_text_are_told_by_line",
     "<patch name=\"x\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"b\" state=\"s\"/>\n" +
         element("P1", "b1") + "\nleft=\"over\" and='more'\n<PATCH name=\"y\"/>\n  \n</Root>",
     {{"P1 ", "b1 "}},
     {otherCase(1, "patch"), skipped(3), otherCase(4, "PATCH")}},
    {"a_comment_left_open_hides_the_rest",
     element("P1", "b1") + "\n<!-- old\n" + element("P2", "b2", 2),
     {{"P1 ", "b1 "}},
     {unclosed(2, Construct::Comment)}},
    {"a_construct_left_open_ahead_of_every_element_is_not_a_listing",
     "<?xml version=\"1.0\"\n<BMSSpecialImport>\n" + element("P1", "b1"),
     {},
     {unclosed(1, Construct::Instruction)},
     {},
     true,
     true},
    {"counts_that_are_no_numbers_are_shown_as_written",
     listing("<PTMPatchStates count=\" 5\">", element("P1", "b1")),
     {{"P1 ", "b1 "}},
     {},
     " 5"},
    {"a_count_with_leading_zeros_stays_as_written",
     listing("<PTMPatchStates count=\"0001\">", element("P1", "b1")),
     {{"P1 ", "b1 "}},
     {},
     "0001"},
    // References, values across lines, markup without a value, what gives no entry.
    {"references_read_as_the_characters_they_stand_for",
     element("KB&amp;5034442",
             "&lt;002&gt; &quot;x&quot; &apos;y&apos; &#45;&#x2D;&#233;&#x1F600;"),
     {{"KB&5034442 ", "<002> \"x\" 'y' --\u00e9\U0001F600 "}}},
    {"references_kept_as_written_are_told_once_a_kind_and_line",
     "<Patch name=\"R&D &amp;\" guid=\"&foo; &bar;\" guid_bulletin=\"&#0;&#xD800;\" "
     "bulletin=\"&#X41; &#; &lt &#12a; &#x;\" state=\"&#1114112;\"/>\n"
     "<Patch name=\"&#x110000;&#xFFFE;\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"&doc;\" "
     "state=\"s\"/>",
     {{"R&D & ", "&#X41; &#; &lt &#12a; &#x; "}, {"&#x110000;&#xFFFE; ", "&doc; "}},
     {noted(1, Kind::BareAmpersand), noted(1, Kind::UnknownReference, "&foo;"),
      noted(1, Kind::ForbiddenCharacter, "&#0;"), noted(2, Kind::ForbiddenCharacter, "&#x110000;"),
      noted(2, Kind::UnknownReference, "&doc;")}},
    {"blanks_that_references_stand_for_are_characters_of_the_value",
     element("&#32;KB1&#10;", "&#9;B&#13;"),
     {{" KB1\n ", "\tB\r "}}},
    {"references_outside_element_values_are_left_alone",
     listing("<PTMPatchStates count=\"&#49;\">", element("P1", "b1") + "\n&amp; &foo; R&D") +
         "<Other note=\"&foo;\"/>",
     {{"P1 ", "b1 "}},
     {},
     "&#49;"},
    {"a_value_across_lines_reads_its_line_breaks_and_tabs_as_blanks",
     "<Patch name=\"KB1\nline2\" guid=\"g\r\nh\" guid_bulletin=\"a\rb\" bulletin=\"t\tu\n\r\n\" "
     "state=\"s\"/>\n" +
         element("P2", "x&#10;&#9;y", 2) + "\n<Patch name=\"P3\"/>",
     {{"KB1 line2 ", "t u   "}, {"P2 ", "x\n\ty "}},
     {{8, Kind::LeftOut, 1, 0, false}}},
    {"a_quote_whose_end_comes_after_the_next_tag_ends_at_its_line",
     "<Patch name=\"P1\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"B1\n<Patch name=\"P2\" "
     "guid=\"g\" guid_bulletin=\"h\" bulletin=\"B2\" state=\"s\"/>",
     {{"P1 ", "B1\n"}, {"P2 ", "B2 "}},
     {marked({1, Kind::FourValues, 4, 1, false}, true)}},
    {"words_without_a_value_are_taken_out_and_told_by_line",
     "<Patch name=\"KB1\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"B\" superseded sev=\"s\" "
     "also/>\n"
     "<Patch name=\"KB2\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"B\" st ate=\"s\"/>\n"
     "<Patch name=\"KB3\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"B\" / state=\"s\"/>\n"
     "<Patch old name=\"KB4\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"B\" state=\"s\" done/>",
     {{"KB1 ", "B "}, {"KB2 ", "B "}, {"KB3 ", "B "}, {"KB4 ", "B "}},
     {noted(1, Kind::NoValue, "superseded"), noted(2, Kind::NoValue, "st"),
      noted(3, Kind::NoValue, "/"), noted(4, Kind::NoValue, "old")}},
    {"the_name_a_cut_off_tag_ends_in_is_taken_out_silently",
     element("P1", "b1") +
         "\n<Patch name=\"KB2\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"MS01-001\" stat",
     {{"P1 ", "b1 "}, {"KB2 ", "MS01-001 "}},
     {{2, Kind::FourValues, 4, 0, true}}},
    {"tags_beside_the_elements_with_four_values_are_told",
     "<Wrap a=\"1\" b=\"2\" c=\"3\" d=\"4\">\n<Pacth name=\"K0\" guid=\"g\" guid_bulletin=\"h\" "
     "bulletin=\"b\"/>\n" +
         element("P1", "b1") +
         "\n<Pacth name=\"KB2\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"b\" state=\"s\"/>\n"
         "<Note a=\"1\" b=\"2\" c=\"3\"/>\n"
         "<patch name=\"x\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"b\" state=\"s\"/>\n"
         "<Patch name=\"P3\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"b3\" state=\"s\">\n"
         "  <Pacth a=\"1\" b=\"2\" c=\"3\" d=\"4\"/>\n</Patch>\n"
         "<BMSSpecialImport a=\"1\" b=\"2\" c=\"3\" d=\"4\"/>\n</Wrap>",
     {{"P1 ", "b1 "}, {"P3 ", "b3 "}},
     {notElement(2, "Pacth", 4), notElement(4, "Pacth", 5), otherCase(6, "patch")}},
    {"a_comment_that_swallows_elements_tells_how_many",
     element("P1", "b1") + "\n<!-- old - ->\n" + element("P2", "b2", 2) + "\n" +
         element("P3", "b3", 3) + "\n<Patch/> <Patch>\n-->\n" + element("P4", "b4", 4),
     {{"P1 ", "b1 "}, {"P4 ", "b4 "}},
     {hidden(2, Construct::Comment, 2)}},
};

// The row's name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ReducerCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Reducer, AppendsBehindWhatTheListHolds)
{
    EntryList list;
    const std::string text =
        listing(kHeader, element("P1", "b1", 1) + "\r\n" + element("P2", "b2", 2));
    reducePatchStates(text, list);
    // The same text again, into a list that already holds two entries: `added` has to count this
    // call alone, and the earlier entries have to keep their places, so the new ones start at
    // index 2.
    const ReduceReport second = reducePatchStates(text, list);
    EXPECT_EQ(second.added, 2u);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[2].left, "P1 ");
    EXPECT_EQ(list[3].right, "b2 ");
}

// The first text ends inside P2 after two values. If they stayed behind, the next call would pair
// them with values of P3; instead P3 has to follow P1 directly. text() joins the two sides with a
// percent sign.
TEST(Reducer, IncompleteElementLeavesNoTraceInTheList)
{
    EntryList list;
    reducePatchStates(element("P1", "b1") + "<Patch name=\"P2\" guid=\"g2\"", list);
    reducePatchStates(element("P3", "b3"), list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].text(), "P3 %b3 ");
}

TEST(Reducer, ListsTheFirstThousandCasesAndCountsTheRest)
{
    std::string text;
    // Each element has two values, one line and so one LeftOut case: element i stands on line i +
    // 1. Five go past the limit, and the cut off one below makes six.
    for (std::size_t i = 0; i < ReduceReport::kListedCases + 5; ++i)
        text += elementOf("P" + std::to_string(i), {"g"}) + "\n";
    text += "<Patch name=\"cut\""; // the last one, past those listed, still told
    EntryList list;
    const ReduceReport report = reducePatchStates(text, list);
    EXPECT_EQ(report.elements, ReduceReport::kListedCases + 6);
    EXPECT_EQ(report.caseCount, ReduceReport::kListedCases + 6);
    EXPECT_EQ(report.leftOut, ReduceReport::kListedCases + 6);
    ASSERT_EQ(report.cases.size(), ReduceReport::kListedCases);
    // With one case a line, the last one listed has to be on the line whose number is the limit,
    // which shows that the first cases are kept and not the latest.
    EXPECT_EQ(report.cases.back().line, ReduceReport::kListedCases);
    // Has to hold before the next check reads through it. The cut off element is kept apart from
    // the list, so it can still be told when the list was full long before.
    ASSERT_TRUE(report.cutOff);
    EXPECT_EQ(*report.cutOff,
              (ReduceCase{ReduceReport::kListedCases + 6, ReduceCase::Kind::LeftOut, 1, 0, true}));
    EXPECT_TRUE(list.empty());
}

// Read by columns: the rows, the empty cells told, the names reported.
struct ColumnsCase {
    const char* name;
    std::string text;
    // A column is a position counted from 1, or 0 with the name of an attribute: {4, {}} asks for
    // the fourth value, {0, "state"} for state wherever it stands. Names are compared with their
    // letter case.
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;
    std::vector<ReduceCase> cases = {};
    // One name a column, taken from the first element that fills it: position 6 gives "extra"
    // although only the third element has six values. A column no element fills gives an empty
    // name.
    std::vector<std::string> names = {};
    Blanks blanks = Blanks::Kept;
};

// GoogleTest finds this overload through the namespace of the argument, so it has to stay in the
// namespace of ColumnsCase.
void PrintTo(const ColumnsCase& c, std::ostream* os)
{
    *os << c.name;
}

class ColumnsCases : public ::testing::TestWithParam<ColumnsCase> {};

// `values` is how many values the element has, and `column` and `name` are the column as asked
// for. An element of two values asked for its fourth gives 2, 4 and an empty name; one asked for
// state by name gives 2, 0 and "state".
ReduceCase emptyCell(std::size_t line, std::size_t values, std::size_t column, const char* name)
{
    ReduceCase c{line, Kind::EmptyCell, values};
    c.column = column;
    c.name = name;
    return c;
}

TEST_P(ColumnsCases, GiveARowPerElementAndTellTheEmptyCells)
{
    const ColumnsCase& c = GetParam();
    Reading reading(c.blanks);
    // Only a pointer is stored, so the columns have to outlive the calls below; they belong to the
    // test's parameter, which does.
    reading.columns = &c.columns;
    EntryList list;
    const ReduceReport report = reduceInOnePass(c.text, list, noProgress(), reading);
    std::vector<std::vector<std::string>> rows;
    // The list is flat, one entry a cell, so the loop below can only cut it into rows when the row
    // length is the number of columns. A row without columns would divide by zero in the next
    // check.
    ASSERT_EQ(list.rowCells(), c.columns.size());
    ASSERT_EQ(list.size() % c.columns.size(), 0u);
    for (std::size_t i = 0; i < list.size(); i += c.columns.size()) {
        rows.emplace_back();
        // Cell k of the row that starts at i. With five columns the second row starts at 5, and
        // its third cell is entry 7, "s2 " in the first case. The cell's text is on the left side
        // of the entry.
        for (std::size_t k = 0; k < c.columns.size(); ++k)
            rows.back().emplace_back(list[i + k].left);
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(report.added, c.rows.size());
    EXPECT_EQ(report.cases, c.cases);
    EXPECT_EQ(report.caseCount, c.cases.size());
    EXPECT_EQ(report.columnNames, c.names);
    for (const auto& [rangeSize, threads] : {std::pair{1, 1u}, std::pair{7, 2u}}) {
        EntryList inRanges;
        EXPECT_EQ(reduceInRanges(c.text, inRanges, rangeSize, threads, noProgress(),
                                 TextAfter::Kept, reading),
                  report)
            << "in ranges of " << rangeSize;
    }
}

// By columns, an element of fewer than four values still gives a row: P1 with name and guid gives
// three empty cells and three findings, and no LeftOut. An attribute that is there but empty, as
// bulletin in the trimmed case, gives an empty cell without a finding. Trimming takes off written
// blanks only: a state of "&#32;s", a tab and "t&#32; " becomes " s t ", as the blanks from
// references stay.
const std::vector<ColumnsCase> kColumnsCases = {
    {"positions_and_names_wherever_the_attribute_stands",
     element("P1", "b1") +
         "\n<Patch state=\"s2\" bulletin=\"b2\" name=\"P2\" guid=\"g2\" x=\"y\"/>",
     {{0, "name"}, {0, "bulletin"}, {0, "state"}, {1, {}}, {4, {}}},
     {{"P1 ", "b1 ", "s1", "P1 ", "b1 "}, {"P2 ", "b2 ", "s2 ", "s2 ", "g2 "}},
     {},
     {"name", "bulletin", "state", "name", "bulletin"}},
    {"a_column_given_twice_repeats",
     element("P1", "b1"),
     {{4, {}}, {4, {}}, {0, "name"}, {0, "name"}},
     {{"b1 ", "b1 ", "P1 ", "P1 "}},
     {},
     {"bulletin", "bulletin", "name", "name"}},
    {"every_element_a_row_its_missing_cells_told_instead_of_its_values",
     elementOf("P1", {"g1"}) + "\n" + element("P2", "b2") + "\n" +
         elementOf("P3", {"g3", "h3", "b3", "s3", "e3"}),
     {{0, "state"}, {4, {}}, {6, {}}},
     {{"", "", ""}, {"s1", "b2 ", ""}, {"s3 ", "b3 ", "e3"}},
     {emptyCell(1, 2, 0, "state"), emptyCell(1, 2, 4, ""), emptyCell(1, 2, 6, ""),
      emptyCell(2, 5, 6, "")},
     {"state", "bulletin", "extra"}},
    {"a_name_in_another_letter_case_is_another_name",
     "<Patch Name=\"P1\" State=\"s1\"/>",
     {{0, "name"}, {0, "State"}, {1, {}}},
     {{"", "s1", "P1 "}},
     {emptyCell(1, 2, 0, "name")},
     {"", "State", "Name"}},
    {"references_blanks_and_the_trim_as_for_the_pairs",
     "<Patch name=\" P&amp;1 \" state=\"&#32;s\tt&#32; \" bulletin=\"\"/>",
     {{0, "name"}, {0, "state"}, {0, "bulletin"}},
     {{"P&1", " s t ", ""}},
     {},
     {"name", "state", "bulletin"},
     Blanks::Trimmed},
    {"other_findings_stay",
     "<Patch name=\"P1\" state=\"s1\" word/>\n<Patch name=\"P2\" state=\"s2",
     {{0, "state"}},
     {{"s1 "}, {"s2"}},
     {[] {
          // Built in a lambda that is called on the spot, because the name is set after
          // construction and the table is constant.
          ReduceCase c{1, Kind::NoValue};
          c.name = "word";
          return c;
      }(),
      ReduceCase{2, Kind::ByColumns, 2, 2, true}},
     {"state"}},
};

// Both suites carry the prefix Table; the fixture's name behind it keeps their tests apart.
INSTANTIATE_TEST_SUITE_P(Table, ColumnsCases, ::testing::ValuesIn(kColumnsCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace patchsheet
