#include "spreadsheet/export.h"

#include "sheetfile/sheetlayout.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace patchsheet::spreadsheet {
namespace {

// The rows handed to a sheet in one call: the sheet is looked up afresh for
// each block, as the application may have lost it meanwhile. Their texts'
// views (half a megabyte) are all the export holds beside what the sheet keeps.
constexpr std::size_t kBlockRows = 16'384;

} // namespace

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
    const auto rowsPerSheet =
        static_cast<std::size_t>(sheetfile::rowsOnASheet(options.rowsPerSheet));
    // The workbook may refer to the entries' texts rather than copy them.
    const std::shared_ptr<const void> keeper = List1.keeper();
    std::vector<std::string_view> texts;
    for (std::size_t i = 0; i < n;) {
        const sheetfile::SheetPlace place = sheetfile::placeOf(i, options.rowsPerSheet);
        const std::string sheetName = sheetfile::sheetName(place.sheet);
        if (place.row == 1 && place.sheet > 0 && !xlBook->Sheets().Add(sheetName)) {
            result.sheetNotAdded = true;
            result.sheet = sheetName;
            break;
        }
        // A block never runs past the sheet's last row.
        const std::size_t count =
            std::min({kBlockRows, n - i, rowsPerSheet - static_cast<std::size_t>(place.row - 1)});
        texts.clear();
        for (std::size_t k = i; k < i + count; ++k) {
            if (k % kProgressRows == 0 && k > 0)
                progress.advance(k, n, Progress::Unit::Rows);
            const Entry entry = List1[k];
            texts.push_back(entry.left);
            texts.push_back(entry.right);
        }
        const std::shared_ptr<Worksheet> sheet = xlBook->Sheets().Item(sheetName);
        if (!sheet || !sheet->setRows(place.row, 2, texts, keeper)) {
            result.noSheet = true;
            result.sheet = sheetName;
            break;
        }
        result.written += count;
        i += count;
    }
    result.notWritten = n - result.written;
    return result;
}

} // namespace patchsheet::spreadsheet
