/*
 * Checks how a flat list of entries is spread over sheets: where one entry lands, how many sheets
 * a list takes and what they are called.
 */
#include "sheetfile/sheetlayout.h"

#include <gtest/gtest.h>

namespace patchsheet::sheetfile {
namespace {

struct PlaceCase {
    const char* intent;
    // Counts from 0, as sheet does, while row counts from 1: position 7 at three rows a sheet
    // gives sheet 7 / 3 = 2 and row 7 % 3 + 1 = 2.
    std::size_t position;
    // Values outside 1 to kMaxRows must act as the nearer bound.
    std::int64_t rowsPerSheet;
    std::size_t sheet;
    std::int64_t row;
};

TEST(SheetLayout, entriesFillASheetThenGoOnInTheNext)
{
    const PlaceCase cases[] = {
        {"nominal: the first entry", 0, kMaxRows, 0, 1},
        {"nominal: a sheet's last row", kMaxRows - 1, kMaxRows, 0, kMaxRows},
        {"nominal: the row after it starts Sheet2", kMaxRows, kMaxRows, 1, 1},
        {"nominal: three rows a sheet", 7, 3, 2, 2},
        {"edge: more rows than a sheet has are a sheet's", kMaxRows, kMaxRows + 5, 1, 1},
        {"edge: no rows a sheet are one", 2, 0, 2, 1},
        {"edge: fewer than none are one", 1, -4, 1, 1},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.intent);
        const SheetPlace place = placeOf(c.position, c.rowsPerSheet);
        EXPECT_EQ(place.sheet, c.sheet);
        EXPECT_EQ(place.row, c.row);
    }
}

TEST(SheetLayout, everyListTakesAtLeastOneSheetNamedInTurn)
{
    EXPECT_EQ(sheetsFor(0), 1u);
    EXPECT_EQ(sheetsFor(1), 1u);
    EXPECT_EQ(sheetsFor(kMaxRows), 1u);
    EXPECT_EQ(sheetsFor(kMaxRows + 1), 2u);
    EXPECT_EQ(sheetsFor(7, 3), 3u);
    // An exact multiple must not add an empty last sheet.
    EXPECT_EQ(sheetsFor(6, 3), 2u);
    EXPECT_EQ(sheetName(0), "Sheet1");
    EXPECT_EQ(sheetName(11), "Sheet12");
}

} // namespace
} // namespace patchsheet::sheetfile
