#include "cellstore.h"

#include <algorithm>

namespace patchsheet::sheetfile {
namespace {

void appendLength(std::string& arena, std::uint64_t length)
{
    // LEB128: one byte for texts shorter than 128 characters.
    do {
        auto byte = static_cast<unsigned char>(length & 0x7f);
        length >>= 7;
        if (length != 0)
            byte |= 0x80;
        arena.push_back(static_cast<char>(byte));
    } while (length != 0);
}

std::size_t prefixSize(std::uint64_t length)
{
    std::size_t n = 1;
    while (length >= 0x80) {
        length >>= 7;
        ++n;
    }
    return n;
}

} // namespace

std::string_view CellStore::textAt(std::uint64_t slot) const
{
    std::size_t at = slot - 1;
    std::uint64_t length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(m_arena[at++]);
        length |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0)
            break;
    }
    return std::string_view(m_arena).substr(at, length);
}

std::string_view CellStore::text(std::int64_t row, std::int64_t column) const
{
    if (row < 1 || column < 1 || column > columnCount())
        return {};
    const std::vector<std::uint64_t>& cells = m_columns[column - 1];
    if (row > static_cast<std::int64_t>(cells.size()))
        return {};
    const std::uint64_t slot = cells[row - 1];
    return slot == 0 ? std::string_view() : textAt(slot);
}

void CellStore::set(std::int64_t row, std::int64_t column, std::string_view text)
{
    if (row < 1 || column < 1)
        return;
    if (text.empty()) {
        clear(row, column);
        return;
    }
    if (column > columnCount())
        m_columns.resize(static_cast<std::size_t>(column));
    std::vector<std::uint64_t>& cells = m_columns[column - 1];
    if (row > static_cast<std::int64_t>(cells.size()))
        cells.resize(static_cast<std::size_t>(row)); // grows geometrically, so appending is cheap
    std::uint64_t& slot = cells[row - 1];
    if (slot != 0) {
        const std::size_t old = textAt(slot).size();
        m_garbage += prefixSize(old) + old;
    }
    slot = m_arena.size() + 1;
    appendLength(m_arena, text.size());
    m_arena.append(text);
    m_rows = std::max(m_rows, row);
    if (m_garbage > 4096 && m_garbage > m_arena.size() / 2)
        compact();
}

void CellStore::clear(std::int64_t row, std::int64_t column)
{
    if (column > columnCount())
        return;
    std::vector<std::uint64_t>& cells = m_columns[column - 1];
    if (row > static_cast<std::int64_t>(cells.size()) || cells[row - 1] == 0)
        return;
    const std::size_t old = textAt(cells[row - 1]).size();
    m_garbage += prefixSize(old) + old;
    cells[row - 1] = 0;
    // Keep the used range tight: trailing empty rows and columns go.
    while (!cells.empty() && cells.back() == 0)
        cells.pop_back();
    while (!m_columns.empty() && m_columns.back().empty())
        m_columns.pop_back();
    m_rows = 0;
    for (const auto& c : m_columns)
        m_rows = std::max(m_rows, static_cast<std::int64_t>(c.size()));
}

// Rewrites the arena with only the texts still in use, so overwriting cells
// again and again cannot make it grow without bound.
void CellStore::compact()
{
    std::string arena;
    arena.reserve(m_arena.size() - m_garbage);
    for (auto& cells : m_columns) {
        for (std::uint64_t& slot : cells) {
            if (slot == 0)
                continue;
            const std::string_view t = textAt(slot);
            slot = arena.size() + 1;
            appendLength(arena, t.size());
            arena.append(t);
        }
    }
    m_arena = std::move(arena);
    m_garbage = 0;
}

} // namespace patchsheet::sheetfile
