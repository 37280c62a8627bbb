#include "entries/entrylist.h"
#include "reduce/reducer.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace patchsheet {
namespace {

std::string element(const std::string& name, const std::string& bulletin)
{
    return "<Patch name=\"" + name + "\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"" + bulletin +
           "\" state=\"s\"/>";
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

// What a holder of keeper() saw, read again after the list went on.
struct Seen {
    std::shared_ptr<const void> keeper;
    std::vector<Entry> entries;
    std::vector<std::string> texts; // as they were when seen
};

Seen see(const EntryList& list)
{
    Seen seen{list.keeper(), {}, {}};
    for (std::size_t i = 0; i < list.size(); ++i) {
        seen.entries.push_back(list[i]);
        seen.texts.push_back(list[i].text());
    }
    return seen;
}

void expectUnchanged(const Seen& seen)
{
    for (std::size_t i = 0; i < seen.entries.size(); ++i)
        EXPECT_EQ(seen.entries[i].text(), seen.texts[i]) << "entry " << i;
}

// The entries' characters stay where and as they were while a keeper is held,
// whatever the list does next; the list itself goes on as if nobody looked.
struct KeptCase {
    const char* name;
    void (*next)(EntryList&);       // what the list does after the keeper was taken
    std::vector<std::string> after; // the list's entries then, as text()
};

void PrintTo(const KeptCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeptEntries : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptEntries, keptTextsNeverChange)
{
    const KeptCase& c = GetParam();
    auto list = std::make_unique<EntryList>();
    list->reserve(2, 64); // room enough: appending stays in the kept buffer
    list->append("P1 ", "b1 ");
    list->append("P2 ", "b2 ");
    const Seen seen = see(*list);
    c.next(*list);
    expectUnchanged(seen);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < list->size(); ++i)
        texts.push_back((*list)[i].text());
    EXPECT_EQ(texts, c.after);
    list.reset(); // the keeper alone holds the characters now
    expectUnchanged(seen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptEntries,
    ::testing::Values(KeptCase{"nominal_appending_behind",
                               [](EntryList& l) { l.append("P3 ", "b3 "); },
                               {"P1 %b1 ", "P2 %b2 ", "P3 %b3 "}},
                      KeptCase{"nominal_a_second_parse_that_needs_more_room",
                               [](EntryList& l) {
                                   reducePatchStates(element("P3", std::string(500, 'x')), l);
                               },
                               {"P1 %b1 ", "P2 %b2 ", "P3 %" + std::string(500, 'x') + " "}},
                      KeptCase{"edge_truncated_then_appended_over",
                               [](EntryList& l) {
                                   l.truncate(1);
                                   l.append("XX ", "yy ");
                               },
                               {"P1 %b1 ", "XX %yy "}},
                      KeptCase{"edge_pending_entry_discarded_then_appended_over",
                               [](EntryList& l) {
                                   l.appendPending("half");
                                   l.discardPending();
                                   l.truncate(0);
                                   l.append("ZZ ", "zz ");
                               },
                               {"ZZ %zz "}},
                      KeptCase{"edge_copied_and_the_copy_goes_on",
                               [](EntryList& l) {
                                   EntryList copy = l;
                                   copy.truncate(0);
                                   copy.append("CC ", "cc ");
                                   EXPECT_EQ(copy[0].text(), "CC %cc ");
                               },
                               {"P1 %b1 ", "P2 %b2 "}}),
    [](const auto& info) { return std::string(info.param.name); });

// Bounds past 32 bits (a list told to widen after a few hundred characters),
// and left pieces of 255 characters and more among short ones: every entry
// reads back across the switch, a truncate and a copy.
TEST(EntryList, edgeBoundsPastTheNarrowLimitAndLongLeftPieces)
{
    EntryList list(600);
    std::vector<std::string> expected;
    for (int i = 0; i < 6; ++i) {
        const std::string left = i % 2 == 1 ? std::string(254 + i, 'L') : "L" + std::to_string(i);
        const std::string right = "r" + std::to_string(i) + " ";
        list.append(left, right);
        expected.push_back(left + "%" + right);
    }
    auto texts = [](const EntryList& l) {
        std::vector<std::string> t;
        for (std::size_t i = 0; i < l.size(); ++i)
            t.push_back(l[i].text());
        return t;
    };
    EXPECT_EQ(texts(list), expected);
    const EntryList copy = list;
    list.truncate(1); // back below the limit, still wide
    list.append("again", "");
    EXPECT_EQ(texts(list), (std::vector<std::string>{expected[0], "again%"}));
    EXPECT_EQ(texts(copy), expected);
}

} // namespace
} // namespace patchsheet
