/*
 * Lays entries out in memory as sheets of two columns, starting a new sheet when the current one
 * is full. Trimming only narrows the view of a text, so the list's keeper covers trimmed pieces as
 * well. namedSheets turns the result into the writers' form.
 */
#include "spreadsheet/entrysheets.h"

#include "spreadsheet/export.h"

#include <algorithm>

namespace patchsheet::spreadsheet {

std::vector<EntrySheet> sheetsOfEntries(const EntryList& entries, std::int64_t rowsPerSheet,
                                        bool trim)
{
    // At least 1, so the modulo below never divides by zero.
    const auto perSheet =
        static_cast<std::size_t>(std::clamp<std::int64_t>(rowsPerSheet, 1, Worksheet::kMaxRows));
    std::vector<EntrySheet> sheets;
    // The cells refer to the entries' texts, which outlive the list if need be.
    const std::shared_ptr<const void> keeper = entries.keeper();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i % perSheet == 0)
            sheets.push_back({sheetNameFor(i, rowsPerSheet), {}});
        sheetfile::CellStore& cells = sheets.back().cells;
        const Entry entry = entries[i];
        // With 3 rows per sheet, entry 3 opens the second sheet at row 1 and entry 4 takes row 2.
        const auto row = static_cast<std::int64_t>(i % perSheet) + 1;
        cells.set(row, 1, trim ? trimmedValue(entry.left) : entry.left, keeper);
        cells.set(row, 2, trim ? trimmedValue(entry.right) : entry.right, keeper);
    }
    if (sheets.empty())
        sheets.push_back({"Sheet1", {}});
    return sheets;
}

std::vector<sheetfile::NamedSheet> namedSheets(const std::vector<EntrySheet>& sheets)
{
    std::vector<sheetfile::NamedSheet> named;
    named.reserve(sheets.size());
    for (const EntrySheet& sheet : sheets)
        named.push_back({sheet.name, sheet.cells});
    return named;
}

std::string_view trimmedValue(std::string_view s)
{
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    // For " a b\n" the first kept index is 1 and the last is 3, so 3 characters stay.
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

} // namespace patchsheet::spreadsheet
