/*
 * Gives back whole pages inside a range and, under AddressSanitizer, poisons them until they are
 * reclaimed. PagesBehind keeps the point reached, so successive calls give back adjoining
 * stretches and its destructor unpoisons them all.
 */
#include "common/pages.h"

#if defined(__SANITIZE_ADDRESS__)
#define PATCHSHEET_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PATCHSHEET_ASAN 1
#endif
#endif

#if defined(PATCHSHEET_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace patchsheet {
namespace {

std::uintptr_t pageUp(std::uintptr_t at)
{
    // Needs a page size that is a power of two: with 4096, 4097 becomes 8192 and 4096 stays.
    return (at + pageSize() - 1) & ~(pageSize() - 1);
}

std::uintptr_t pageDown(std::uintptr_t at)
{
    return at & ~(pageSize() - 1);
}

} // namespace

std::uintptr_t giveBackPages(std::uintptr_t from, std::uintptr_t to)
{
    // Rounding inwards keeps the partly covered pages at both ends, which may hold a neighbour's
    // bytes.
    from = pageUp(from);
    to = pageDown(to);
    if (to <= from)
        return from;
    // A hint: memory not given back only costs memory.
    discardPages(from, to);
#if defined(PATCHSHEET_ASAN)
    __asan_poison_memory_region(reinterpret_cast<void*>(from), to - from);
#endif
    return to;
}

void reclaimPages([[maybe_unused]] std::uintptr_t from, [[maybe_unused]] std::uintptr_t to)
{
#if defined(PATCHSHEET_ASAN)
    if (to > from)
        __asan_unpoison_memory_region(reinterpret_cast<void*>(from), to - from);
#endif
}

PagesBehind::PagesBehind(const void* start)
    : m_start(pageUp(reinterpret_cast<std::uintptr_t>(start))), m_given(m_start)
{}

PagesBehind::~PagesBehind()
{
    reclaimPages(m_start, m_given);
}

void PagesBehind::passedTo(const void* to)
{
    // Starts where the last call ended, so no page is given back twice; a `to` less than a page
    // further on, or behind, leaves m_given as it was.
    m_given = giveBackPages(m_given, reinterpret_cast<std::uintptr_t>(to));
}

} // namespace patchsheet
