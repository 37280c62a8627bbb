#include "loader/memory.h"

#include <algorithm>
#include <windows.h>
// after windows.h, whose types it takes
#include <psapi.h>

namespace patchsheet {
namespace {

// The room a job object's limits leave the process: the job's limit and the
// limit each process of it has, against what this process has committed (the
// other processes of a job are not counted: a converter runs in one of its own).
std::optional<std::uint64_t> jobRoom()
{
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    if (!::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job,
                                     nullptr))
        return std::nullopt; // in no job
    const DWORD flags = job.BasicLimitInformation.LimitFlags;
    std::optional<std::uint64_t> limit;
    if ((flags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0)
        limit = job.JobMemoryLimit;
    if ((flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0)
        limit = std::min<std::uint64_t>(limit.value_or(UINT64_MAX), job.ProcessMemoryLimit);
    if (!limit)
        return std::nullopt;
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    std::uint64_t used = 0;
    if (::K32GetProcessMemoryInfo(::GetCurrentProcess(),
                                  reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                  sizeof counters))
        used = counters.PrivateUsage;
    return *limit > used ? *limit - used : 0;
}

} // namespace

std::optional<std::uint64_t> systemAvailableMemory()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    std::optional<std::uint64_t> system;
    if (::GlobalMemoryStatusEx(&status))
        system = status.ullAvailPhys;
    const auto job = jobRoom();
    if (system && job)
        return std::min(*system, *job);
    return system ? system : job;
}

} // namespace patchsheet
