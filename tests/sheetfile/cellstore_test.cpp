/*
 * Checks a sparse store of cell texts whose rows and columns count from 1. The table applies a
 * list of writes in order, then compares chosen cells and the used range with what is expected.
 * Two more tests cover the byte total after many overwrites and the block of rows handed out at
 * once.
 */
#include "sheetfile/cellstore.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace patchsheet::sheetfile {
namespace {

// Applied in the order listed, so a later write to the same position replaces an earlier one. An
// empty text clears the cell.
struct Write {
    std::int64_t row, column;
    std::string text;
};
// The text expected once all writes are done; "" stands for a cell that holds nothing.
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

// The reads come after the last write, so they see the final state and nothing in between. The
// used range is the highest row and column that still hold text.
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
// The explicit length keeps the NUL and what follows it, and the last byte is not valid UTF-8, so
// the text must be kept byte for byte.
const std::string kBinary("a\0b\xff", 4);

// 1,048,576 rows by 16,384 columns is the size of an .xlsx sheet, so the far cell is its last
// corner. Clearing the cell at 5, 3 brings the range back to 1 by 1, and clearing 9, 9, never set,
// must not extend it.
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

TEST(CellStore, robustnessOverwritingOneCellOftenKeepsOnlyTheLastText)
{
    CellStore store;
    store.set(1, 2, "kept");
    for (int i = 0; i < 100'000; ++i)
        store.set(1, 1, std::to_string(i) + std::string(50, '.'));
    EXPECT_EQ(store.text(1, 1), "99999" + std::string(50, '.'));
    // The neighbour in the same row must survive all the overwriting.
    EXPECT_EQ(store.text(1, 2), "kept");
    // What the writers size their work by: the texts there are, not all ever written.
    EXPECT_EQ(store.textBytes(), 55u + 4u);
    store.set(1, 1, "");
    EXPECT_EQ(store.textBytes(), 4u);
}

TEST(CellStore, nominalRowsComeOutAsTheWritersReadThem)
{
    CellStore store;
    store.set(1, 1, "a1");
    store.set(2, 3, "c2");
    store.set(3, 2, "b3");
    std::string_view rows[6];
    store.getRows(2, 2, rows);
    // Rows 2 and 3 come out one after the other, three cells each, as the widest row reaches
    // column 3. So "c2" is at index 2 and "b3" at 3 + 1 = 4; empty cells keep their place, and
    // "a1" from row 1 is absent.
    const std::string_view want[] = {"", "", "c2", "", "b3", ""};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(rows[i], want[i]) << "cell " << i;
}

} // namespace
} // namespace patchsheet::sheetfile
