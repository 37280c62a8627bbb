// The export into the built-in application: its blocks are laid out on
// several threads and put into the sheets one after the other, so each cell
// must come back where its entry is, at the edges of blocks and of sheets,
// with cells too long for a byte's length among them.

#include "readback.h"
#include "recordedprompts.h"
#include "spreadsheet/builtin/builtinapplication.h"
#include "spreadsheet/builtin/builtinworksheet.h"
#include "spreadsheet/export.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

namespace patchsheet::spreadsheet {
namespace {

using testing::Rows;

constexpr std::size_t kBlock = 16'384; // the rows of one bulk call

// Entries named by their position; around each block's edge and in the
// middle of the second block, pieces of 254, 255, 300 and 20,000 bytes, whose
// lengths a block keeps beside its byte-long ones; the last `emptyAtEnd`
// entries have two empty pieces.
EntryList entriesOf(std::size_t count, std::size_t emptyAtEnd)
{
    EntryList entries;
    for (std::size_t i = 0; i < count; ++i) {
        std::string left = "P" + std::to_string(i) + " ";
        std::string right = "B" + std::to_string(i);
        switch (i % kBlock) {
        case kBlock - 1:
            left.resize(300, 'l');
            break;
        case 0:
            right.resize(255, 'r');
            break;
        case 1:
            left.resize(254, 'l');
            break;
        case 100:
            right.resize(i / kBlock == 1 ? 20'000 : 256, 'r');
            break;
        default:
            break;
        }
        if (i + emptyAtEnd >= count)
            left.clear(), right.clear();
        entries.append(left, right);
    }
    return entries;
}

struct Case {
    const char* intent;
    std::size_t entries;
    std::int64_t rowsPerSheet;
    std::size_t emptyAtEnd;
};

class ExportLayoutTest : public ::testing::TestWithParam<Case> {
protected:
    testing::RecordedPrompts m_prompts;
};

TEST_P(ExportLayoutTest, everyCellComesBackFromTheEntryAtItsPlace)
{
    const Case& c = GetParam();
    const EntryList entries = entriesOf(c.entries, c.emptyAtEnd);
    const std::shared_ptr<Application> app = makeBuiltinApplication(m_prompts);
    std::shared_ptr<Workbook> book;
    const ExportResult result =
        exportEntries(*app, book, entries, {.rowsPerSheet = c.rowsPerSheet});
    ASSERT_TRUE(book);
    EXPECT_FALSE(result.noSheet || result.sheetNotAdded || result.noWorkbook);
    EXPECT_EQ(result.written, c.entries);

    const auto perSheet = static_cast<std::size_t>(c.rowsPerSheet);
    const std::size_t sheets = (c.entries + perSheet - 1) / perSheet;
    ASSERT_EQ(book->Sheets().Count(), sheets);
    std::vector<Rows> expected(sheets);
    for (std::size_t s = 0; s < sheets; ++s) {
        const auto sheet = std::dynamic_pointer_cast<BuiltinWorksheet>(
            book->Sheets().Item("Sheet" + std::to_string(s + 1)));
        ASSERT_TRUE(sheet) << "Sheet" << s + 1;
        for (std::size_t i = s * perSheet; i < std::min(c.entries, (s + 1) * perSheet); ++i) {
            const Entry entry = entries[i];
            const auto row = static_cast<std::int64_t>(i - s * perSheet + 1);
            // The cells refer to the list's own characters, each at its place.
            ASSERT_EQ(sheet->cells().text(row, 1), entry.left) << "entry " << i;
            ASSERT_EQ(sheet->cells().text(row, 2), entry.right) << "entry " << i;
            if (!entry.left.empty()) {
                ASSERT_EQ(sheet->cells().text(row, 1).data(), entry.left.data()) << "entry " << i;
            }
            expected[s].push_back({std::string(entry.left), std::string(entry.right)});
        }
        expected[s] = testing::trimmed(expected[s]);
        EXPECT_EQ(sheet->cells().rowCount(), static_cast<std::int64_t>(expected[s].size()));
    }

    // And as another program reads the saved file.
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/export.xlsx";
    ASSERT_TRUE(book->Close(true, path).saved);
    for (std::size_t s = 0; s < sheets; ++s) {
        const testing::ReadBack back = testing::readBack(path, static_cast<int>(s));
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.rows, expected[s]) << "Sheet" << s + 1;
    }
    app->Quit();
}

// Test names show the intent.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.intent;
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, ExportLayoutTest,
    ::testing::Values(Case{"blocksOfOneSheetTheLastShortAndEmptyAtItsEnd", 2 * kBlock + 5,
                           Worksheet::kMaxRows, 3},
                      Case{"aSheetEndsInsideTheSecondBlock", 2 * kBlock + 5, 20'000, 0},
                      Case{"aSheetOfOneBlockThenOneRow", kBlock + 1, kBlock, 0},
                      Case{"sheetsShorterThanABlock", 1'000, 333, 1}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.intent); });

} // namespace
} // namespace patchsheet::spreadsheet
