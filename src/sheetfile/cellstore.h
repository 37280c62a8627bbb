#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace patchsheet::sheetfile {

// The texts of one sheet's cells, each a string of its own in a column
// indexed by row: for cells set one at a time (taken from Calc for a save,
// written by a test). Rows of a list that someone else keeps need no store:
// they go to the writers as a RowSource.
class CellStore {
public:
    // Sets the cell at (row, column), both counted from 1; an empty text clears it.
    void set(std::int64_t row, std::int64_t column, std::string_view text);
    // The cell's text, empty for a cell never set; valid until the next set().
    std::string_view text(std::int64_t row, std::int64_t column) const;

    // The used range: the last row and the last column that hold a cell.
    std::int64_t rowCount() const { return m_rows; }
    std::int64_t columnCount() const { return static_cast<std::int64_t>(m_columns.size()); }
    // The bytes the cells' texts come to.
    std::size_t textBytes() const { return m_textBytes; }

    // The texts of rows first … first + count − 1, columnCount() a row, as
    // RowSource::getRows hands them.
    void getRows(std::int64_t first, std::int64_t count, std::string_view* out) const;

private:
    void clear(std::int64_t row, std::int64_t column);

    std::vector<std::vector<std::string>> m_columns;
    std::int64_t m_rows = 0;
    std::size_t m_textBytes = 0;
};

} // namespace patchsheet::sheetfile
