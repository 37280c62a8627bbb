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
//
// A text whose characters someone else keeps (the entry list's, while a
// workbook holds its entries) need not be copied at all: its slot then refers
// to it, and the store holds on to what keeps it. A column whose every cell
// is such a text, short and near the others of its group of rows, takes 4
// bytes a cell rather than 8.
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
    // The same without a copy: `keeper` keeps the characters of `text` where
    // they are and as they are for as long as it lives, and the store (every
    // copy of it too) holds it while a cell refers to them. A text too long
    // for a slot to refer to is copied, as is one without a keeper.
    void set(std::int64_t row, std::int64_t column, std::string_view text,
             const std::shared_ptr<const void>& keeper);
    // The cell's text, empty for a cell never set; valid until the next set().
    std::string_view text(std::int64_t row, std::int64_t column) const;

    // The used range: the last row and the last column that hold a cell.
    std::int64_t rowCount() const { return m_rows; }
    std::int64_t columnCount() const { return static_cast<std::int64_t>(m_columns.size()); }
    // Bytes the texts copied into the store take, overwritten ones included
    // until the next compaction.
    std::size_t arenaSize() const { return m_arenaUsed; }
    // About how many bytes the cells' texts come to, copied or referred to
    // (texts overwritten since may still count): what writers size their work by.
    std::size_t textBytes() const { return m_arenaUsed + m_referredBytes; }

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

    // Whose characters reference slots point into, and where they are counted from.
    struct Owner {
        std::shared_ptr<const void> keeper;
        std::uint64_t base = 0; // an address
    };

    // A column's cells: a slot each (wide), or, while every one refers to a
    // short kept text near its group's first, 4 bytes each counted from that
    // group's base (narrow).
    struct Column {
        std::vector<std::uint64_t> wideSlots;
        // Narrow: 0, or the offset from the group's base and the length.
        std::vector<std::uint32_t> narrowSlots;
        // Narrow: each group's base, a reference slot of length 0.
        std::vector<std::uint64_t> bases;
        bool wide = false;

        std::size_t size() const { return wide ? wideSlots.size() : narrowSlots.size(); }
    };

    std::string_view textAt(std::uint64_t slot) const;
    // The slot of row `i` (from 0) of a narrow column, as a wide one holds it.
    static std::uint64_t narrowSlot(const Column& column, std::size_t i);
    // Puts the reference `slot` into row `i` of a narrow column; false when it does not fit.
    static bool putNarrow(Column& column, std::size_t i, std::uint64_t slot);
    static void widen(Column& column);
    Column& columnFor(std::int64_t column);
    // Puts `text` behind its length prefix into `chunks`; returns its slot.
    static std::uint64_t store(std::vector<Chunk>& chunks, std::string_view text);
    // The reference slot for `text`, or 0 when no slot can refer to it.
    std::uint64_t reference(std::string_view text, const std::shared_ptr<const void>& keeper);
    // The cell's slot in a wide column, made room for; the text it held, if
    // copied, counts as garbage.
    std::uint64_t& slotFor(Column& column, std::int64_t row);
    void afterSet(std::int64_t row);
    void clear(std::int64_t row, std::int64_t column);
    void forget(std::uint64_t slot);
    void compact();

    std::vector<Chunk> m_chunks;
    std::size_t m_arenaUsed = 0;
    std::size_t m_referredBytes = 0; // lengths of the texts set by reference
    // A slot is 0 for an empty cell; with its top bit clear, 1 + (the chunk <<
    // 40 | the offset of its length prefix in the chunk); with it set, a
    // reference: the owner, the length and the offset from the owner's base.
    std::vector<Column> m_columns;
    std::vector<Owner> m_owners;
    std::size_t m_lastOwner = 0; // where the next reference most likely points
    std::int64_t m_rows = 0;
    std::size_t m_garbage = 0; // arena bytes of texts that were overwritten
};

} // namespace patchsheet::sheetfile
