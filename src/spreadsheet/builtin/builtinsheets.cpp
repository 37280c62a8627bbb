#include "builtinsheets.h"

#include <algorithm>

namespace patchsheet::spreadsheet {
namespace {

bool sameName(std::string_view a, std::string_view b)
{
    auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

BuiltinSheets::BuiltinSheets()
{
    m_sheets.push_back(std::make_shared<BuiltinWorksheet>("Sheet1"));
}

std::shared_ptr<Worksheet> BuiltinSheets::Item(std::string_view name)
{
    for (const auto& sheet : m_sheets)
        if (sameName(sheet->name(), name))
            return sheet;
    return nullptr;
}

} // namespace patchsheet::spreadsheet
