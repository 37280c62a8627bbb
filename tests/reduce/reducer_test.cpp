#include "entrylist.h"
#include "reducer.h"
#include "referencereducer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace patchsheet {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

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

const std::string kHeader = "<PTMPatchStates version=\"1.0\" count=\"5895\">";

Pairs reduce(const std::string& text, ReduceResult* result = nullptr)
{
    EntryList list;
    const ReduceResult r = reducePatchStates(text, list);
    if (result)
        *result = r;
    Pairs out;
    for (std::size_t i = 0; i < list.size(); ++i)
        out.emplace_back(list[i].left, list[i].right);
    return out;
}

struct Case {
    const char* name;
    std::string text;
    Pairs entries;
    bool incomplete = false;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class ReducerCases : public ::testing::TestWithParam<Case> {};

TEST_P(ReducerCases, GivesTheEntriesOfEveryCompleteElement)
{
    const Case& c = GetParam();
    ReduceResult result;
    EXPECT_EQ(reduce(c.text, &result), c.entries);
    EXPECT_EQ(result.incomplete, c.incomplete);
    EXPECT_EQ(result.added, c.entries.size());

    // The plain pass-by-pass reduction agrees.
    const testing::ReferenceResult reference = testing::referenceReduce(c.text);
    EXPECT_EQ(reference.entries, c.entries);
    EXPECT_EQ(reference.incomplete, c.incomplete);
}

const Case kCases[] = {
    {"nominal_worked_example", element("P1", "b1"), {{"P1 ", "b1 "}}},
    {"nominal_wrapper_and_header",
     listing(kHeader, element("P1", "b1", 1) + "\r\n" + element("P2", "b2", 2)),
     {{"P1 ", "b1 "}, {"P2 ", "b2 "}}},
    {"nominal_line_breaks_stay_inside_pieces",
     element("P1", "b1", 1) + "\n" + element("P2", "b2", 2), {{"P1 ", "b1 "}, {"P2 ", "b2 "}}},
    {"mend_other_count_and_version",
     listing("<PTMPatchStates version=\"2.1\" count=\"6012\">", element("P1", "b1")),
     {{"P1 ", "b1 "}}},
    {"mend_header_without_attributes", listing("<PTMPatchStates>", element("P1", "b1")),
     {{"P1 ", "b1 "}}},
    {"mend_underscores_in_values_stay", element("Q823980_WXP_SP2", "MS03_039"),
     {{"Q823980_WXP_SP2 ", "MS03_039 "}}},
    {"mend_fragments_in_values_stay", element("guid state bulletin", "a/>b<Patch name"),
     {{"guid state bulletin ", "a/>b<Patch name "}}},
    {"mend_equals_in_value_shifts_nothing",
     element("a=b", "b1", 1) + "\r\n" + element("P2", "c=d", 2), {{"a=b ", "b1 "}, {"P2 ", "c=d "}}},
    {"mend_percent_in_value_kept_in_its_piece", element("50%", "x%y"), {{"50% ", "x%y "}}},
    {"mend_header_inside_a_value_stays", element(kHeader.substr(0, 15) + " v=1>", "b1"),
     {{"<PTMPatchStates v=1> ", "b1 "}}},
    {"case_matters_GUID_and_State_stay",
     "<Patch name=\"P1\" GUID=\"g1\" guid_bulletin=\"h1\" bulletin=\"b1\" State=\"s1\"/>",
     {{"P1 GUID", "b1 State"}}},
    {"one_scan_per_pass_joined_guid_stays",
     "<Patch name=\"P1\" gu_id=\"g1\" guid_bulletin=\"h1\" bulletin=\"b1\" state=\"s1\"/>",
     {{"P1 guid", "b1 "}}},
    {"pass_six_joins_guid_bulletin_for_pass_seven",
     "<Patch name=\"P1\" guid=\"g1\" guguidid_bulletin=\"h1\" bulletin=\"b1\" state=\"s1\"/>",
     {{"P1 ", "b1 "}}},
    {"unclosed_quote_makes_the_rest_one_value",
     "<Patch name=\"P1\" guid=\"g1\" guid_bulletin=\"h1\" bulletin=\"b1 state=\"s1\"/>",
     {{"P1 ", "b1 state=s1/>"}}},
    {"edge_empty_text", "", {}},
    {"edge_no_equals_sign", "just some text", {}},
    {"edge_only_markup", listing(kHeader, ""), {}},
    {"edge_one_equals_sign", "a=b", {}, true},
    {"incomplete_two_pieces_left", element("P1", "b1", 1) + "<Patch name=\"P2\"", {{"P1 ", "b1 "}},
     true},
    {"incomplete_three_pieces_left", element("P1", "b1", 1) + "<Patch name=\"P2\" guid=\"g2\"",
     {{"P1 ", "b1 "}}, true},
    {"incomplete_four_pieces_left",
     element("P1", "b1", 1) + "<Patch name=\"P2\" guid=\"g2\" guid_bulletin=\"h2\"", {{"P1 ", "b1 "}},
     true},
    {"complete_group_with_last_piece_missing_state",
     element("P1", "b1", 1) + "<Patch name=\"P2\" guid=\"g2\" guid_bulletin=\"h2\" bulletin=\"b2\"",
     {{"P1 ", "b1 "}, {"P2 ", "b2"}}},
    {"unclosed_header_swallows_the_rest", "<PTMPatchStates version=\"1.0\" " + element("P1", "b1"),
     {}},
};

INSTANTIATE_TEST_SUITE_P(Table, ReducerCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Reducer, AppendsBehindWhatTheListHolds)
{
    EntryList list;
    const std::string text = listing(kHeader, element("P1", "b1", 1) + "\r\n" + element("P2", "b2", 2));
    reducePatchStates(text, list);
    const ReduceResult second = reducePatchStates(text, list);
    EXPECT_EQ(second.added, 2u);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[2].left, "P1 ");
    EXPECT_EQ(list[3].right, "b2 ");
}

TEST(Reducer, IncompleteElementLeavesNoTraceInTheList)
{
    EntryList list;
    reducePatchStates(element("P1", "b1") + "<Patch name=\"P2\" guid=\"g2\"", list);
    reducePatchStates(element("P3", "b3"), list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].text(), "P3 %b3 ");
}

TEST(EntryList, TextFormJoinsThePiecesWithPercent)
{
    EntryList list;
    list.append("P1 ", "b1 ");
    list.append("", "");
    list.append("a%b", "c");
    EXPECT_EQ(list[0].text(), "P1 %b1 ");
    EXPECT_EQ(list[1].text(), "%");
    EXPECT_EQ(list[2].left, "a%b");
    EXPECT_EQ(list[2].right, "c");
}

} // namespace
} // namespace patchsheet
