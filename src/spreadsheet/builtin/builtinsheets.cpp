#include "builtinsheets.h"

#include "textcodec.h"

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

} // namespace patchsheet::spreadsheet
