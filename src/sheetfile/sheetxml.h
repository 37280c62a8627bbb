#pragma once

#include "common/pieces.h"
#include "sheetfile/rowsource.h"
#include "sheetfile/sheetwriter.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

// A sheet's cells as .xlsx sheet XML: inline strings, as libxlsxwriter writes
// them in constant-memory mode, a sheet every reader of .xlsx takes. Every
// cell names itself (`r`), as some readers take no cell without it.
namespace patchsheet::sheetfile {

// What the sheet's XML may come to at most, and the range its cells cover.
struct SheetExtent {
    std::uint64_t xmlBound = 0;
    std::uint64_t textBytes = 0, cellCount = 0;
    std::int64_t firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
};

SheetExtent extentOf(const RowSource& sheets, std::size_t sheet);

// The range a header row's autofilter covers: from A1 to the last cell.
std::string autoFilterRange(const SheetExtent& extent);

// The cell's text as an .xlsx cell holds it: `text`, or false when it is
// longer than a cell holds; with `cut`, then its first 32,767 UTF-16 units.
bool fitXlsxCell(std::string_view& text, bool cut);

// XML written in place: the string's size is the room made so far, `used`
// how much of it holds XML. Growing a string by each append would write its
// length, and its terminator, a few times for every cell.
struct XmlBuffer {
    std::string bytes;
    std::size_t used = 0;

    std::string_view view() const { return {bytes.data(), used}; }
    // Room for at least `n` more bytes, at the end of what is used.
    char* room(std::size_t n)
    {
        if (bytes.size() - used < n)
            bytes.resize(std::max(2 * bytes.size(), used + n));
        return bytes.data() + used;
    }
    void append(std::string_view text);
};

// A sheet's XML in pieces: the head, the rows in ranges of about kPieceBytes
// of XML each, which may be made on several threads at once, and the tail.
class SheetXml {
public:
    // `selected`: the sheet whose tab is shown when the workbook opens.
    // `options`: its cutLongCells and failOnMend.
    SheetXml(const RowSource& sheets, std::size_t sheet, const SheetExtent& extent, bool selected,
             const WriteOptions& options = {});

    const std::string& head() const { return m_head; }
    const std::string& tail() const { return m_tail; }
    // Rows per range, so that a range comes to about kPieceBytes of XML.
    std::int64_t rowsPerRange() const { return m_rowsPerRange; }
    std::int64_t rowCount() const { return m_sheets.rowCount(m_sheet); }

    // Appends rows first … last to `out`; false when a cell is too long for
    // .xlsx (or, with failOnMend, would be changed at all), with the reason
    // (naming the first such cell) in `error`.
    bool appendRows(std::int64_t first, std::int64_t last, XmlBuffer& out,
                    std::string& error) const;

private:
    const RowSource& m_sheets;
    std::size_t m_sheet = 0;
    std::string m_head;
    std::string m_tail;
    std::int64_t m_rowsPerRange = 1;
    bool m_cutLongCells = false;
    bool m_failOnMend = false;
    bool m_headerRow = false;
};

// A header row's columns are as wide as their values in this many rows, at most
// kWidestColumn characters.
inline constexpr std::int64_t kWidthRows = 1000;
inline constexpr std::size_t kWidestColumn = 80;

} // namespace patchsheet::sheetfile
