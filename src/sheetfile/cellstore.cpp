/*
 * Keeps a sheet's texts in one vector per column, each only as long as its last filled row. set()
 * and clear() leave no empty string at a column's end and no empty column last, so the vectors'
 * sizes are the used range.
 */
#include "sheetfile/cellstore.h"

#include <algorithm>

namespace patchsheet::sheetfile {

void CellStore::set(std::int64_t row, std::int64_t column, std::string_view text)
{
    if (row < 1 || column < 1)
        return;
    if (text.empty()) {
        clear(row, column);
        return;
    }
    if (column > columnCount())
        m_columns.resize(static_cast<std::size_t>(column));
    std::vector<std::string>& cells = m_columns[column - 1];
    if (row > static_cast<std::int64_t>(cells.size()))
        cells.resize(static_cast<std::size_t>(row)); // grows geometrically, so appending is cheap
    std::string& cell = cells[row - 1];
    // The old size must be taken off before assign() replaces the text.
    m_textBytes = m_textBytes - cell.size() + text.size();
    cell.assign(text);
    m_rows = std::max(m_rows, row);
}

std::string_view CellStore::text(std::int64_t row, std::int64_t column) const
{
    if (row < 1 || column < 1 || column > columnCount())
        return {};
    const std::vector<std::string>& cells = m_columns[column - 1];
    return row > static_cast<std::int64_t>(cells.size()) ? std::string_view() : cells[row - 1];
}

// Fills `out` row by row, so it needs count * columnCount() slots; rows past a column's end give
// empty views.
void CellStore::getRows(std::int64_t first, std::int64_t count, std::string_view* out) const
{
    for (std::int64_t row = first; row < first + count; ++row) {
        for (std::int64_t column = 1; column <= columnCount(); ++column)
            *out++ = text(row, column);
    }
}

// Relies on set() having refused a row or column below 1.
void CellStore::clear(std::int64_t row, std::int64_t column)
{
    if (column > columnCount())
        return;
    std::vector<std::string>& cells = m_columns[column - 1];
    if (row > static_cast<std::int64_t>(cells.size()) || cells[row - 1].empty())
        return;
    m_textBytes -= cells[row - 1].size();
    // Swapping with a new string frees the old buffer, which string's clear() may keep.
    std::string().swap(cells[row - 1]);
    // Keep the used range tight: trailing empty rows and columns go.
    while (!cells.empty() && cells.back().empty())
        cells.pop_back();
    // Only trailing columns go; an empty one further left stays, as its index is its column
    // number.
    while (!m_columns.empty() && m_columns.back().empty())
        m_columns.pop_back();
    m_rows = 0;
    for (const auto& c : m_columns)
        m_rows = std::max(m_rows, static_cast<std::int64_t>(c.size()));
}

} // namespace patchsheet::sheetfile
