#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace patchsheet::sheetfile {

// The texts of one sheet's cells, kept compact: all texts live in a
// character arena, each behind a short length prefix, and every column is a
// vector of 8-byte arena positions indexed by row. A million rows of two
// columns cost two vectors and a few dozen arena chunks, never an allocation
// per cell. The arena grows chunk by chunk (up to a megabyte each) and never
// moves a text: one growing buffer would copy itself at every doubling, and
// the old copy would stay in the process's memory at the peak.
class CellStore {
public:
    CellStore() = default;
    CellStore(const CellStore& other);
    CellStore& operator=(const CellStore& other);
    CellStore(CellStore&&) noexcept = default;
    CellStore& operator=(CellStore&&) noexcept = default;
    ~CellStore() = default;

    // Sets the cell at (row, column), both counted from 1; an empty text clears it.
    void set(std::int64_t row, std::int64_t column, std::string_view text);
    // The cell's text, empty for a cell never set; valid until the next set().
    std::string_view text(std::int64_t row, std::int64_t column) const;

    // The used range: the last row and the last column that hold a cell.
    std::int64_t rowCount() const { return m_rows; }
    std::int64_t columnCount() const { return static_cast<std::int64_t>(m_columns.size()); }
    // Bytes the texts take, overwritten ones included until the next compaction.
    std::size_t arenaSize() const { return m_arenaUsed; }

    // Calls visit(row, column, text) for every cell that holds a text in rows
    // first … last, row by row and left to right. A visit that returns false
    // stops the walk, and then forEachCell returns false.
    template <class Visit>
    bool forEachCell(std::int64_t first, std::int64_t last, Visit&& visit) const
    {
        const std::int64_t columns = columnCount();
        for (std::int64_t row = std::max<std::int64_t>(first, 1); row <= std::min(last, m_rows);
             ++row) {
            for (std::int64_t column = 1; column <= columns; ++column) {
                const std::string_view cell = text(row, column);
                if (!cell.empty() && !visit(row, column, cell))
                    return false;
            }
        }
        return true;
    }
    template <class Visit> bool forEachCell(Visit&& visit) const
    {
        return forEachCell(1, m_rows, std::forward<Visit>(visit));
    }

private:
    struct Chunk {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
        std::size_t used = 0;
    };

    std::string_view textAt(std::uint64_t slot) const;
    // Puts `text` behind its length prefix into `chunks`; returns its slot.
    static std::uint64_t store(std::vector<Chunk>& chunks, std::string_view text);
    void clear(std::int64_t row, std::int64_t column);
    void compact();

    std::vector<Chunk> m_chunks;
    std::size_t m_arenaUsed = 0;
    // A slot is 0 for an empty cell, else 1 + (the chunk << 40 | the offset of
    // its length prefix in the chunk).
    std::vector<std::vector<std::uint64_t>> m_columns;
    std::int64_t m_rows = 0;
    std::size_t m_garbage = 0; // arena bytes of texts that were overwritten
};

} // namespace patchsheet::sheetfile
