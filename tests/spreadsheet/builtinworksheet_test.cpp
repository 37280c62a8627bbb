/*
 * Checks the built-in sheet through two ways of writing, cell by cell and as blocks of rows, and
 * reads the result back as values, counts and raw pointers. The block tests build one string, cut
 * it into adjacent views and hand these to the sheet with the shared pointer that owns the
 * characters. A weak pointer to the same string then tells whether the sheet still holds it. Equal
 * pointers mean the sheet refers to the characters, while an expired weak pointer after the test
 * drops its own reference means it copied them.
 */
#include "spreadsheet/builtin/builtinworksheet.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace patchsheet::spreadsheet {
namespace {

TEST(BuiltinWorksheet, robustnessPositionsPastTheSheetAreIgnored)
{
    BuiltinWorksheet sheet("Sheet1");
    sheet.Cells(Worksheet::kMaxRows + 1, 1).setValue("lost");
    sheet.Cells(1, Worksheet::kMaxColumns + 1).setValue("lost");
    // The last corner is still a valid position. Had either write above been stored, one of the
    // counts below would be a maximum plus one.
    sheet.Cells(Worksheet::kMaxRows, Worksheet::kMaxColumns).setValue("last");
    EXPECT_EQ(sheet.cells().rowCount(), Worksheet::kMaxRows);
    EXPECT_EQ(sheet.cells().columnCount(), Worksheet::kMaxColumns);
    EXPECT_EQ(sheet.Cells(Worksheet::kMaxRows, Worksheet::kMaxColumns).Value(), "last");
}

TEST(BuiltinWorksheet, nominalListenerHearsOnceUntilRearmed)
{
    BuiltinWorksheet sheet("Sheet1");
    int calls = 0;
    sheet.setChangeListener([&calls] { ++calls; });
    // The first of the 1,000 writes uses up the listener's one call; the other 999 are silent
    // until it is rearmed.
    for (int row = 1; row <= 1000; ++row)
        sheet.Cells(row, 1).setValue("x");
    EXPECT_EQ(calls, 1);
    sheet.rearmChangeListener();
    sheet.Cells(1, 2).setValue("y");
    EXPECT_EQ(calls, 2);
}

// Characters nobody changes while their keeper lives, as the entry list keeps its own.
class KeptRows : public ::testing::Test {
protected:
    std::shared_ptr<const void> keep(std::string chars)
    {
        // The pointer returned as `const void` shares its count with this string, so the string is
        // destroyed properly whoever drops the last reference. `m_watch` is weak and does not
        // prolong its life.
        auto owned = std::make_shared<const std::string>(std::move(chars));
        m_watch = owned;
        return owned;
    }
    // The texts of `lengths` one after the other in what `keeper` keeps.
    static std::vector<std::string_view> cut(const std::shared_ptr<const void>& keeper,
                                             const std::vector<std::size_t>& lengths)
    {
        // The cast holds only for a keeper made by keep(). The lengths may not add up to more than
        // the string holds, since remove_prefix past the end is undefined.
        std::string_view all = *static_cast<const std::string*>(keeper.get());
        std::vector<std::string_view> texts;
        for (const std::size_t n : lengths) {
            texts.push_back(all.substr(0, n));
            all.remove_prefix(n);
        }
        return texts;
    }
    bool released() const { return m_watch.expired(); }

    std::weak_ptr<const std::string> m_watch;
};

TEST_F(KeptRows, nominalABlockRefersToTheKeptTextsAndOutlivesTheirHolder)
{
    std::shared_ptr<const void> keeper = keep("P1 b1 P2 b2 ");
    const std::vector<std::string_view> texts = cut(keeper, {3, 3, 3, 3});
    auto sheet = std::make_unique<BuiltinWorksheet>("Sheet1");
    ASSERT_TRUE(sheet->setRows(1, 2, texts, keeper));
    // From here the sheet has the sole reference, so the views in `texts` stay valid just as long
    // as the sheet does.
    keeper.reset();
    EXPECT_FALSE(released());
    // Texts fill the block row by row: row 2, column 1 of two columns is index (2 - 1) * 2 + 0 =
    // 2, "P2 ".
    EXPECT_EQ(sheet->cells().text(2, 1).data(), texts[2].data()) << "copied, not referred to";
    EXPECT_EQ(sheet->Cells(1, 1).Value(), "P1 ");
    EXPECT_EQ(sheet->Cells(2, 2).Value(), "b2 ");
    EXPECT_EQ(sheet->cells().rowCount(), 2);
    EXPECT_EQ(sheet->cells().columnCount(), 2);
    EXPECT_EQ(sheet->cells().textBytes(), 12u);
    sheet.reset();
    EXPECT_TRUE(released());
}

TEST_F(KeptRows, edgeTextsApartOrWithoutAKeeperAreCopied)
{
    std::shared_ptr<const void> keeper = keep("P1 b1 P2 b2 ");
    std::vector<std::string_view> apart = cut(keeper, {3, 3, 3, 3});
    std::swap(apart[1], apart[2]); // no longer one after the other
    BuiltinWorksheet sheet("Sheet1");
    // The swapped order makes row 1 "P1 ", "P2 " and row 2 "b1 ", "b2 ". The keeper is passed, yet
    // must not be held on to.
    sheet.setRows(1, 2, apart, keeper);
    const std::vector<std::string_view> unkept = cut(keeper, {3, 3});
    // These two are adjacent, but with no keeper nothing would guarantee their life, so they have
    // to be copied as well.
    sheet.setRows(3, 2, unkept, nullptr);
    keeper.reset();
    EXPECT_TRUE(released());
    EXPECT_EQ(sheet.Cells(1, 2).Value(), "P2 ");
    EXPECT_EQ(sheet.Cells(2, 1).Value(), "b1 ");
    EXPECT_EQ(sheet.Cells(3, 2).Value(), "b1 ");
}

// Blocks and single cells over one another: the last written wins, as it
// would cell by cell, and nothing else is lost.
TEST_F(KeptRows, nominalTheLastWriteWinsBetweenBlocksAndCells)
{
    std::shared_ptr<const void> keeper = keep("a1b1a2b2a3b3");
    const std::vector<std::string_view> texts = cut(keeper, {2, 2, 2, 2, 2, 2});
    BuiltinWorksheet sheet("Sheet1");
    sheet.Cells(2, 1).setValue("before");
    // Column 3 lies outside the two columns of the block written next, so this cell must survive
    // it.
    sheet.Cells(2, 3).setValue("beside");
    sheet.setRows(1, 2, texts, keeper);
    EXPECT_EQ(sheet.Cells(2, 1).Value(), "a2");
    EXPECT_EQ(sheet.Cells(2, 3).Value(), "beside");
    sheet.Cells(3, 2).setValue("after");
    // Writing an empty text counts as a write too: it must hide the block's "a1" and not let it
    // show through.
    sheet.Cells(1, 1).setValue("");
    EXPECT_EQ(sheet.Cells(3, 2).Value(), "after");
    EXPECT_EQ(sheet.Cells(1, 1).Value(), "");
    EXPECT_EQ(sheet.Cells(1, 2).Value(), "b1");
    EXPECT_EQ(sheet.Cells(3, 1).Value(), "a3");
    // A second block over part of the first.
    const std::vector<std::string_view> again = cut(keeper, {2, 2});
    // `again` is "a1", "b1", so row 3 now reads a1, b1 and the single cell "after" is covered in
    // its turn. Row 2 still comes from the first block.
    sheet.setRows(3, 2, again, keeper);
    EXPECT_EQ(sheet.Cells(3, 2).Value(), "b1");
    EXPECT_EQ(sheet.Cells(2, 2).Value(), "b2");
    EXPECT_EQ(sheet.cells().rowCount(), 3);
    EXPECT_EQ(sheet.cells().columnCount(), 3);
}

// Cells of every length, past a byte's and past the 64 cells between two
// starts the block keeps, read back where they are.
TEST_F(KeptRows, edgeLongCellsAndManyRowsReadBackInPlace)
{
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < 300; ++i)
        lengths.push_back(i % 7 == 0 ? 254 + i : i % 5);
    // Index 151 would have had length 1; 70,000 is also more than two bytes can count. It lands in
    // row 51, column 2.
    lengths[151] = 70'000;
    std::string chars;
    for (const std::size_t n : lengths)
        chars += std::string(n, static_cast<char>('a' + chars.size() % 26));
    std::shared_ptr<const void> keeper = keep(chars);
    const std::vector<std::string_view> texts = cut(keeper, lengths);
    BuiltinWorksheet sheet("Sheet1");
    sheet.setRows(1, 3, texts, keeper);
    std::vector<std::string_view> rows(texts.size());
    // Fills 100 rows of 3 columns, row after row, so `rows` needs room for all 300 views.
    sheet.cells().getRows(1, 100, rows.data());
    for (std::size_t k = 0; k < texts.size(); ++k) {
        ASSERT_EQ(
            sheet.cells()
                .text(static_cast<std::int64_t>(k / 3 + 1), static_cast<std::int64_t>(k % 3 + 1))
                .data(),
            texts[k].data())
            << "cell " << k;
        // Empty texts are compared by pointer as well, so a cell of length 0 must still point to
        // its place in the characters.
        ASSERT_EQ(rows[k].data(), texts[k].data()) << "cell " << k;
        ASSERT_EQ(rows[k].size(), texts[k].size()) << "cell " << k;
    }
    EXPECT_EQ(sheet.cells().textBytes(), chars.size());
}

TEST_F(KeptRows, edgeEmptyTextsAtTheEndAndPastTheLastRowAreNoCells)
{
    std::shared_ptr<const void> keeper = keep("a1a2");
    const std::vector<std::string_view> texts = cut(keeper, {2, 0, 2, 0, 0, 0});
    BuiltinWorksheet sheet("Sheet1");
    sheet.setRows(1, 2, texts, keeper);
    // The lengths give rows (a1, empty), (a2, empty), (empty, empty): the third row and the second
    // column hold no text and do not count.
    EXPECT_EQ(sheet.cells().rowCount(), 2);
    EXPECT_EQ(sheet.cells().columnCount(), 1);
    BuiltinWorksheet last("Sheet2");
    // Of the two rows "a", "1" and "a", "2" the first fits on the last row of the sheet; the
    // second falls past it and is dropped.
    last.setRows(Worksheet::kMaxRows, 2, cut(keeper, {1, 1, 1, 1}), keeper);
    EXPECT_EQ(last.cells().rowCount(), Worksheet::kMaxRows);
    EXPECT_EQ(last.Cells(Worksheet::kMaxRows, 2).Value(), "1");
}

} // namespace
} // namespace patchsheet::spreadsheet
