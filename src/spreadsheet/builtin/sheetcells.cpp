/*
 * Stores a sheet's texts in two ways: blocks of whole rows, whose cells are lengths over one run
 * of characters, and a store of single cells for the rest. Putting a block in first moves the
 * blocks it overlaps to the single cells, then empties the cells it covers. Blocks stay sorted by
 * first row and never share a row, which the lookups rely on. They are not edited in place: a
 * write inside one turns all of it into single cells.
 */
#include "spreadsheet/builtin/sheetcells.h"

#include <algorithm>
#include <string>

namespace patchsheet::spreadsheet {

std::size_t SheetCells::Block::length(std::size_t k) const
{
    // Lengths of kLong or more are kept apart in cell order, so a binary search finds them; (k, 0)
    // sorts just before the entry of k.
    if (lengths[k] != kLong)
        return lengths[k];
    return std::lower_bound(longLengths.begin(), longLengths.end(),
                            std::pair<std::size_t, std::size_t>(k, 0))
        ->second;
}

std::uint64_t SheetCells::Block::start(std::size_t k) const
{
    // Starts are recorded for every kStride-th cell only, and the lengths since then are added up.
    // Were the stride 16, cell 35 would take starts[2] and add the lengths of cells 32 to 34.
    std::uint64_t at = starts[k / kStride];
    for (std::size_t j = k / kStride * kStride; j < k; ++j)
        at += length(j);
    return at;
}

std::string_view SheetCells::Block::cell(std::int64_t row, std::int64_t column) const
{
    // Cells count from 0, row by row: in a block from row 3 with 4 columns, row 5, column 2 is 2 *
    // 4 + 1 = 9.
    const auto k = static_cast<std::size_t>((row - firstRow) * columns + (column - 1));
    return {base + start(k), length(k)};
}

void SheetCells::Block::cells(std::size_t k, std::size_t count, std::string_view* out) const
{
    const char* at = base + start(k);
    for (std::size_t j = k; j < k + count; ++j) {
        const std::size_t n = length(j);
        *out++ = {at, n};
        at += n;
    }
}

const SheetCells::Block* SheetCells::blockAt(std::int64_t row) const
{
    const auto after =
        std::upper_bound(m_blocks.begin(), m_blocks.end(), row,
                         [](std::int64_t r, const Block& b) { return r < b.firstRow; });
    if (after == m_blocks.begin())
        return nullptr;
    // The last block beginning at or before the row is the sole candidate. With blocks over rows
    // 1–10 and 20–30, row 15 gets the first, which ends too early, so the result is null.
    const Block& block = *(after - 1);
    return row <= block.lastRow() ? &block : nullptr;
}

void SheetCells::copyOut(std::size_t i)
{
    // The moved block holds its keeper, and so the characters, until each cell has been handed on.
    const Block block = std::move(m_blocks[i]);
    m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(i));
    for (std::int64_t row = block.firstRow; row <= block.lastRow(); ++row) {
        for (std::int64_t column = 1; column <= block.columns; ++column)
            m_single.set(row, column, block.cell(row, column));
    }
}

void SheetCells::set(std::int64_t row, std::int64_t column, std::string_view text)
{
    // A cell to the right of the block's columns leaves the block as it is.
    if (const Block* block = blockAt(row); block && column <= block->columns)
        copyOut(static_cast<std::size_t>(block - m_blocks.data()));
    m_single.set(row, column, text);
}

void SheetCells::setRows(std::int64_t firstRow, std::int64_t columns,
                         std::span<const std::string_view> texts,
                         const std::shared_ptr<const void>& keeper)
{
    setRows(layOut(firstRow, columns, texts, keeper));
}

SheetCells::Block SheetCells::layOut(std::int64_t firstRow, std::int64_t columns,
                                     std::span<const std::string_view> texts,
                                     const std::shared_ptr<const void>& keeper)
{
    if (columns < 1)
        return {};
    const auto rows = static_cast<std::int64_t>(texts.size()) / columns;
    return layOut(
        firstRow, columns, rows,
        [&](std::int64_t row, std::int64_t count, std::string_view* out) {
            std::copy_n(texts.begin() + row * columns, count * columns, out);
        },
        keeper);
}

SheetCells::Block SheetCells::layOut(std::int64_t firstRow, std::int64_t columns, std::int64_t rows,
                                     const RowTexts& texts,
                                     const std::shared_ptr<const void>& keeper)
{
    Block block;
    if (firstRow < 1 || columns < 1 || rows < 1)
        return block;
    block.firstRow = firstRow;
    block.rows = rows;
    block.columns = columns;
    const auto cells = static_cast<std::size_t>(rows * columns);
    block.lengths.resize(cells);
    block.starts.resize((cells + Block::kStride - 1) / Block::kStride);
    // Texts that follow one another in kept characters are referred to. Once
    // one does not, all are copied, one after the other, into characters of
    // the block's own.
    bool follow = keeper != nullptr;
    const char* base = nullptr;
    std::shared_ptr<std::string> own = follow ? nullptr : std::make_shared<std::string>();
    // A few hundred rows at a time, so that their texts stay in the cache.
    constexpr std::int64_t kChunkCells = 512;
    // 10 columns give 51 rows a chunk; more than 512 columns still give one.
    const std::int64_t chunkRows = std::max<std::int64_t>(1, kChunkCells / columns);
    std::vector<std::string_view> chunk(static_cast<std::size_t>(chunkRows * columns));
    std::uint64_t at = 0; // where the cell starts, from `base`
    std::size_t k = 0;
    for (std::int64_t from = 0; from < rows; from += chunkRows) {
        const std::int64_t count = std::min(chunkRows, rows - from);
        texts(from, count, chunk.data());
        const std::string_view* text = chunk.data();
        for (std::int64_t row = from + 1; row <= from + count; ++row) {
            for (std::int64_t column = 1; column <= columns; ++column, ++k, ++text) {
                const std::size_t n = text->size();
                if (follow) {
                    if (k == 0)
                        base = text->data();
                    // A text must begin where the one before ended: after "ab" and "cde" the next
                    // is due at offset 5. An empty text pointing elsewhere breaks the run too.
                    // What came before is copied in one piece, so `at` holds for the copy as well.
                    if (text->data() != base + at) {
                        follow = false;
                        own = std::make_shared<std::string>(base, at);
                    }
                }
                if (!follow)
                    own->append(*text);
                if (k % Block::kStride == 0)
                    block.starts[k / Block::kStride] = at;
                if (n < Block::kLong) {
                    block.lengths[k] = static_cast<std::uint8_t>(n);
                } else {
                    block.lengths[k] = Block::kLong;
                    block.longLengths.emplace_back(k, n);
                }
                if (n > 0) {
                    // Counted from 1 within the block; rows come in order, so the last one with
                    // text stays.
                    block.usedRows = row;
                    block.usedColumns = std::max(block.usedColumns, column);
                }
                at += n;
            }
        }
    }
    if (follow) {
        block.base = base;
        block.keeper = keeper;
    } else {
        // Taken only now, as appending may have moved the characters, and before `own` is given
        // away.
        block.base = own->data();
        block.keeper = std::move(own);
    }
    block.bytes = at;
    return block;
}

void SheetCells::setRows(Block block)
{
    if (block.rows == 0)
        return;
    const std::int64_t firstRow = block.firstRow;
    const std::int64_t lastRow = block.lastRow();
    // What held these rows before gives way, as it would cell by cell.
    for (std::size_t i = m_blocks.size(); i-- > 0;) {
        // Backwards, as copyOut erases block i and shifts those after it. If rows 5–8 arrive over
        // a block of rows 1–10, all ten move to the single cells, the loop below clears 5–8 in the
        // new block's columns, and the rest survives.
        if (m_blocks[i].firstRow <= lastRow && m_blocks[i].lastRow() >= firstRow)
            copyOut(i);
    }
    // The single cells there, if any: past the store's used range there are none.
    const std::int64_t singleRows = std::min(lastRow, m_single.rowCount());
    // Both limits are read after the copying above, which may have widened the used range.
    const std::int64_t singleColumns = std::min(block.columns, m_single.columnCount());
    for (std::int64_t row = firstRow; row <= singleRows; ++row) {
        for (std::int64_t column = 1; column <= singleColumns; ++column)
            m_single.set(row, column, {});
    }
    const auto at = std::upper_bound(m_blocks.begin(), m_blocks.end(), firstRow,
                                     [](std::int64_t r, const Block& b) { return r < b.firstRow; });
    m_blocks.insert(at, std::move(block));
}

std::string_view SheetCells::text(std::int64_t row, std::int64_t column) const
{
    if (const Block* block = blockAt(row); block && column >= 1 && column <= block->columns)
        return block->cell(row, column);
    return m_single.text(row, column);
}

std::int64_t SheetCells::rowCount() const
{
    std::int64_t rows = m_single.rowCount();
    // Empty rows at a block's end do not count: 20 rows from row 11 with text down to the 4th end
    // at 11 + 4 - 1 = 14.
    for (const Block& block : m_blocks) {
        if (block.usedRows > 0)
            rows = std::max(rows, block.firstRow + block.usedRows - 1);
    }
    return rows;
}

std::int64_t SheetCells::columnCount() const
{
    std::int64_t columns = m_single.columnCount();
    for (const Block& block : m_blocks)
        columns = std::max(columns, block.usedColumns);
    return columns;
}

std::uint64_t SheetCells::textBytes() const
{
    std::uint64_t bytes = m_single.textBytes();
    for (const Block& block : m_blocks)
        bytes += block.bytes;
    return bytes;
}

void SheetCells::getRows(std::int64_t first, std::int64_t count, std::string_view* out) const
{
    // `out` needs room for `count` times this many views.
    const std::int64_t columns = columnCount();
    for (std::int64_t row = first; row < first + count; ++row) {
        const Block* block = blockAt(row);
        // Most rows are a block's, as wide as the sheet: all of them at once.
        if (block && block->columns == columns && m_single.columnCount() == 0) {
            // Asked for rows 1 to 100 over a block ending at row 40, this takes 40 rows; `row`
            // moves to 40 and the loop's own step goes on to 41.
            const std::int64_t rows = std::min(block->lastRow(), first + count - 1) - row + 1;
            const auto cells = static_cast<std::size_t>(rows * columns);
            block->cells(static_cast<std::size_t>((row - block->firstRow) * columns), cells, out);
            out += cells;
            row += rows - 1;
            continue;
        }
        // A block may be wider than the used columns, so it is cut to them; what lies to its right
        // comes from the single cells.
        const std::int64_t fromBlock = block ? std::min(columns, block->columns) : 0;
        for (std::int64_t column = 1; column <= fromBlock; ++column)
            *out++ = block->cell(row, column);
        for (std::int64_t column = fromBlock + 1; column <= columns; ++column)
            *out++ = m_single.text(row, column);
    }
}

} // namespace patchsheet::spreadsheet
