/*
 * Turns a list of entries into sheets that writers read as rows of text views. The constructor
 * walks the list once to learn each sheet's first entry, used rows, columns and text size; getRows
 * then works out positions from those figures, so the list must not change in between. A second
 * source wraps another one, adding a header row and a front column by shifting row and column
 * numbers before it asks the inner source.
 */
#include "sheetfile/entrysheets.h"

#include <algorithm>
#include <utility>

namespace patchsheet::sheetfile {

EntrySheets::EntrySheets(const EntryList& entries, std::int64_t rowsPerSheet, bool trim)
    : m_entries(entries), m_trim(trim), m_cells(entries.rowCells())
{
    if (m_cells > 0) {
        layOutCells(rowsPerSheet);
        return;
    }
    m_sheets.resize(sheetsFor(entries.size(), rowsPerSheet));
    for (std::size_t s = 0; s < m_sheets.size(); ++s)
        m_sheets[s].name = sheetfile::sheetName(s);
    // The used range as a sheet's cells would hold it: an empty piece is no cell.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Rows count from 1 on each sheet, so row 1 marks the entry that getRows later counts
        // from.
        const SheetPlace place = placeOf(i, rowsPerSheet);
        Sheet& sheet = m_sheets[place.sheet];
        if (place.row == 1)
            sheet.firstEntry = i;
        const Entry entry = entries[i];
        const std::string_view left = trim ? trimmedValue(entry.left) : entry.left;
        const std::string_view right = trim ? trimmedValue(entry.right) : entry.right;
        // An empty entry keeps its row but does not extend the used range: with text in rows 1 and
        // 3 and none in 2 and 4, rows ends at 3.
        if (left.empty() && right.empty())
            continue;
        sheet.rows = place.row;
        sheet.columns = std::max<std::int64_t>(sheet.columns, right.empty() ? 1 : 2);
        sheet.bytes += left.size() + right.size();
    }
}

// Rows of cells: row r is entries r × cells … r × cells + cells − 1, each its left piece.
void EntrySheets::layOutCells(std::int64_t rowsPerSheet)
{
    const std::size_t rows = m_entries.size() / m_cells;
    m_sheets.resize(sheetsFor(rows, rowsPerSheet));
    for (std::size_t s = 0; s < m_sheets.size(); ++s)
        m_sheets[s].name = sheetfile::sheetName(s);
    for (std::size_t r = 0; r < rows; ++r) {
        const SheetPlace place = placeOf(r, rowsPerSheet);
        Sheet& sheet = m_sheets[place.sheet];
        if (place.row == 1)
            sheet.firstEntry = r;
        // The column of the row's last cell with text, counted from 1: cells a, empty, c, empty
        // give 3. The sheet's width is the largest of these.
        std::int64_t last = 0;
        for (std::size_t k = 0; k < m_cells; ++k) {
            const std::string_view cell = cellText(r * m_cells + k);
            if (!cell.empty()) {
                last = static_cast<std::int64_t>(k) + 1;
                sheet.bytes += cell.size();
            }
        }
        if (last > 0) {
            sheet.rows = place.row;
            sheet.columns = std::max(sheet.columns, last);
        }
    }
}

void EntrySheets::getRows(std::size_t sheet, std::int64_t first, std::int64_t count,
                          std::string_view* out) const
{
    const Sheet& s = m_sheets[sheet];
    if (m_cells > 0) {
        // With firstEntry 100, first 3 and count 2 read rows 102 and 103.
        const std::size_t from = s.firstEntry + static_cast<std::size_t>(first - 1);
        const auto columns = static_cast<std::size_t>(s.columns);
        // Cells past the sheet's used width are skipped, so a row fills exactly columnCount views.
        for (std::size_t r = from; r < from + static_cast<std::size_t>(count); ++r)
            for (std::size_t k = 0; k < columns; ++k)
                *out++ = cellText(r * m_cells + k);
        return;
    }
    const std::size_t from = s.firstEntry + static_cast<std::size_t>(first - 1);
    for (std::size_t i = from; i < from + static_cast<std::size_t>(count); ++i) {
        const Entry entry = m_entries[i];
        *out++ = m_trim ? trimmedValue(entry.left) : entry.left;
        if (s.columns == 2)
            *out++ = m_trim ? trimmedValue(entry.right) : entry.right;
    }
}

FramedSheets::FramedSheets(const RowSource& inner, Frame frame)
    : m_inner(inner), m_frame(std::move(frame))
{}

std::int64_t FramedSheets::rowCount(std::size_t sheet) const
{
    return m_inner.rowCount(sheet) + (hasHeader(sheet) ? 1 : 0);
}

std::int64_t FramedSheets::columnCount(std::size_t sheet) const
{
    const std::int64_t inner = m_inner.columnCount(sheet) + labelColumns();
    return hasHeader(sheet) ? std::max(inner, static_cast<std::int64_t>(m_frame.header.size()))
                            : inner;
}

std::uint64_t FramedSheets::textBytes(std::size_t sheet) const
{
    // The label is counted once for each inner row, not for the header: 5 bytes over 10 rows add
    // 50.
    std::uint64_t bytes =
        m_inner.textBytes(sheet) +
        m_frame.label.size() * static_cast<std::uint64_t>(m_inner.rowCount(sheet));
    if (hasHeader(sheet))
        for (const std::string& name : m_frame.header)
            bytes += name.size();
    return bytes;
}

void FramedSheets::getRows(std::size_t sheet, std::int64_t first, std::int64_t count,
                           std::string_view* out) const
{
    const auto columns = static_cast<std::size_t>(columnCount(sheet));
    const std::int64_t shift = hasHeader(sheet) ? 1 : 0;
    // Row 1 is the header here: a request for rows 1 to 3 writes it, then goes on with first 2 and
    // count 2, which are the inner rows 1 and 2.
    if (shift == 1 && first == 1) {
        for (std::size_t c = 0; c < columns; ++c)
            *out++ = c < m_frame.header.size() ? std::string_view(m_frame.header[c]) : "";
        ++first;
        --count;
    }
    if (count <= 0)
        return;
    const auto innerColumns = static_cast<std::size_t>(m_inner.columnCount(sheet));
    std::vector<std::string_view> rows(static_cast<std::size_t>(count) * innerColumns);
    if (innerColumns > 0)
        m_inner.getRows(sheet, first - shift, count, rows.data());
    const std::size_t label = static_cast<std::size_t>(labelColumns());
    for (std::int64_t r = 0; r < count; ++r) {
        if (label == 1)
            *out++ = m_frame.label;
        const std::string_view* row = rows.data() + static_cast<std::size_t>(r) * innerColumns;
        // A header wider than the data pads the row: a label, one inner column and three header
        // names give label, cell, empty.
        for (std::size_t c = label; c < columns; ++c)
            *out++ = c - label < innerColumns ? row[c - label] : std::string_view();
    }
}

std::string_view trimmedValue(std::string_view s)
{
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    // Some character here is not a blank, so the second search succeeds too; two blanks, ab and a
    // blank give 3 - 2 + 1 = 2 characters.
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

} // namespace patchsheet::sheetfile
