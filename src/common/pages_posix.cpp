/*
 * Maps private, zero-filled memory from the kernel, unmaps it, and drops the contents of pages
 * while their addresses stay mapped.
 */
#include "common/pages.h"

#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace patchsheet {

std::uintptr_t pageSize()
{
    static const std::uintptr_t page = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        // sysconf returns -1 on failure, which the cast would turn into a huge size.
        return size > 0 ? static_cast<std::uintptr_t>(size) : std::uintptr_t{4096};
    }();
    return page;
}

void* mapPages(std::size_t bytes)
{
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
}

void unmapPages(void* p, std::size_t bytes)
{
    ::munmap(p, bytes);
}

// `from` must lie on a page boundary, or madvise refuses and nothing is dropped.
void discardPages(std::uintptr_t from, std::uintptr_t to)
{
    // The pages go at once; read again, they are zeros.
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

} // namespace patchsheet
