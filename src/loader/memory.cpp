#include "loader/memory.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

namespace patchsheet {
namespace {

std::mutex claimsMutex;
std::condition_variable claimsGivenBack;
std::uint64_t claimed = 0; // by every claim of the process

std::optional<std::uint64_t> number(const std::string& text)
{
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str())
        return std::nullopt;
    return n;
}

std::optional<std::uint64_t> memAvailable()
{
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        if (line.rfind("MemAvailable:", 0) == 0) {
            const auto kib = number(line.substr(13));
            return kib ? std::optional(*kib * 1024) : std::nullopt;
        }
    }
    return std::nullopt;
}

// The least room any cgroup v2 from the process's up to the root leaves;
// "max" is no limit.
std::optional<std::uint64_t> cgroupRoom()
{
    std::ifstream self("/proc/self/cgroup");
    std::string path;
    for (std::string line; std::getline(self, line);) {
        if (line.rfind("0::", 0) == 0)
            path = line.substr(3);
    }
    if (path.empty())
        return std::nullopt;
    std::optional<std::uint64_t> room;
    for (;;) {
        const std::string folder = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
        std::string max;
        std::string current;
        std::ifstream(folder + "/memory.max") >> max;
        std::ifstream(folder + "/memory.current") >> current;
        const auto limit = number(max);
        const auto used = number(current);
        if (limit && used) {
            const std::uint64_t left = *limit > *used ? *limit - *used : 0;
            room = room ? std::min(*room, left) : left;
        }
        if (path == "/" || path.empty())
            return room;
        const std::size_t slash = path.rfind('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
}

} // namespace

std::optional<std::uint64_t> availableMemory()
{
    if (const char* test = std::getenv("PATCHSHEET_TEST_MEMORY_AVAILABLE"); test && *test)
        return number(test);
    const auto system = memAvailable();
    const auto cgroup = cgroupRoom();
    if (system && cgroup)
        return std::min(*system, *cgroup);
    return system ? system : cgroup;
}

bool MemoryClaim::growTo(std::uint64_t bytes)
{
    std::unique_lock lock(claimsMutex);
    for (;;) {
        if (bytes <= m_bytes)
            return true;
        const std::uint64_t others = claimed - m_bytes;
        // Unknown free memory refuses nothing; an allocation that fails still does.
        const std::optional<std::uint64_t> free = availableMemory();
        const std::uint64_t room = !free ? UINT64_MAX : *free > others ? *free - others : 0;
        if (bytes <= room) {
            claimed += bytes - m_bytes;
            m_bytes = bytes;
            return true;
        }
        // Waiting while holding memory could wait for a claim waiting in turn.
        if (others == 0 || m_bytes > 0)
            return false;
        claimsGivenBack.wait(lock);
    }
}

void MemoryClaim::release()
{
    if (m_bytes == 0)
        return;
    {
        const std::lock_guard lock(claimsMutex);
        claimed -= m_bytes;
        m_bytes = 0;
    }
    claimsGivenBack.notify_all();
}

} // namespace patchsheet
