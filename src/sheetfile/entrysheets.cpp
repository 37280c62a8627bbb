/*
 * Measures every sheet once, in the constructor, and later serves rows by index straight from the
 * entry list without storing any text. Both passes trim in the same way, so the sizes reported
 * match the views that getRows() hands out.
 */
#include "sheetfile/entrysheets.h"

#include <algorithm>

namespace patchsheet::sheetfile {

EntrySheets::EntrySheets(const EntryList& entries, std::int64_t rowsPerSheet, bool trim)
    : m_entries(entries), m_trim(trim)
{
    m_sheets.resize(sheetsFor(entries.size(), rowsPerSheet));
    for (std::size_t s = 0; s < m_sheets.size(); ++s)
        m_sheets[s].name = sheetfile::sheetName(s);
    // The used range as a sheet's cells would hold it: an empty piece is no cell.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SheetPlace place = placeOf(i, rowsPerSheet);
        Sheet& sheet = m_sheets[place.sheet];
        // Rows count from 1, so this is the entry that opens the sheet.
        if (place.row == 1)
            sheet.firstEntry = i;
        const Entry entry = entries[i];
        const std::string_view left = trim ? trimmedValue(entry.left) : entry.left;
        const std::string_view right = trim ? trimmedValue(entry.right) : entry.right;
        if (left.empty() && right.empty())
            continue;
        // Empty rows in between still count: with text only in rows 1 and 4, rows ends as 4.
        sheet.rows = place.row;
        sheet.columns = std::max<std::int64_t>(sheet.columns, right.empty() ? 1 : 2);
        sheet.bytes += left.size() + right.size();
    }
}

void EntrySheets::getRows(std::size_t sheet, std::int64_t first, std::int64_t count,
                          std::string_view* out) const
{
    const Sheet& s = m_sheets[sheet];
    // With firstEntry 100 and first 3, reading starts at entry 102.
    const std::size_t from = s.firstEntry + static_cast<std::size_t>(first - 1);
    for (std::size_t i = from; i < from + static_cast<std::size_t>(count); ++i) {
        const Entry entry = m_entries[i];
        *out++ = m_trim ? trimmedValue(entry.left) : entry.left;
        // `out` is filled row by row and needs room for count times the sheet's columns.
        if (s.columns == 2)
            *out++ = m_trim ? trimmedValue(entry.right) : entry.right;
    }
}

std::string_view trimmedValue(std::string_view s)
{
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    // For "  ab " first is 2 and the last non-blank is 3, giving length 2.
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

} // namespace patchsheet::sheetfile
