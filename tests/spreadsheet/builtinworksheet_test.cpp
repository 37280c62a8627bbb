#include "spreadsheet/builtin/builtinworksheet.h"

#include <gtest/gtest.h>

namespace patchsheet::spreadsheet {
namespace {

TEST(BuiltinWorksheet, robustnessPositionsPastTheSheetAreIgnored)
{
    BuiltinWorksheet sheet("Sheet1");
    sheet.Cells(Worksheet::kMaxRows + 1, 1).setValue("lost");
    sheet.Cells(1, Worksheet::kMaxColumns + 1).setValue("lost");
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
    for (int row = 1; row <= 1000; ++row)
        sheet.Cells(row, 1).setValue("x");
    EXPECT_EQ(calls, 1);
    sheet.rearmChangeListener();
    sheet.Cells(1, 2).setValue("y");
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace patchsheet::spreadsheet
