#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace patchsheet {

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
class EntryList {
public:
    void append(std::string_view left, std::string_view right);

    std::size_t size() const { return (m_bounds.size() - 1) / 2; }
    bool empty() const { return size() == 0; }
    Entry operator[](std::size_t i) const;

    // Building an entry in place; nothing is visible until commitEntry().
    void appendPending(std::string_view chars) { m_chars.append(chars); }
    void endPendingLeft() { m_pendingLeftEnd = m_chars.size(); }
    void commitEntry();
    void discardPending() { m_chars.resize(m_bounds.back()); }

    // Room for `entries` more entries of `chars` characters in all, so that
    // appending them never copies what is there. Untouched room costs no memory.
    void reserve(std::size_t entries, std::size_t chars);

    // Drops every entry from the `n`th on; never allocates.
    void truncate(std::size_t n);

private:
    std::string m_chars;
    // Entry i spans left [b[2i], b[2i+1]) and right [b[2i+1], b[2i+2]).
    std::vector<std::size_t> m_bounds{0};
    std::size_t m_pendingLeftEnd = 0;
};

} // namespace patchsheet
