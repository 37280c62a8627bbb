#pragma once

#include "cellstore.h"

#include <cstdint>
#include <string>
#include <string_view>

// A sheet's cells as .xlsx sheet XML: inline strings, exactly as libxlsxwriter
// writes them in constant-memory mode, so both writers give the same sheet.
namespace patchsheet::sheetfile {

// What the sheet's XML may come to at most, and the range its cells cover.
struct SheetExtent {
    std::uint64_t xmlBound = 0;
    std::int64_t firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
};

SheetExtent extentOf(const CellStore& cells);

// The cell's text as an .xlsx cell holds it: `text`, or false when it is
// longer than a cell holds; with `cut`, then its first 32,767 UTF-16 units.
bool fitXlsxCell(std::string_view& text, bool cut);

// The text as libxlsxwriter takes it, in `out`: NUL-terminated UTF-8. The
// library escapes control characters itself; NUL would end its string early,
// so it and a literal escape-like run are escaped here.
const char* xlsxText(std::string_view text, std::string& out);

// Makes a sheet's XML a block of about a megabyte at a time.
class SheetXml {
public:
    // `selected`: the sheet whose tab is shown when the workbook opens.
    // `cutLongCells`: a cell over the limit is cut there rather than failing the sheet.
    SheetXml(const CellStore& cells, const SheetExtent& extent, bool selected,
             bool cutLongCells = false);

    bool done() const { return m_done; }

    // Fills `out` with the next block; false when a cell is too long for .xlsx.
    bool next(std::string& out, std::string& error);

private:
    const CellStore& m_cells;
    std::string m_head;
    std::string m_prepared;
    std::string m_escaped;
    std::int64_t m_row = 1;
    bool m_empty = false;
    bool m_cutLongCells = false;
    bool m_done = false;
};

} // namespace patchsheet::sheetfile
