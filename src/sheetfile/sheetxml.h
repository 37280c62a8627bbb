#pragma once

#include "common/pieces.h"
#include "sheetfile/rowsource.h"

#include <cstdint>
#include <string>
#include <string_view>

// A sheet's cells as .xlsx sheet XML: inline strings, as libxlsxwriter writes
// them in constant-memory mode, a sheet every reader of .xlsx takes.
namespace patchsheet::sheetfile {

// What the sheet's XML may come to at most, and the range its cells cover.
struct SheetExtent {
    std::uint64_t xmlBound = 0;
    std::uint64_t textBytes = 0, cellCount = 0;
    std::int64_t firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
};

SheetExtent extentOf(const RowSource& sheets, std::size_t sheet);

// The cell's text as an .xlsx cell holds it: `text`, or false when it is
// longer than a cell holds; with `cut`, then its first 32,767 UTF-16 units.
bool fitXlsxCell(std::string_view& text, bool cut);

// The text in `out`, NUL-terminated: valid UTF-8, with NUL and a literal
// escape-like run escaped. Other control characters are escaped as the cell
// is written.
const char* xlsxText(std::string_view text, std::string& out);

// A sheet's XML in pieces: the head, the rows in ranges of about kPieceBytes
// of XML each, which may be made on several threads at once, and the tail.
class SheetXml {
public:
    // `selected`: the sheet whose tab is shown when the workbook opens.
    // `cutLongCells`: a cell over the limit is cut there rather than failing the sheet.
    SheetXml(const RowSource& sheets, std::size_t sheet, const SheetExtent& extent, bool selected,
             bool cutLongCells = false);

    const std::string& head() const { return m_head; }
    const std::string& tail() const { return m_tail; }
    // Rows per range, so that a range comes to about kPieceBytes of XML.
    std::int64_t rowsPerRange() const { return m_rowsPerRange; }
    std::int64_t rowCount() const { return m_sheets.rowCount(m_sheet); }

    // Appends rows first … last to `out`; false when a cell is too long for
    // .xlsx, with the reason (naming the first such cell) in `error`.
    bool appendRows(std::int64_t first, std::int64_t last, std::string& out,
                    std::string& error) const;

private:
    const RowSource& m_sheets;
    std::size_t m_sheet = 0;
    std::string m_head;
    std::string m_tail;
    std::int64_t m_rowsPerRange = 1;
    bool m_cutLongCells = false;
};

} // namespace patchsheet::sheetfile
