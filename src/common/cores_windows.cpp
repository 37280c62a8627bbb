#include "common/parallel.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <windows.h>

namespace patchsheet {

unsigned usableCores(unsigned most)
{
    // The affinity mask covers one processor group of 64 at most: a process
    // whose affinity nobody set (its mask the whole system's) may have the
    // cores of every group.
    DWORD_PTR process = 0, system = 0;
    unsigned n = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
        n = static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
    if (n == 0 || process == system)
        n = std::max<unsigned>(n, ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
    return std::clamp(n > 0 ? n : 1u, 1u, std::max(most, 1u));
}

} // namespace patchsheet
