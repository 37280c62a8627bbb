#pragma once

#include "entries/entrylist.h"
#include "sheetfile/rowsource.h"
#include "sheetfile/sheetlayout.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace patchsheet::sheetfile {

// `s` without the blanks, tabs and line breaks around it.
std::string_view trimmedValue(std::string_view s);

// The entries laid out on sheets as placeOf lays them out, handed to the
// writers straight from the list: one row per entry, the left piece in
// column A and the right piece in B; of a list of rows of cells
// (EntryList::rowCells), a row per row, its cells in columns A, B, ….
// An empty list gives an empty "Sheet1".
// Refers to `entries`, which must outlive it unchanged.
class EntrySheets : public RowSource {
public:
    // `trim`: the blanks and line breaks around each piece are left out.
    explicit EntrySheets(const EntryList& entries, std::int64_t rowsPerSheet = kMaxRows,
                         bool trim = false);
    EntrySheets(EntryList&&, std::int64_t = kMaxRows, bool = false) = delete;

    std::size_t sheetCount() const override { return m_sheets.size(); }
    std::string_view sheetName(std::size_t sheet) const override { return m_sheets[sheet].name; }
    std::int64_t rowCount(std::size_t sheet) const override { return m_sheets[sheet].rows; }
    std::int64_t columnCount(std::size_t sheet) const override { return m_sheets[sheet].columns; }
    std::uint64_t textBytes(std::size_t sheet) const override { return m_sheets[sheet].bytes; }
    void getRows(std::size_t sheet, std::int64_t first, std::int64_t count,
                 std::string_view* out) const override;

private:
    struct Sheet {
        std::string name;
        std::size_t firstEntry = 0; // rows of cells: the first row
        std::int64_t rows = 0;      // up to the last entry with a piece that is not empty
        std::int64_t columns = 0;   // 2 when a right piece is not empty, else 1 when a left one is
        std::uint64_t bytes = 0;
    };

    void layOutCells(std::int64_t rowsPerSheet);
    std::string_view cellText(std::size_t i) const
    {
        const std::string_view cell = m_entries[i].left;
        return m_trim ? trimmedValue(cell) : cell;
    }

    const EntryList& m_entries;
    bool m_trim = false;
    std::size_t m_cells = 0; // a row's cells; 0: pairs
    std::vector<Sheet> m_sheets;
};

// Another source's sheets as a merge and a header row lay them out: under
// other names, with a header row above their rows, and a column in front
// holding one text on every row. Refers to `inner`, which must outlive it.
class FramedSheets : public RowSource {
public:
    struct Frame {
        std::vector<std::string> names;  // each sheet's name; empty: the source's own
        std::vector<std::string> header; // row 1, the label's column first; empty: none
        bool headerOnEverySheet = true;  // false: on the first sheet only (a CSV file)
        std::string label;               // the front column's text; empty: no such column
    };

    FramedSheets(const RowSource& inner, Frame frame);

    std::size_t sheetCount() const override { return m_inner.sheetCount(); }
    std::string_view sheetName(std::size_t sheet) const override
    {
        return m_frame.names.empty() ? m_inner.sheetName(sheet) : m_frame.names[sheet];
    }
    std::int64_t rowCount(std::size_t sheet) const override;
    std::int64_t columnCount(std::size_t sheet) const override;
    std::uint64_t textBytes(std::size_t sheet) const override;
    void getRows(std::size_t sheet, std::int64_t first, std::int64_t count,
                 std::string_view* out) const override;

private:
    bool hasHeader(std::size_t sheet) const
    {
        return !m_frame.header.empty() && (sheet == 0 || m_frame.headerOnEverySheet);
    }
    std::int64_t labelColumns() const { return m_frame.label.empty() ? 0 : 1; }

    const RowSource& m_inner;
    Frame m_frame;
};

} // namespace patchsheet::sheetfile
