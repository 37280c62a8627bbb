/*
 * Takes the smaller of the kernel's estimate of free memory and the room the process's cgroups
 * leave, or whichever one can be read.
 */
#include "common/system.h"
#include "loader/memory.h"

#include <algorithm>

namespace patchsheet {

std::optional<std::uint64_t> systemAvailableMemory()
{
    const std::string meminfo = kernelFileText("/proc/meminfo");
    const std::size_t at = meminfo.find("MemAvailable:");
    const auto kib = at == std::string::npos ? std::nullopt : memoryNumber(meminfo.substr(at + 13));
    // The kernel gives kB, so 2048 becomes 2097152 bytes.
    const auto system = kib ? std::optional(*kib * 1024) : std::nullopt;
    const auto cgroup = cgroupRoom(kernelFileText("/proc/self/cgroup"));
    if (system && cgroup)
        return std::min(*system, *cgroup);
    return system ? system : cgroup;
}

} // namespace patchsheet
