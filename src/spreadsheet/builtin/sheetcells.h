#pragma once

#include "sheetfile/cellstore.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace patchsheet::spreadsheet {

// The cells of a built-in sheet. Rows handed over in a block whose texts lie
// one after the other in characters someone else keeps (the entry list's,
// as the export hands them) are not copied: the block holds the keeper and
// each cell's length, a byte for most, with where every 64th cell starts.
// Cells set one at a time are copied into a store of their own.
class SheetCells {
public:
    // Sets the cell at (row, column), both counted from 1; an empty text clears it.
    void set(std::int64_t row, std::int64_t column, std::string_view text);
    // Rows as a sheet holds them, laid out apart from any sheet by layOut.
    struct Block {
        // A cell this long or longer has its length in `longLengths`.
        static constexpr std::uint8_t kLong = 255;
        static constexpr std::size_t kStride = 64;

        std::int64_t firstRow = 1;
        std::int64_t rows = 0;
        std::int64_t columns = 0;
        const char* base = nullptr; // where the first cell's text starts
        std::shared_ptr<const void> keeper;
        // The cells row by row: each one's length, and where every
        // kStride-th starts, counted from `base`.
        std::vector<std::uint8_t> lengths;
        std::vector<std::pair<std::size_t, std::size_t>> longLengths; // (cell, length), in order
        std::vector<std::uint64_t> starts;
        std::int64_t usedRows = 0, usedColumns = 0; // of the block's own, from its first
        std::uint64_t bytes = 0;

        std::int64_t lastRow() const { return firstRow + rows - 1; }
        std::size_t length(std::size_t k) const;
        std::uint64_t start(std::size_t k) const;
        std::string_view cell(std::int64_t row, std::int64_t column) const;
        // Cells k, k + 1, … of `count` into `out`.
        void cells(std::size_t k, std::size_t count, std::string_view* out) const;
    };

    // Sets rows firstRow, firstRow + 1, … in columns 1 … `columns` to `texts`,
    // row by row. `keeper` keeps their characters where they are and as they
    // are for as long as it lives. Texts that do not follow one another, or
    // come without a keeper, are copied, one after the other, for the block.
    void setRows(std::int64_t firstRow, std::int64_t columns,
                 std::span<const std::string_view> texts,
                 const std::shared_ptr<const void>& keeper);
    // The same in two halves: layOut makes the block, on any thread, and
    // setRows(Block) puts it in.
    static Block layOut(std::int64_t firstRow, std::int64_t columns,
                        std::span<const std::string_view> texts,
                        const std::shared_ptr<const void>& keeper);
    // The same for `rows` rows whose texts `texts` gives a few hundred rows
    // at a time, as Worksheet::RowTexts does.
    using RowTexts =
        std::function<void(std::int64_t row, std::int64_t count, std::string_view* out)>;
    static Block layOut(std::int64_t firstRow, std::int64_t columns, std::int64_t rows,
                        const RowTexts& texts, const std::shared_ptr<const void>& keeper);
    void setRows(Block block);
    // The cell's text, empty for a cell never set; valid until the next change.
    std::string_view text(std::int64_t row, std::int64_t column) const;

    // The used range: the last row and the last column that hold a cell.
    std::int64_t rowCount() const;
    std::int64_t columnCount() const;
    // The bytes the cells' texts come to.
    std::uint64_t textBytes() const;
    // The texts of rows first … first + count − 1, columnCount() a row.
    void getRows(std::int64_t first, std::int64_t count, std::string_view* out) const;

private:
    // The block holding `row`, or null.
    const Block* blockAt(std::int64_t row) const;
    // Copies the cells of block `i` into the store and drops the block.
    void copyOut(std::size_t i);

    std::vector<Block> m_blocks; // in order of rows, none sharing a row
    sheetfile::CellStore m_single;
};

} // namespace patchsheet::spreadsheet
