/*
 * Keeps the characters of all entries end to end in one buffer, with the end of each entry and the
 * length of its left piece in vectors beside it. Characters past m_committed belong to an entry
 * still being built, which commitAny() closes or discardPending() drops. The buffer is shared with
 * keepers, so what they may look at is not overwritten. Lists are joined in two steps:
 * makeRoomFor() lays out the places, then fillFrom() copies each list into its own.
 */
#include "entries/entrylist.h"

#include "common/pages.h"

#include <algorithm>
#include <cstdint>
#include <new>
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
      m_narrowLimit(other.m_narrowLimit), m_pendingLeftEnd(other.m_pendingLeftEnd),
      m_rowCells(other.m_rowCells)
{
    // m_data and m_room come from moveTo(), which copies nothing here because m_chars is still
    // null. The characters of an unfinished entry are copied too.
    if (other.m_chars) {
        moveTo(std::max<std::size_t>(m_size, 1)); // a buffer of its own
        std::copy_n(other.m_chars->data, m_size, m_chars->data);
    }
}

EntryList& EntryList::operator=(const EntryList& other)
{
    // The copy is complete before the swap, so running out of memory leaves this list as it was.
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
        // Goes through a third list so that the old contents are freed here instead of ending up
        // in `other`.
        EntryList moved(std::move(other));
        swap(moved);
    }
    return *this;
}

void EntryList::swap(EntryList& other) noexcept
{
    // A member added to the class needs its line here: copy assignment and both moves rely on this
    // swap.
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
    std::swap(m_rowCells, other.m_rowCells);
}

std::size_t EntryList::longLeft(std::size_t i) const
{
    // Only for an entry whose length byte is kLongLeft. The pairs are sorted by entry, and (i, 0)
    // sorts just before the pair of i: with (3, 300) and (9, 400), looking for 9 gives 400.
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

std::vector<EntryList::Place> EntryList::makeRoomFor(const std::vector<EntryList*>& lists)
{
    // Drops an unfinished entry, so the first list's characters start right where the last whole
    // entry ends.
    discardPending();
    std::vector<Place> places;
    const std::size_t had = size();
    std::size_t entries = 0;
    std::size_t chars = 0;
    // With 2 entries and 10 characters here, lists of 3 entries in 30 characters and 4 in 50 get
    // the places (2, 10) and (5, 40).
    for (const EntryList* list : lists) {
        places.push_back({had + entries, m_size + chars});
        entries += list->size();
        chars += list->m_committed;
    }
    if (m_room - m_size < chars)
        grow(chars);
    // Decided by the final size, so the width of the bounds is settled before fillFrom() writes
    // into them.
    if (m_wide.empty() && m_size + chars > m_narrowLimit) {
        // Past what 32 bits hold: every bound in 64.
        m_wide.assign(m_narrow.begin(), m_narrow.end());
        PageVector<std::uint32_t>().swap(m_narrow);
    }
    // Room only: the pages are first written, and each list's let go, as
    // fillFrom() copies, so the bounds are never all there twice.
    if (m_wide.empty())
        m_narrow.resize(had + 1 + entries);
    else
        m_wide.resize(had + 1 + entries);
    m_leftLengths.resize(had + entries);
    // Done here, in the order of the lists, to keep m_longLefts sorted for longLeft(); fillFrom()
    // leaves them alone.
    for (std::size_t k = 0; k < lists.size(); ++k) {
        for (const auto& [entry, length] : lists[k]->m_longLefts)
            m_longLefts.emplace_back(places[k].firstEntry + entry, length);
        std::vector<std::pair<std::size_t, std::size_t>>().swap(lists[k]->m_longLefts);
    }
    // The new entries count from here on, but they can be read only after fillFrom() has run for
    // each list with its place.
    m_size += chars;
    m_committed = m_size;
    m_pendingLeftEnd = m_size;
    return places;
}

void EntryList::fillFrom(EntryList& list, Place place, std::size_t piece)
{
    // A piece at a time, the pages wholly copied given back at once (unless
    // a keeper may still look at the characters).
    const std::size_t kChunk = std::max<std::size_t>(piece, 64);
    const std::size_t n = list.size();
    {
        // Ended before the lists are freed: they unpoison what they gave back.
        PagesBehind bounds(list.m_wide.empty() ? static_cast<const void*>(list.m_narrow.data())
                                               : list.m_wide.data());
        PagesBehind lengths(list.m_leftLengths.data());
        // A quarter of the chunk, as a narrow bound takes four bytes: 64 bytes are 16 entries. The
        // minimum of 64 also keeps this step above zero.
        for (std::size_t from = 0; from < n; from += kChunk / 4) {
            const std::size_t to = std::min(n, from + kChunk / 4);
            // bound(i + 1) is where entry i ends in its own list: an end at 12 becomes 52 when the
            // list's characters start at 40. The slot at place.firstEntry is the end of the entry
            // before and is not touched.
            if (m_wide.empty()) {
                for (std::size_t i = from; i < to; ++i)
                    m_narrow[place.firstEntry + 1 + i] =
                        static_cast<std::uint32_t>(place.firstChar + list.bound(i + 1));
            } else {
                for (std::size_t i = from; i < to; ++i)
                    m_wide[place.firstEntry + 1 + i] = place.firstChar + list.bound(i + 1);
            }
            std::copy(list.m_leftLengths.begin() + static_cast<std::ptrdiff_t>(from),
                      list.m_leftLengths.begin() + static_cast<std::ptrdiff_t>(to),
                      m_leftLengths.begin() + static_cast<std::ptrdiff_t>(place.firstEntry + from));
            // One further than the lengths below, since the bounds up to index `to` have been read
            // and the next round starts at to + 1.
            if (list.m_wide.empty())
                bounds.passedTo(list.m_narrow.data() + to + 1);
            else
                bounds.passedTo(list.m_wide.data() + to + 1);
            lengths.passedTo(list.m_leftLengths.data() + to);
        }

        const bool release = list.m_chars.use_count() == 1;
        PagesBehind chars(list.m_data);
        for (std::size_t at = 0; at < list.m_committed; at += kChunk) {
            const std::size_t length = std::min(kChunk, list.m_committed - at);
            std::copy_n(list.m_data + at, length, m_data + place.firstChar + at);
            if (release)
                chars.passedTo(list.m_data + at + length);
        }
    }
    list = EntryList();
}

void EntryList::pushBound(std::size_t b)
{
    if (m_wide.empty()) {
        if (b <= m_narrowLimit) {
            m_narrow.push_back(static_cast<std::uint32_t>(b));
            return;
        }
        // Past what 32 bits hold: every bound from here on in 64.
        m_wide.reserve(std::max(m_narrow.capacity(), m_narrow.size() + 1));
        m_wide.assign(m_narrow.begin(), m_narrow.end());
        // The swap frees the memory, which clear() would not have to. From now on a non-empty
        // m_wide tells the other methods where the bounds are.
        PageVector<std::uint32_t>().swap(m_narrow);
    }
    m_wide.push_back(b);
}

void EntryList::commitAny()
{
    // With 10 characters committed, "abc" and "de" put the left end at 13 and m_size at 15: the
    // length stored is 3, the bound 15.
    const std::size_t left = m_pendingLeftEnd - m_committed;
    if (left < kLongLeft) {
        m_leftLengths.push_back(static_cast<std::uint8_t>(left));
    } else {
        // size() is still this entry's own index, as neither its length nor its bound has been
        // added yet.
        m_longLefts.emplace_back(size(), left);
        m_leftLengths.push_back(kLongLeft);
    }
    pushBound(m_size);
    m_committed = m_size;
}

// `capacity` must be at least m_size, as that many characters are copied over.
void EntryList::moveTo(std::size_t capacity)
{
    auto chars = std::make_shared<Chars>(capacity);
    if (m_chars)
        std::copy_n(m_chars->data, m_size, chars->data);
    m_chars = std::move(chars); // the old buffer goes, unless a keeper holds it
    m_data = m_chars->data;
    m_room = capacity;
}

void EntryList::grow(std::size_t more)
{
    // A full buffer of 100 grows to 200; one of 100 whose room truncate() cut to 10 is followed by
    // another of 100, unless more is needed.
    const std::size_t had = m_chars ? m_chars->capacity : 0;
    // Room held back after a truncate is room enough; otherwise twice as much.
    const std::size_t wanted = m_room < had ? had : 2 * had;
    moveTo(std::max({m_size + more, wanted, std::size_t{64}}));
}

void EntryList::reserve(std::size_t entries, std::size_t chars)
{
    // Makes exactly the room asked for, without the doubling of grow().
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
    // There is one bound more than there are entries, so n entries keep n + 1.
    if (m_wide.empty())
        m_narrow.resize(n + 1);
    else
        m_wide.resize(n + 1);
    m_leftLengths.resize(n);
    // Sorted by entry, so the ones to drop are all at the end.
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
