#include "export.h"

#include <algorithm>

namespace patchsheet::spreadsheet {
namespace {

// The sheet is looked up afresh for every cell, as the application may have
// lost it meanwhile; false when there is no sheet named "Sheet1".
bool writeCell(Workbook& book, std::int64_t row, std::int64_t column, std::string_view text)
{
    const std::shared_ptr<Worksheet> sheet = book.Sheets().Item("Sheet1");
    if (!sheet)
        return false;
    sheet->Cells(row, column).setValue(text);
    return true;
}

} // namespace

ExportResult exportEntries(Application& xlApp, std::shared_ptr<Workbook>& xlBook,
                           const EntryList& List1)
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
    const auto rows = std::min<std::size_t>(n, Worksheet::kMaxRows);
    result.notWritten = n - rows;
    for (std::size_t i = 0; i < rows; ++i) {
        const Entry entry = List1[i];
        const auto row = static_cast<std::int64_t>(i) + 1;
        if (!writeCell(*xlBook, row, 1, entry.left) || !writeCell(*xlBook, row, 2, entry.right)) {
            result.noSheet = true;
            result.notWritten = n - i;
            break;
        }
        ++result.written;
    }
    return result;
}

} // namespace patchsheet::spreadsheet
