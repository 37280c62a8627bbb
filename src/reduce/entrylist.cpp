#include "entrylist.h"

namespace patchsheet {

std::string Entry::text() const
{
    std::string s;
    s.reserve(left.size() + 1 + right.size());
    s.append(left).append(1, '%').append(right);
    return s;
}

void EntryList::append(std::string_view left, std::string_view right)
{
    m_chars.resize(m_bounds.back());
    m_chars.append(left);
    m_bounds.push_back(m_chars.size());
    m_chars.append(right);
    m_bounds.push_back(m_chars.size());
}

Entry EntryList::operator[](std::size_t i) const
{
    const std::size_t b0 = m_bounds[2 * i], b1 = m_bounds[2 * i + 1], b2 = m_bounds[2 * i + 2];
    const std::string_view all(m_chars);
    return {all.substr(b0, b1 - b0), all.substr(b1, b2 - b1)};
}

void EntryList::reserve(std::size_t entries, std::size_t chars)
{
    m_chars.reserve(m_chars.size() + chars);
    m_bounds.reserve(m_bounds.size() + 2 * entries);
}

void EntryList::commitEntry()
{
    m_bounds.push_back(m_pendingLeftEnd);
    m_bounds.push_back(m_chars.size());
}

void EntryList::truncate(std::size_t n)
{
    if (n >= size())
        return;
    m_bounds.resize(2 * n + 1);
    m_chars.resize(m_bounds.back());
}

} // namespace patchsheet
