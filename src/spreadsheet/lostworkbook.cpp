#include "lostworkbook.h"

#include "automation.h"
#include "cellcheck.h"
#include "cellstore.h"
#include "saveflow.h"
#include "sheetwriter.h"

#include <algorithm>
#include <vector>

namespace patchsheet::spreadsheet {
namespace {

constexpr std::string_view kTitle = "Spreadsheet application";

std::string counted(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

struct SheetCells {
    std::string name;
    sheetfile::CellStore cells;
};

// One row per entry, as the export writes them: a sheet's last row full, the
// next entries go on to the next sheet.
std::vector<SheetCells> cellsOf(const EntryList& entries)
{
    std::vector<SheetCells> sheets;
    for (std::size_t i = 0; i < entries.size() || sheets.empty(); ++i) {
        const auto row = static_cast<std::int64_t>(i % Worksheet::kMaxRows) + 1;
        if (row == 1)
            sheets.push_back({"Sheet" + std::to_string(sheets.size() + 1), {}});
        if (i >= entries.size())
            break;
        const Entry entry = entries[i];
        sheets.back().cells.set(row, 1, entry.left);
        sheets.back().cells.set(row, 2, entry.right);
    }
    return sheets;
}

} // namespace

bool offerToSaveLostWorkbook(Prompts& prompts, const std::string& bookName,
                             const std::string& filename, const EntryList& entries)
{
    const std::string held = counted(entries.size());
    if (!prompts.askYesNo(kTitle,
                          "The spreadsheet application has ended, and the workbook \"" + bookName +
                              "\" went with it unsaved. patchsheet still holds " + "its " + held +
                              " and can save them itself. Do you want to save them?"))
        return true;
    const std::vector<SheetCells> taken = cellsOf(entries);
    std::vector<sheetfile::NamedSheet> sheets;
    sheets.reserve(taken.size());
    for (const SheetCells& sheet : taken)
        sheets.push_back({sheet.name, sheet.cells});
    WorkbookSaver saver;
    saver.check = [&sheets](FileFormat format) { return sheetfile::checkCells(sheets, format); };
    saver.write = [&sheets](const std::string& path, FileFormat format, bool mend,
                            std::string& error) {
        sheetfile::WriteOptions options;
        options.cutLongCells = mend;
        return sheetfile::writeWorkbookFile(sheets, path, format, error, options);
    };
    if (saveWorkbook(prompts, bookName, filename, saver).path)
        return true;
    prompts.message(Prompts::Icon::Warning, kTitle,
                    "Nothing was saved; the " + held + " are lost when patchsheet closes.");
    return false;
}

} // namespace patchsheet::spreadsheet
