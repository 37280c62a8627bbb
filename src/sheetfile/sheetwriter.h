#pragma once

#include "common/progress.h"
#include "sheetfile/cellstore.h"
#include "sheetfile/fileformat.h"
#include "sheetfile/rowsource.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The writers' entry point: a workbook, given as its rows, into a new file.
namespace patchsheet::sheetfile {

// One sheet of cells held in a store: its name on the tab, and its cells.
struct NamedSheet {
    std::string_view name;
    const CellStore& cells;
};

// Sheets held in stores, as the writers read them; valid while `sheets` is.
class CellSheets : public RowSource {
public:
    explicit CellSheets(std::span<const NamedSheet> sheets) : m_sheets(sheets) {}

    std::size_t sheetCount() const override { return m_sheets.size(); }
    std::string_view sheetName(std::size_t sheet) const override { return m_sheets[sheet].name; }
    std::int64_t rowCount(std::size_t sheet) const override
    {
        return m_sheets[sheet].cells.rowCount();
    }
    std::int64_t columnCount(std::size_t sheet) const override
    {
        return m_sheets[sheet].cells.columnCount();
    }
    std::uint64_t textBytes(std::size_t sheet) const override
    {
        return m_sheets[sheet].cells.textBytes();
    }
    void getRows(std::size_t sheet, std::int64_t first, std::int64_t count,
                 std::string_view* out) const override
    {
        m_sheets[sheet].cells.getRows(first, count, out);
    }

private:
    std::span<const NamedSheet> m_sheets;
};

struct WriteOptions {
    // An .xlsx cell over 32,767 UTF-16 units is cut there instead of failing
    // the write: only once the user has agreed to it (see cellcheck.h).
    bool cutLongCells = false;
    // The write fails at the first cell it would change (the cells checkCells
    // names), before the file is complete: a save can leave the check to the
    // write, and run it only when the write fails.
    bool failOnMend = false;
    // Hears the rows written, of all sheets, every few thousand rows.
    Progress* progress = nullptr;
    // .csv only: for other programs rather than spreadsheets, without the byte
    // order mark, with LF line ends and without the apostrophe guard.
    bool plainCsv = false;
    // Row 1 of each sheet names the columns: bold, and in .xlsx and XML
    // Spreadsheet 2003 frozen above the rows; in .xlsx also under an
    // autofilter, with the columns as wide as their values.
    bool headerRow = false;
};

// Writes a workbook of `sheets`, in order, to the new file `path` in
// `format`. Every cell is written as text. Returns false with the reason in
// `error` when the file cannot be written completely.
//
// What each format cannot hold as it is:
// - .xlsx: a cell holds at most 32,767 characters, counted in UTF-16 units
//   as Excel and Calc count them; a longer one fails the write with a reason
//   naming the cell, or is cut there with options.cutLongCells.
//   Control characters and CR are written as Office's _xHHHH_ escape, and a
//   literal "_xHHHH_" in a text as "_x005F_xHHHH_", so Excel reads the text back.
// - .xml (XML Spreadsheet 2003): control characters other than tab, line feed
//   and carriage return, which XML 1.0 cannot hold in any spelling, as U+FFFD.
// - .xlsx and .xml: U+FFFE and U+FFFF, which are no XML characters, as U+FFFD.
// checkCells (cellcheck.h) finds the cells these rules change before a save.
// - .csv: the rows of every sheet, one sheet after the other, as the format
//   has no sheets. UTF-8 with a byte order mark (so Excel reads it as UTF-8),
//   CRLF line ends, RFC 4180 quoting. A text that starts with "=",
//   "+", "-", "@", a tab or a CR would be read as a formula, so it gets a
//   leading apostrophe, the usual guard against formula injection.
//   options.plainCsv drops the mark, the CR and the apostrophe.
// In every format, bytes that are not UTF-8 are written as U+FFFD.
bool writeWorkbookFile(const RowSource& sheets, const std::string& path, FileFormat format,
                       std::string& error, const WriteOptions& options = {});
bool writeWorkbookFile(std::span<const NamedSheet> sheets, const std::string& path,
                       FileFormat format, std::string& error, const WriteOptions& options = {});

// A workbook of the one sheet `sheetName` holding `cells`.
bool writeSheetFile(const CellStore& cells, std::string_view sheetName, const std::string& path,
                    FileFormat format, std::string& error, const WriteOptions& options = {});

} // namespace patchsheet::sheetfile
