#include "common/pages.h"

#include <new>
#include <windows.h>

namespace patchsheet {

std::uintptr_t pageSize()
{
    static const std::uintptr_t page = [] {
        SYSTEM_INFO info{};
        ::GetSystemInfo(&info);
        return info.dwPageSize > 0 ? std::uintptr_t{info.dwPageSize} : std::uintptr_t{4096};
    }();
    return page;
}

void* mapPages(std::size_t bytes)
{
    void* p = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void unmapPages(void* p, std::size_t /*bytes*/)
{
    ::VirtualFree(p, 0, MEM_RELEASE);
}

void discardPages(std::uintptr_t from, std::uintptr_t to)
{
    // The pages may lie in a heap block, which must stay committed: MEM_RESET
    // lets the system drop their contents instead of paging them out, and
    // unlocking pages that are not locked takes them out of the working set
    // now (the call then fails, as they were not locked, which is expected).
    void* const start = reinterpret_cast<void*>(from);
    if (::VirtualAlloc(start, to - from, MEM_RESET, PAGE_READWRITE) != nullptr)
        ::VirtualUnlock(start, to - from);
}

} // namespace patchsheet
