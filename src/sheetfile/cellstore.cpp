#include "sheetfile/cellstore.h"

#include <algorithm>

namespace patchsheet::sheetfile {
namespace {

constexpr int kOffsetBits = 40;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;
// A reference slot: the top bit, then the owner (7 bits), the length (16) and
// the offset from the owner's base (40, biased so that it can lie below).
// An arena slot never reaches the top bit: that takes 2^23 chunks.
constexpr std::uint64_t kReference = std::uint64_t{1} << 63;
constexpr int kLengthBits = 16;
constexpr std::size_t kMaxOwners = 128;
constexpr std::uint64_t kLengthMask = (std::uint64_t{1} << kLengthBits) - 1;
constexpr std::uint64_t kBias = std::uint64_t{1} << (kOffsetBits - 1);
// A narrow cell: its offset from its group's base (22 bits) and its length (10).
constexpr std::size_t kGroupRows = 64;
constexpr int kNarrowLengthBits = 10;
constexpr std::uint64_t kNarrowLengthMask = (std::uint64_t{1} << kNarrowLengthBits) - 1;
constexpr std::uint64_t kNarrowOffsetMask = (std::uint64_t{1} << (32 - kNarrowLengthBits)) - 1;
constexpr std::size_t kFirstChunk = 4096;
constexpr std::size_t kLargestChunk = std::size_t{1} << 20;

char* putLength(char* out, std::uint64_t length)
{
    // LEB128: one byte for texts shorter than 128 characters.
    do {
        auto byte = static_cast<unsigned char>(length & 0x7f);
        length >>= 7;
        if (length != 0)
            byte |= 0x80;
        *out++ = static_cast<char>(byte);
    } while (length != 0);
    return out;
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

CellStore::CellStore(const CellStore& other)
    : m_referredBytes(other.m_referredBytes), m_columns(other.m_columns), m_owners(other.m_owners),
      m_lastOwner(other.m_lastOwner), m_rows(other.m_rows)
{
    // A copy holds only the texts in use, in chunks of its own; it refers to
    // the same kept texts as the original, and keeps them too.
    for (Column& column : m_columns) {
        for (std::uint64_t& slot : column.wideSlots) {
            if (slot == 0 || (slot & kReference) != 0)
                continue;
            const std::string_view t = other.textAt(slot);
            slot = store(m_chunks, t);
            m_arenaUsed += prefixSize(t.size()) + t.size();
        }
    }
}

CellStore& CellStore::operator=(const CellStore& other)
{
    if (this != &other)
        *this = CellStore(other);
    return *this;
}

std::string_view CellStore::textAt(std::uint64_t slot) const
{
    if ((slot & kReference) != 0) {
        const Owner& owner = m_owners[(slot >> (kOffsetBits + kLengthBits)) & (kMaxOwners - 1)];
        const std::uint64_t offset = (slot & kOffsetMask) - kBias; // wraps below the base
        return {reinterpret_cast<const char*>(static_cast<std::uintptr_t>(owner.base + offset)),
                static_cast<std::size_t>((slot >> kOffsetBits) & kLengthMask)};
    }
    const char* at = m_chunks[(slot - 1) >> kOffsetBits].data.get() + ((slot - 1) & kOffsetMask);
    std::uint64_t length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        length |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0)
            break;
    }
    return {at, static_cast<std::size_t>(length)};
}

std::uint64_t CellStore::store(std::vector<Chunk>& chunks, std::string_view text)
{
    const std::size_t need = prefixSize(text.size()) + text.size();
    if (chunks.empty() || chunks.back().size - chunks.back().used < need) {
        // Chunks double up to a megabyte, so a small sheet takes little; a
        // longer text gets a chunk of its own size.
        const std::size_t grown =
            chunks.empty() ? kFirstChunk : std::min(kLargestChunk, 2 * chunks.back().size);
        Chunk& c = chunks.emplace_back();
        c.size = std::max(need, grown);
        c.data = std::make_unique_for_overwrite<char[]>(c.size);
    }
    Chunk& c = chunks.back();
    const std::uint64_t slot =
        1 + ((static_cast<std::uint64_t>(chunks.size() - 1) << kOffsetBits) | c.used);
    char* out = putLength(c.data.get() + c.used, text.size());
    std::copy(text.begin(), text.end(), out);
    c.used += need;
    return slot;
}

std::string_view CellStore::text(std::int64_t row, std::int64_t column) const
{
    if (row < 1 || column < 1 || column > columnCount())
        return {};
    const Column& cells = m_columns[column - 1];
    const auto i = static_cast<std::size_t>(row - 1);
    if (i >= cells.size())
        return {};
    const std::uint64_t slot = cells.wide ? cells.wideSlots[i] : narrowSlot(cells, i);
    return slot == 0 ? std::string_view() : textAt(slot);
}

std::uint64_t CellStore::narrowSlot(const Column& column, std::size_t i)
{
    const std::uint64_t n = column.narrowSlots[i];
    return n == 0 ? 0
                  : column.bases[i / kGroupRows] + (n >> kNarrowLengthBits) +
                        ((n & kNarrowLengthMask) << kOffsetBits);
}

bool CellStore::putNarrow(Column& column, std::size_t i, std::uint64_t slot)
{
    const std::uint64_t length = (slot >> kOffsetBits) & kLengthMask;
    if (length > kNarrowLengthMask)
        return false;
    if (i >= column.narrowSlots.size()) {
        column.narrowSlots.resize(i + 1); // grows geometrically, so appending is cheap
        column.bases.resize(i / kGroupRows + 1);
    }
    const std::uint64_t at = slot & ~(kLengthMask << kOffsetBits);
    std::uint64_t& base = column.bases[i / kGroupRows];
    if (base == 0)
        base = at;
    // The same owner, at or after the base (else the difference wraps), within reach.
    const std::uint64_t offset = at - base;
    if ((at >> kOffsetBits) != (base >> kOffsetBits) || offset > kNarrowOffsetMask)
        return false;
    column.narrowSlots[i] = static_cast<std::uint32_t>(offset << kNarrowLengthBits | length);
    return true;
}

void CellStore::widen(Column& column)
{
    column.wideSlots.resize(column.narrowSlots.size());
    for (std::size_t i = 0; i < column.narrowSlots.size(); ++i)
        column.wideSlots[i] = narrowSlot(column, i);
    std::vector<std::uint32_t>().swap(column.narrowSlots);
    std::vector<std::uint64_t>().swap(column.bases);
    column.wide = true;
}

CellStore::Column& CellStore::columnFor(std::int64_t column)
{
    if (column > columnCount())
        m_columns.resize(static_cast<std::size_t>(column));
    return m_columns[column - 1];
}

std::uint64_t CellStore::reference(std::string_view text, const std::shared_ptr<const void>& keeper)
{
    if (!keeper || text.size() > kLengthMask)
        return 0;
    const auto at = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(text.data()));
    const auto slotIn = [&](std::size_t i) -> std::uint64_t {
        const Owner& owner = m_owners[i];
        if (owner.keeper.owner_before(keeper) || keeper.owner_before(owner.keeper))
            return 0;                                         // kept by another
        const std::uint64_t offset = at - owner.base + kBias; // unsigned: wraps as it should
        if (offset > kOffsetMask)
            return 0;
        m_lastOwner = i;
        return kReference | (std::uint64_t{i} << (kOffsetBits + kLengthBits)) |
               (std::uint64_t{text.size()} << kOffsetBits) | offset;
    };
    if (!m_owners.empty()) {
        if (const std::uint64_t slot = slotIn(m_lastOwner))
            return slot;
        for (std::size_t i = 0; i < m_owners.size(); ++i) {
            if (const std::uint64_t slot = i == m_lastOwner ? 0 : slotIn(i))
                return slot;
        }
    }
    if (m_owners.size() == kMaxOwners)
        return 0;
    m_owners.push_back({keeper, at});
    return slotIn(m_owners.size() - 1);
}

std::uint64_t& CellStore::slotFor(Column& column, std::int64_t row)
{
    if (!column.wide)
        widen(column);
    std::vector<std::uint64_t>& cells = column.wideSlots;
    if (row > static_cast<std::int64_t>(cells.size()))
        cells.resize(static_cast<std::size_t>(row)); // grows geometrically, so appending is cheap
    std::uint64_t& slot = cells[row - 1];
    forget(slot);
    return slot;
}

void CellStore::forget(std::uint64_t slot)
{
    if (slot != 0 && (slot & kReference) == 0) {
        const std::size_t old = textAt(slot).size();
        m_garbage += prefixSize(old) + old;
    }
}

void CellStore::afterSet(std::int64_t row)
{
    m_rows = std::max(m_rows, row);
    if (m_garbage > 4096 && m_garbage > m_arenaUsed / 2)
        compact();
}

void CellStore::set(std::int64_t row, std::int64_t column, std::string_view text)
{
    if (row < 1 || column < 1)
        return;
    if (text.empty()) {
        clear(row, column);
        return;
    }
    std::uint64_t& slot = slotFor(columnFor(column), row);
    slot = store(m_chunks, text);
    m_arenaUsed += prefixSize(text.size()) + text.size();
    afterSet(row);
}

void CellStore::set(std::int64_t row, std::int64_t column, std::string_view text,
                    const std::shared_ptr<const void>& keeper)
{
    if (row < 1 || column < 1)
        return;
    const std::uint64_t referred = text.empty() ? 0 : reference(text, keeper);
    if (referred == 0) {
        set(row, column, text);
        return;
    }
    Column& cells = columnFor(column);
    if (cells.wide || !putNarrow(cells, static_cast<std::size_t>(row - 1), referred))
        slotFor(cells, row) = referred;
    m_referredBytes += text.size();
    afterSet(row);
}

void CellStore::clear(std::int64_t row, std::int64_t column)
{
    if (column > columnCount())
        return;
    Column& cells = m_columns[column - 1];
    const auto i = static_cast<std::size_t>(row - 1);
    if (i >= cells.size())
        return;
    // Keep the used range tight: trailing empty rows and columns go.
    if (cells.wide) {
        if (cells.wideSlots[i] == 0)
            return;
        forget(cells.wideSlots[i]);
        cells.wideSlots[i] = 0;
        while (!cells.wideSlots.empty() && cells.wideSlots.back() == 0)
            cells.wideSlots.pop_back();
    } else {
        if (cells.narrowSlots[i] == 0)
            return;
        cells.narrowSlots[i] = 0;
        while (!cells.narrowSlots.empty() && cells.narrowSlots.back() == 0)
            cells.narrowSlots.pop_back();
        cells.bases.resize((cells.narrowSlots.size() + kGroupRows - 1) / kGroupRows);
    }
    while (!m_columns.empty() && m_columns.back().size() == 0)
        m_columns.pop_back();
    m_rows = 0;
    for (const auto& c : m_columns)
        m_rows = std::max(m_rows, static_cast<std::int64_t>(c.size()));
}

// Rewrites the arena with only the texts still in use, so overwriting cells
// again and again cannot make it grow without bound.
void CellStore::compact()
{
    std::vector<Chunk> chunks;
    for (Column& column : m_columns) {
        for (std::uint64_t& slot : column.wideSlots) {
            if (slot != 0 && (slot & kReference) == 0)
                slot = store(chunks, textAt(slot));
        }
    }
    m_chunks = std::move(chunks);
    m_arenaUsed -= m_garbage;
    m_garbage = 0;
}

} // namespace patchsheet::sheetfile
