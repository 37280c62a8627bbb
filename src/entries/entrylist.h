#pragma once

#include "common/pages.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace patchsheet {

// Large blocks straight from the system and back to it when freed, so that
// memory a thread let go of never stays with the allocator's share for that
// thread; smaller ones from the usual heap, as each block given back
// interrupts every other thread of the process (a range's bounds on many
// cores, returned that way, made the join a third slower).
// (mapPages, unmapPages: common/pages.h)
inline constexpr std::size_t kPagesFrom = std::size_t{256} << 10;

template <class T> struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <class U> PageAllocator(const PageAllocator<U>&) noexcept {}
    T* allocate(std::size_t n)
    {
        if (n * sizeof(T) >= kPagesFrom)
            return static_cast<T*>(mapPages(n * sizeof(T)));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) >= kPagesFrom)
            unmapPages(p, n * sizeof(T));
        else
            std::allocator<T>().deallocate(p, n);
    }
    // Room made by resize() is left as it is: its pages are first touched
    // when written, by whichever thread writes them.
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U> bool operator==(const PageAllocator<U>&) const noexcept { return true; }
};

template <class T> using PageVector = std::vector<T, PageAllocator<T>>;

// One patch's pair: the first attribute value and the fourth, both untrimmed.
struct Entry {
    std::string_view left;
    std::string_view right;

    // The entry as one string: left, "%", right.
    std::string text() const;
};

// The entry list: ordered by insertion, append-only, duplicates kept.
//
// All entries share one character buffer, so a million entries cost a few
// allocations rather than two million. The reducer builds an entry in place
// (left piece, then right piece) and commits it only once both are complete,
// so an element cut short by the end of the text never shows up.
//
// The buffer never moves and a committed entry's characters never change
// while keeper() is held: a workbook can then refer to the entries' texts
// instead of copying them. Growing past the buffer's room moves the list to a
// new buffer (the old one lives on with its keepers), and so does truncate()
// when keepers may see the characters it would let be overwritten.
class EntryList {
public:
    EntryList() = default;
    // Bounds past `narrowLimit` characters are kept in 64 bits instead of 32;
    // tests set it low to reach that without gigabytes of text.
    explicit EntryList(std::size_t narrowLimit) : m_narrowLimit(narrowLimit) {}
    std::size_t narrowLimit() const { return m_narrowLimit; }
    // A copy has characters of its own, so neither list can change the other's.
    EntryList(const EntryList& other);
    EntryList& operator=(const EntryList& other);
    EntryList(EntryList&& other) noexcept;
    EntryList& operator=(EntryList&& other) noexcept;
    ~EntryList() = default;

    void append(std::string_view left, std::string_view right);
    // Appending whole lists, each copied on a thread of its own: first
    // makeRoomFor() every list, on this thread, which gives where each list's
    // entries and characters go; then fillFrom() each list into its place, on
    // any thread, beside each other. fillFrom() empties the list, giving its
    // memory back to the system as it copies it: the lists and this one are
    // never all whole at once: at most `piece` bytes of a list are held
    // twice while it is copied, and each piece given back costs a call to the
    // system. Not to be read in between.
    struct Place {
        std::size_t firstEntry = 0;
        std::size_t firstChar = 0;
    };
    std::vector<Place> makeRoomFor(const std::vector<EntryList*>& lists);
    void fillFrom(EntryList& list, Place place, std::size_t piece = std::size_t{64} << 10);

    // A list of rows of cells, one entry a cell (its left piece), `cells` a
    // row; 0, as made: a list of pairs. Set while the list is empty.
    void setRowCells(std::size_t cells) { m_rowCells = cells; }
    std::size_t rowCells() const { return m_rowCells; }

    std::size_t size() const { return boundCount() - 1; }
    bool empty() const { return size() == 0; }
    Entry operator[](std::size_t i) const
    {
        const std::size_t b0 = bound(i), b2 = bound(i + 1);
        const std::uint8_t left = m_leftLengths[i];
        const std::size_t b1 = b0 + (left != kLongLeft ? left : longLeft(i));
        return {{m_data + b0, b1 - b0}, {m_data + b1, b2 - b1}};
    }

    // Building an entry in place; nothing is visible until commitEntry().
    // Inlined into the reducer's walk, however large the pass around it grows.
    [[gnu::always_inline]] void appendPending(std::string_view chars)
    {
        if (m_room - m_size < chars.size())
            grow(chars.size());
        std::memcpy(m_data + m_size, chars.data(), chars.size());
        m_size += chars.size();
    }
    void endPendingLeft() { m_pendingLeftEnd = m_size; }
    void commitEntry()
    {
        // The usual entry, its bound in 32 bits and its left piece short, inline.
        const std::size_t left = m_pendingLeftEnd - m_committed;
        if (left < kLongLeft && m_wide.empty() && m_size <= m_narrowLimit &&
            m_narrow.size() < m_narrow.capacity() &&
            m_leftLengths.size() < m_leftLengths.capacity()) {
            m_leftLengths.push_back(static_cast<std::uint8_t>(left));
            m_narrow.push_back(static_cast<std::uint32_t>(m_size));
            m_committed = m_size;
            return;
        }
        commitAny();
    }
    void discardPending() { m_size = m_committed; }
    // Where the pending entry's characters end so far; a cut back to such a place.
    std::size_t pendingEnd() const { return m_size; }
    void cutPendingTo(std::size_t end) { m_size = end; }

    // Room for `entries` more entries of `chars` characters in all, so that
    // appending them never copies what is there. Untouched room costs no memory.
    void reserve(std::size_t entries, std::size_t chars);

    // Drops every entry from the `n`th on; never allocates.
    void truncate(std::size_t n);

    // Keeps the characters of every entry committed so far where they are and
    // as they are, for as long as it lives; null while the list has none.
    std::shared_ptr<const void> keeper() const { return m_chars; }

private:
    struct Chars {
        explicit Chars(std::size_t capacity)
            : data(PageAllocator<char>().allocate(capacity)), capacity(capacity)
        {}
        Chars(const Chars&) = delete;
        Chars& operator=(const Chars&) = delete;
        ~Chars() { PageAllocator<char>().deallocate(data, capacity); }
        char* data;
        std::size_t capacity;
    };

    // A left piece this long or longer has its length in m_longLefts.
    static constexpr std::uint8_t kLongLeft = 255;

    void swap(EntryList& other) noexcept;
    void commitAny();
    std::size_t longLeft(std::size_t i) const;
    std::size_t boundCount() const { return m_wide.empty() ? m_narrow.size() : m_wide.size(); }
    std::size_t bound(std::size_t k) const { return m_wide.empty() ? m_narrow[k] : m_wide[k]; }
    void pushBound(std::size_t b);
    // Moves the characters in use to a new buffer of `capacity` characters.
    void moveTo(std::size_t capacity);
    // Makes room for `more` characters, in a new buffer.
    void grow(std::size_t more);

    std::shared_ptr<Chars> m_chars;
    char* m_data = nullptr;      // m_chars's characters
    std::size_t m_size = 0;      // characters in use, those of the pending entry included
    std::size_t m_committed = 0; // characters of the committed entries
    // Characters up to here may be written in place: the buffer's end, or less
    // when keepers may still look at what lies beyond m_size.
    std::size_t m_room = 0;
    // Entry i spans [b[i], b[i+1]), its left piece the first m_leftLengths[i]
    // characters of that: bounds in 32 bits while the characters fit, then in
    // 64, and most left pieces' lengths in a byte, so that an entry takes 5
    // bytes besides its characters.
    PageVector<std::uint32_t> m_narrow{0};
    PageVector<std::uint64_t> m_wide;
    PageVector<std::uint8_t> m_leftLengths;
    std::vector<std::pair<std::size_t, std::size_t>> m_longLefts; // (entry, length), in order
    std::size_t m_narrowLimit = UINT32_MAX;
    std::size_t m_pendingLeftEnd = 0;
    std::size_t m_rowCells = 0;
};

} // namespace patchsheet
