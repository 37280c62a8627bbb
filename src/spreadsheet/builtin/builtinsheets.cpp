/*
 * Keeps a workbook's sheets in the order they were added and finds them by name, one after
 * another, starting out with one sheet.
 */
#include "spreadsheet/builtin/builtinsheets.h"

#include "sheetfile/textcodec.h"

namespace patchsheet::spreadsheet {
BuiltinSheets::BuiltinSheets()
{
    m_sheets.push_back(std::make_shared<BuiltinWorksheet>("Sheet1"));
}

std::shared_ptr<Worksheet> BuiltinSheets::Item(std::string_view name)
{
    for (const auto& sheet : m_sheets)
        if (sheetfile::equalsIgnoringAsciiCase(sheet->name(), name))
            return sheet;
    return nullptr;
}

std::shared_ptr<Worksheet> BuiltinSheets::Add(std::string_view name)
{
    // Item ignores letter case, so "SHEET1" is refused beside "Sheet1".
    if (name.empty() || Item(name))
        return nullptr;
    auto sheet = std::make_shared<BuiltinWorksheet>(std::string(name));
    m_sheets.push_back(sheet);
    if (m_added)
        m_added(sheet);
    return sheet;
}

} // namespace patchsheet::spreadsheet
