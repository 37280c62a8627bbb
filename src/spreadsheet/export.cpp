#include "spreadsheet/export.h"

#include <algorithm>

namespace patchsheet::spreadsheet {
namespace {

std::int64_t clampedRows(std::int64_t rowsPerSheet)
{
    return std::clamp<std::int64_t>(rowsPerSheet, 1, Worksheet::kMaxRows);
}

// The sheet is looked up afresh for every cell, as the application may have
// lost it meanwhile; false when there is no sheet of that name.
bool writeCell(Workbook& book, const std::string& sheetName, std::int64_t row, std::int64_t column,
               std::string_view text, const std::shared_ptr<const void>& keeper)
{
    const std::shared_ptr<Worksheet> sheet = book.Sheets().Item(sheetName);
    if (!sheet)
        return false;
    sheet->Cells(row, column).setValue(text, keeper);
    return true;
}

} // namespace

std::string sheetNameFor(std::size_t position, std::int64_t rowsPerSheet)
{
    const auto rows = static_cast<std::size_t>(clampedRows(rowsPerSheet));
    return "Sheet" + std::to_string(position / rows + 1);
}

ExportResult exportEntries(Application& xlApp, std::shared_ptr<Workbook>& xlBook,
                           const EntryList& List1, const ExportOptions& options, Progress& progress)
{
    ExportResult result;
    xlBook = xlApp.Workbooks().Add();
    if (!xlBook) {
        result.noWorkbook = true;
        result.notWritten = List1.size();
        return result;
    }
    xlApp.setVisible(true);

    const std::size_t n = List1.size();
    const std::int64_t rowsPerSheet = clampedRows(options.rowsPerSheet);
    std::string sheetName = "Sheet1";
    // The workbook may refer to the entries' texts rather than copy them.
    const std::shared_ptr<const void> keeper = List1.keeper();
    for (std::size_t i = 0; i < n; ++i) {
        if (i % kProgressRows == 0 && i > 0)
            progress.advance(i, n, Progress::Unit::Rows);
        const Entry entry = List1[i];
        const auto row = static_cast<std::int64_t>(i) % rowsPerSheet + 1;
        if (row == 1 && i > 0) {
            sheetName = sheetNameFor(i, rowsPerSheet);
            if (!xlBook->Sheets().Add(sheetName)) {
                result.sheetNotAdded = true;
                result.sheet = sheetName;
                result.notWritten = n - i;
                break;
            }
        }
        if (!writeCell(*xlBook, sheetName, row, 1, entry.left, keeper) ||
            !writeCell(*xlBook, sheetName, row, 2, entry.right, keeper)) {
            result.noSheet = true;
            result.sheet = sheetName;
            result.notWritten = n - i;
            break;
        }
        ++result.written;
    }
    return result;
}

} // namespace patchsheet::spreadsheet
