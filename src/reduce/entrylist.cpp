/*
 * Keeps the characters of all entries end to end in one buffer, and beside it an end offset and a
 * left length for each entry. A new entry is written past the committed end and counts only once
 * commitEntry records its bound. To join lists, makeRoomFor takes over their bounds and lengths,
 * then fillFrom copies each list's characters to the place returned for it. The buffer may have
 * other holders, so its use count decides whether dropped room is reused and whether pages are
 * given back early.
 */
#include "reduce/entrylist.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace patchsheet {

std::string Entry::text() const
{
    std::string s;
    s.reserve(left.size() + 1 + right.size());
    s.append(left).append(1, '%').append(right);
    return s;
}

EntryList::EntryList(const EntryList& other)
    : m_size(other.m_size), m_committed(other.m_committed), m_narrow(other.m_narrow),
      m_wide(other.m_wide), m_leftLengths(other.m_leftLengths), m_longLefts(other.m_longLefts),
      m_narrowLimit(other.m_narrowLimit), m_pendingLeftEnd(other.m_pendingLeftEnd)
{
    // m_chars is still null in the new object, so moveTo only allocates and the copy follows here.
    // m_size also covers an unfinished entry, which comes along.
    if (other.m_chars) {
        moveTo(std::max<std::size_t>(m_size, 1)); // a buffer of its own
        std::copy_n(other.m_chars->data.get(), m_size, m_chars->data.get());
    }
}

EntryList& EntryList::operator=(const EntryList& other)
{
    // The copy is complete before the swap, so a failed allocation leaves this list as it was.
    if (this != &other)
        EntryList(other).swap(*this);
    return *this;
}

EntryList::EntryList(EntryList&& other) noexcept
{
    swap(other);
}

EntryList& EntryList::operator=(EntryList&& other) noexcept
{
    if (this != &other) {
        // Through a temporary, `other` ends up empty and the old contents go at once instead of
        // living on in `other`.
        EntryList moved(std::move(other));
        swap(moved);
    }
    return *this;
}

void EntryList::swap(EntryList& other) noexcept
{
    std::swap(m_chars, other.m_chars);
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_committed, other.m_committed);
    std::swap(m_room, other.m_room);
    std::swap(m_narrow, other.m_narrow);
    std::swap(m_wide, other.m_wide);
    std::swap(m_leftLengths, other.m_leftLengths);
    std::swap(m_longLefts, other.m_longLefts);
    std::swap(m_narrowLimit, other.m_narrowLimit);
    std::swap(m_pendingLeftEnd, other.m_pendingLeftEnd);
}

std::size_t EntryList::longLeft(std::size_t i) const
{
    // The pairs are in ascending order of entry, and (i, 0) sorts just before the pair of entry i.
    // There is no check for the end: i must be an entry whose left length was stored here.
    const auto at = std::lower_bound(m_longLefts.begin(), m_longLefts.end(),
                                     std::pair<std::size_t, std::size_t>(i, 0));
    return at->second;
}

void EntryList::append(std::string_view left, std::string_view right)
{
    discardPending();
    appendPending(left);
    endPendingLeft();
    appendPending(right);
    commitEntry();
}

// With 10 entries and 100 characters here, lists of 3 entries with 40 characters and 2 with 25 get
// the places {10, 100} and {13, 140}, and m_size becomes 165. The new entries count at once, but
// their characters are unset until fillFrom has run for each list, so none may be read before
// that.
std::vector<EntryList::Place> EntryList::makeRoomFor(const std::vector<EntryList*>& lists)
{
    discardPending();
    std::vector<Place> places;
    std::size_t entries = 0;
    std::size_t chars = 0;
    for (const EntryList* list : lists) {
        places.push_back({size() + entries, m_size + chars});
        entries += list->size();
        chars += list->m_committed;
    }
    if (m_room - m_size < chars)
        grow(chars);
    if (m_wide.empty() && m_size + chars > m_narrowLimit) {
        // Past what 32 bits hold: every bound in 64.
        m_wide.assign(m_narrow.begin(), m_narrow.end());
        std::vector<std::uint32_t>().swap(m_narrow);
    }
    // The bounds and lengths here, each list's let go once taken: never all twice.
    if (m_wide.empty())
        m_narrow.reserve(m_narrow.size() + entries);
    else
        m_wide.reserve(m_wide.size() + entries);
    m_leftLengths.reserve(m_leftLengths.size() + entries);
    for (std::size_t k = 0; k < lists.size(); ++k) {
        EntryList& list = *lists[k];
        const std::size_t n = list.size();
        const std::size_t base = places[k].firstChar;
        if (m_wide.empty()) {
            for (std::size_t i = 1; i <= n; ++i)
                m_narrow.push_back(static_cast<std::uint32_t>(base + list.bound(i)));
        } else {
            for (std::size_t i = 1; i <= n; ++i)
                m_wide.push_back(base + list.bound(i));
        }
        m_leftLengths.insert(m_leftLengths.end(), list.m_leftLengths.begin(),
                             list.m_leftLengths.end());
        for (const auto& [entry, length] : list.m_longLefts)
            m_longLefts.emplace_back(places[k].firstEntry + entry, length);
        // Swapping with a new vector frees the memory, which clear() would not. The single 0 is
        // the bound an empty list needs. m_committed and the characters stay, as fillFrom still
        // uses them.
        std::vector<std::uint32_t>{0}.swap(list.m_narrow);
        std::vector<std::uint64_t>().swap(list.m_wide);
        std::vector<std::uint8_t>().swap(list.m_leftLengths);
        std::vector<std::pair<std::size_t, std::size_t>>().swap(list.m_longLefts);
    }
    m_size += chars;
    m_committed = m_size;
    m_pendingLeftEnd = m_size;
    return places;
}

void EntryList::fillFrom(EntryList& list, Place place)
{
    // A megabyte at a time, the pages wholly copied given back at once
    // (unless a keeper may still look at them).
    const bool release = list.m_chars.use_count() == 1;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    for (std::size_t at = 0; at < list.m_committed; at += kChunk) {
        const std::size_t length = std::min(kChunk, list.m_committed - at);
        std::copy_n(list.m_data + at, length, m_data + place.firstChar + at);
        const auto from = reinterpret_cast<std::uintptr_t>(list.m_data + at);
        // Rounded up at the start and down at the end, so no page shared with other data is
        // dropped. With pages of 4096, a chunk from address 10000 to 20000 gives back 12288 to
        // 16384 only. What remains goes with the buffer below.
        const std::uintptr_t first = (from + page - 1) / page * page;
        const std::uintptr_t end = (from + length) / page * page;
        if (release && end > first)
            ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    }
    list = EntryList();
}

void EntryList::pushBound(std::size_t b)
{
    // An empty m_wide marks the 32-bit form. Once in use it keeps at least bound 0, so a wide list
    // truncated to no entries is not taken for a narrow one.
    if (m_wide.empty()) {
        if (b <= m_narrowLimit) {
            m_narrow.push_back(static_cast<std::uint32_t>(b));
            return;
        }
        // Past what 32 bits hold: every bound from here on in 64.
        m_wide.reserve(std::max(m_narrow.capacity(), m_narrow.size() + 1));
        m_wide.assign(m_narrow.begin(), m_narrow.end());
        std::vector<std::uint32_t>().swap(m_narrow);
    }
    m_wide.push_back(b);
}

// endPendingLeft must have marked the end of this entry's left piece first, or the length is taken
// from an older mark.
void EntryList::commitEntry()
{
    const std::size_t left = m_pendingLeftEnd - m_committed;
    // A byte holds lengths below kLongLeft; kLongLeft itself says that the length is in
    // m_longLefts. size() does not count the new entry yet, so it is that entry's index.
    if (left < kLongLeft) {
        m_leftLengths.push_back(static_cast<std::uint8_t>(left));
    } else {
        m_longLefts.emplace_back(size(), left);
        m_leftLengths.push_back(kLongLeft);
    }
    pushBound(m_size);
    m_committed = m_size;
}

// The capacity must be at least m_size, since that many characters are copied.
void EntryList::moveTo(std::size_t capacity)
{
    auto chars = std::make_shared<Chars>();
    chars->data = std::make_unique_for_overwrite<char[]>(capacity);
    chars->capacity = capacity;
    if (m_chars)
        std::copy_n(m_chars->data.get(), m_size, chars->data.get());
    m_chars = std::move(chars); // the old buffer goes, unless a keeper holds it
    m_data = m_chars->data.get();
    m_room = capacity;
}

void EntryList::grow(std::size_t more)
{
    const std::size_t had = m_chars ? m_chars->capacity : 0;
    // Room held back after a truncate is room enough; otherwise twice as much.
    const std::size_t wanted = m_room < had ? had : 2 * had;
    // With all of a 1000-character buffer usable, 990 used and 50 more wanted, the new one has
    // 2000. If a truncate had cut the room to 300, it would stay at 1000.
    moveTo(std::max({m_size + more, wanted, std::size_t{64}}));
}

void EntryList::reserve(std::size_t entries, std::size_t chars)
{
    if (m_room - m_size < chars)
        moveTo(m_size + chars);
    if (m_wide.empty())
        m_narrow.reserve(m_narrow.size() + entries);
    else
        m_wide.reserve(m_wide.size() + entries);
    m_leftLengths.reserve(m_leftLengths.size() + entries);
}

void EntryList::truncate(std::size_t n)
{
    if (n >= size())
        return;
    // One more bound than entries, for the 0 in front: with entries ending at 10, 25 and 40,
    // truncate(1) leaves 0 and 10.
    if (m_wide.empty())
        m_narrow.resize(n + 1);
    else
        m_wide.resize(n + 1);
    m_leftLengths.resize(n);
    // The pairs are in order of entry, so those to drop are all at the back.
    while (!m_longLefts.empty() && m_longLefts.back().first >= n)
        m_longLefts.pop_back();
    m_committed = bound(n);
    discardPending();
    // A keeper may be looking at the characters dropped, which the next
    // entries would overwrite: those go on in a new buffer, made when needed.
    if (m_chars.use_count() > 1)
        m_room = m_size;
}

} // namespace patchsheet
