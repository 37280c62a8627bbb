#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace patchsheet::sheetfile {

// A workbook as the writers read it: its sheets in order, each sheet's rows
// in order, each row a few texts. Whoever holds the cells (a list of entries,
// a sheet of the built-in application, cells taken from Calc) hands them over
// this way, without copying them into a store of the writers' own.
//
// The writers read it from several threads at once.
class RowSource {
public:
    virtual ~RowSource() = default;

    virtual std::size_t sheetCount() const = 0;
    virtual std::string_view sheetName(std::size_t sheet) const = 0;
    // The used range of a sheet: the last row and the last column that hold
    // a text, 0 for an empty sheet.
    virtual std::int64_t rowCount(std::size_t sheet) const = 0;
    virtual std::int64_t columnCount(std::size_t sheet) const = 0;
    // About how many bytes the sheet's texts come to: what writers size their work by.
    virtual std::uint64_t textBytes(std::size_t sheet) const = 0;
    // The texts of rows first … first + count − 1 of the sheet, all within
    // its used range, into `out`: columnCount(sheet) a row, row by row, an
    // empty text for an empty cell. Valid as long as the source is unchanged.
    virtual void getRows(std::size_t sheet, std::int64_t first, std::int64_t count,
                         std::string_view* out) const = 0;
};

// Calls visit(row, column, text) for every cell of `sheet` that holds a text
// in rows first … last, row by row and left to right. A visit that returns
// false stops the walk, and then forEachCell returns false.
template <class Visit>
bool forEachCell(const RowSource& source, std::size_t sheet, std::int64_t first, std::int64_t last,
                 Visit&& visit)
{
    const std::int64_t columns = source.columnCount(sheet);
    first = std::max<std::int64_t>(first, 1);
    last = std::min(last, source.rowCount(sheet));
    if (columns <= 0 || first > last)
        return true;
    // The rows come a batch at a time: a call per batch, not per cell.
    const std::int64_t batch = std::max<std::int64_t>(1, 1024 / columns);
    std::vector<std::string_view> texts;
    for (std::int64_t row = first; row <= last; row += batch) {
        const std::int64_t count = std::min(batch, last - row + 1);
        texts.resize(static_cast<std::size_t>(count * columns));
        source.getRows(sheet, row, count, texts.data());
        const std::string_view* text = texts.data();
        for (std::int64_t r = 0; r < count; ++r) {
            for (std::int64_t column = 1; column <= columns; ++column, ++text) {
                if (!text->empty() && !visit(row + r, column, *text))
                    return false;
            }
        }
    }
    return true;
}

// Every cell of `sheet`.
template <class Visit> bool forEachCell(const RowSource& source, std::size_t sheet, Visit&& visit)
{
    return forEachCell(source, sheet, 1, source.rowCount(sheet), std::forward<Visit>(visit));
}

// The rows of every sheet: what a writer's progress counts up to.
inline std::size_t rowsOf(const RowSource& source)
{
    std::size_t rows = 0;
    for (std::size_t s = 0; s < source.sheetCount(); ++s)
        rows += static_cast<std::size_t>(source.rowCount(s));
    return rows;
}

} // namespace patchsheet::sheetfile
