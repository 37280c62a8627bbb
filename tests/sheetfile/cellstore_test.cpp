#include "sheetfile/cellstore.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace patchsheet::sheetfile {
namespace {

struct Write {
    std::int64_t row, column;
    std::string text;
};
struct Read {
    std::int64_t row, column;
    std::string text;
};
struct StoreCase {
    const char* name;
    std::vector<Write> writes;
    std::vector<Read> reads;
    std::int64_t rows, columns; // the used range afterwards
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const StoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class CellStoreTable : public ::testing::TestWithParam<StoreCase> {};

TEST_P(CellStoreTable, holdsWhatWasWritten)
{
    const StoreCase& c = GetParam();
    CellStore store;
    for (const Write& w : c.writes)
        store.set(w.row, w.column, w.text);
    for (const Read& r : c.reads)
        EXPECT_EQ(store.text(r.row, r.column), r.text)
            << "at row " << r.row << ", column " << r.column;
    EXPECT_EQ(store.rowCount(), c.rows);
    EXPECT_EQ(store.columnCount(), c.columns);
}

const std::string kLong(40'000, 'x'); // a three-byte length prefix
const std::string kMid(200, 'y');     // a two-byte length prefix
const std::string kBinary("a\0b\xff", 4);

INSTANTIATE_TEST_SUITE_P(
    Cases, CellStoreTable,
    ::testing::Values(
        StoreCase{"nominal_two_columns_in_order",
                  {{1, 1, "P1 "}, {1, 2, "b1 "}, {2, 1, "P2 "}, {2, 2, "b2 "}},
                  {{1, 1, "P1 "}, {1, 2, "b1 "}, {2, 1, "P2 "}, {2, 2, "b2 "}, {3, 1, ""}},
                  2,
                  2},
        StoreCase{"nominal_text_kept_exactly",
                  {{1, 1, "00123"}, {2, 1, "=1+1"}, {3, 1, " a\tb\r\n"}, {4, 1, kBinary}},
                  {{1, 1, "00123"}, {2, 1, "=1+1"}, {3, 1, " a\tb\r\n"}, {4, 1, kBinary}},
                  4,
                  1},
        StoreCase{"nominal_long_texts_around_prefix_sizes",
                  {{1, 1, kLong}, {1, 2, kMid}, {2, 1, std::string(127, 'z')}},
                  {{1, 1, kLong}, {1, 2, kMid}, {2, 1, std::string(127, 'z')}},
                  2,
                  2},
        StoreCase{"nominal_overwrite_keeps_the_last",
                  {{1, 1, "first"}, {1, 1, kMid}, {1, 1, "last"}},
                  {{1, 1, "last"}},
                  1,
                  1},
        StoreCase{"edge_sparse_far_cell",
                  {{1'048'576, 16'384, "corner"}},
                  {{1'048'576, 16'384, "corner"}, {1, 1, ""}, {1'048'575, 16'384, ""}},
                  1'048'576,
                  16'384},
        StoreCase{"edge_clearing_shrinks_the_used_range",
                  {{1, 1, "a"}, {5, 3, "far"}, {5, 3, ""}},
                  {{1, 1, "a"}, {5, 3, ""}},
                  1,
                  1},
        StoreCase{"edge_clearing_a_cell_never_set_changes_nothing",
                  {{2, 2, "b"}, {9, 9, ""}, {1, 1, ""}},
                  {{2, 2, "b"}},
                  2,
                  2},
        StoreCase{"robustness_positions_before_the_first_are_ignored",
                  {{0, 1, "no"}, {1, 0, "no"}, {-3, -3, "no"}},
                  {{0, 1, ""}, {1, 0, ""}, {-3, -3, ""}},
                  0,
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CellStore, robustnessOverwritingOneCellOftenKeepsTheArenaSmall)
{
    CellStore store;
    store.set(1, 2, "kept");
    for (int i = 0; i < 100'000; ++i)
        store.set(1, 1, std::to_string(i) + std::string(50, '.'));
    EXPECT_EQ(store.text(1, 1), "99999" + std::string(50, '.'));
    EXPECT_EQ(store.text(1, 2), "kept");
    // Without compaction the arena would hold every text ever written (> 5 MB).
    EXPECT_LT(store.arenaSize(), 64u * 1024u);
}

// Texts handed with a keeper: the store refers to them without a copy and
// holds the keeper for as long as a cell, in it or in a copy of it, may.
class KeptTexts : public ::testing::Test {
protected:
    // A buffer of characters that nobody changes while `keeper` lives.
    std::shared_ptr<const void> keep(std::string chars)
    {
        auto owned = std::make_shared<const std::string>(std::move(chars));
        m_watch = owned;
        return owned;
    }
    static std::string_view within(const std::shared_ptr<const void>& keeper, std::size_t at,
                                   std::size_t n)
    {
        return std::string_view(*static_cast<const std::string*>(keeper.get())).substr(at, n);
    }
    bool released() const { return m_watch.expired(); }

    std::weak_ptr<const std::string> m_watch;
};

TEST_F(KeptTexts, nominalReferredTextsReadBackAndOutliveTheirHolder)
{
    std::shared_ptr<const void> keeper = keep("P1 b1 P2 b2 ");
    auto store = std::make_unique<CellStore>();
    // In any order: a text may lie before the first one the store saw.
    store->set(2, 1, within(keeper, 6, 3), keeper);
    store->set(2, 2, within(keeper, 9, 3), keeper);
    store->set(1, 1, within(keeper, 0, 3), keeper);
    store->set(1, 2, within(keeper, 3, 3), keeper);
    EXPECT_EQ(store->arenaSize(), 0u); // nothing copied
    // ... yet the texts count where the writers size their pieces by them
    EXPECT_EQ(store->textBytes(), 12u);
    keeper.reset();
    EXPECT_FALSE(released());
    const CellStore copy = *store;
    store->set(1, 1, "own"); // overwriting a referred cell with a copied text
    EXPECT_EQ(store->text(1, 1), "own");
    store.reset();
    EXPECT_FALSE(released()); // the copy still refers to it
    EXPECT_EQ(copy.text(1, 1), "P1 ");
    EXPECT_EQ(copy.text(1, 2), "b1 ");
    EXPECT_EQ(copy.text(2, 1), "P2 ");
    EXPECT_EQ(copy.text(2, 2), "b2 ");
    EXPECT_EQ(copy.rowCount(), 2);
}

TEST_F(KeptTexts, edgeWhatNoSlotCanReferToIsCopied)
{
    const std::string longText(70'000, 'x'); // past a reference slot's length
    std::shared_ptr<const void> keeper = keep(longText);
    CellStore store;
    store.set(1, 1, within(keeper, 0, longText.size()), keeper);
    store.set(2, 1, "no keeper", nullptr);
    store.set(3, 1, within(keeper, 0, 0), keeper); // empty: clears, as set() does
    // More holders than a store refers to: the rest are copied.
    std::vector<std::shared_ptr<const void>> many;
    for (int i = 0; i < 200; ++i) {
        many.push_back(std::make_shared<const std::string>("k" + std::to_string(i)));
        const auto& text = *static_cast<const std::string*>(many.back().get());
        store.set(4 + i, 2, text, many.back());
    }
    keeper.reset();
    many.clear();
    EXPECT_EQ(store.text(1, 1), longText);
    EXPECT_EQ(store.text(2, 1), "no keeper");
    EXPECT_EQ(store.text(3, 1), "");
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(store.text(4 + i, 2), "k" + std::to_string(i)) << "holder " << i;
    EXPECT_TRUE(released()); // copied, so not held
}

// A column of kept texts near each other takes the compact form; a text that
// form cannot hold, written among them, turns the column back into full slots
// without losing a cell.
struct Disturbance {
    const char* name;
    std::size_t at;     // where in the kept buffer the text written into row 50 starts
    std::size_t length; // its length there
    bool kept;          // handed with the keeper, else copied
};

void PrintTo(const Disturbance& d, std::ostream* os)
{
    *os << d.name;
}

class CompactColumn : public ::testing::TestWithParam<Disturbance> {};

TEST_P(CompactColumn, everyCellReadsBackAfterADisturbance)
{
    const Disturbance& d = GetParam();
    std::string chars(6u << 20, '.'); // room for texts far apart
    for (std::size_t i = 0; i < chars.size(); ++i)
        chars[i] = static_cast<char>('a' + i % 26);
    const auto kept = std::make_shared<const std::string>(std::move(chars));
    const std::string_view all(*kept);
    CellStore store;
    // Rows 1..100 in column 2, each text 7 characters, one after another from 1000 on.
    for (int row = 1; row <= 100; ++row)
        store.set(row, 2, all.substr(1000 + 7 * row, 7), kept);
    const std::string_view odd = all.substr(d.at, d.length);
    if (d.kept)
        store.set(50, 2, odd, kept);
    else
        store.set(50, 2, std::string(odd));
    store.set(100, 2, ""); // a cleared last cell shrinks the used range
    for (int row = 1; row < 100; ++row)
        ASSERT_EQ(store.text(row, 2), row == 50 ? odd : all.substr(1000 + 7 * row, 7))
            << "row " << row;
    EXPECT_EQ(store.rowCount(), 99);
    const CellStore copy = store;
    EXPECT_EQ(copy.text(50, 2), odd);
    EXPECT_EQ(copy.text(51, 2), all.substr(1000 + 7 * 51, 7));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompactColumn,
    ::testing::Values(Disturbance{"nominal_near_its_group", 1000 + 7 * 60, 5, true},
                      Disturbance{"edge_a_copied_text", 0, 9, false},
                      Disturbance{"edge_longer_than_a_compact_cell", 2000, 1500, true},
                      Disturbance{"edge_far_from_its_group", 5u << 20, 7, true},
                      Disturbance{"edge_before_its_group", 10, 7, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace patchsheet::sheetfile
