#pragma once

#include <cstddef>
#include <cstdint>

// Memory given back to the system while its owner still holds it: a buffer
// read (or copied) front to back whose pages behind the reader are no longer
// needed. Only whole pages are given back, so bytes shared with whatever lies
// around the buffer stay. What given-back memory reads afterwards is
// unspecified (zeros, as a rule); under AddressSanitizer it is also poisoned,
// so that a read of it fails, until the giver ends.
namespace patchsheet {

// The system's page size.
std::uintptr_t pageSize();

// Large blocks straight from the system and back to it: whole pages, zeroed.
// Throws std::bad_alloc when there are none.
void* mapPages(std::size_t bytes);
void unmapPages(void* p, std::size_t bytes);

// Tells the system that the whole pages of [from, to) (page-aligned) need not
// keep what they hold: a hint, which a system may ignore.
void discardPages(std::uintptr_t from, std::uintptr_t to);

// Gives back the whole pages of [from, to); returns the end of the last page
// given back, or `from` rounded up to a page when there was none.
std::uintptr_t giveBackPages(std::uintptr_t from, std::uintptr_t to);

// Makes [from, to) readable again for AddressSanitizer (nothing in other builds).
void reclaimPages(std::uintptr_t from, std::uintptr_t to);

// Gives back the pages of a buffer from its start up to where it has been
// passed, as that point moves on. Destroy it before the buffer is freed or
// reused: it unpoisons what it gave back.
class PagesBehind {
public:
    explicit PagesBehind(const void* start);
    ~PagesBehind();
    PagesBehind(const PagesBehind&) = delete;
    PagesBehind& operator=(const PagesBehind&) = delete;

    // The buffer is passed up to `to`.
    void passedTo(const void* to);

private:
    std::uintptr_t m_start; // the first whole page
    std::uintptr_t m_given; // given back below here
};

} // namespace patchsheet
