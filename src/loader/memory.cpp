#include "loader/memory.h"

#include "common/system.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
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
    const std::string meminfo = kernelFileText("/proc/meminfo");
    const std::size_t at = meminfo.find("MemAvailable:");
    const auto kib = at == std::string::npos ? std::nullopt : number(meminfo.substr(at + 13));
    return kib ? std::optional(*kib * 1024) : std::nullopt;
}

// The least room that a cgroup from `path` up to the hierarchy's root at
// `root` leaves: its limit less its use, each read from its own file.
std::optional<std::uint64_t> roomBelow(std::string path, const std::string& root,
                                       const char* limitFile, const char* usageFile)
{
    std::optional<std::uint64_t> room;
    for (;;) {
        const std::string folder = root + (path == "/" ? std::string() : path);
        const auto most = number(kernelFileText(folder + limitFile)); // "max" is no limit
        const auto used = number(kernelFileText(folder + usageFile));
        if (most && used) {
            const std::uint64_t left = *most > *used ? *most - *used : 0;
            room = room ? std::min(*room, left) : left;
        }
        const std::size_t slash = path.rfind('/');
        if (path == "/" || slash == std::string::npos)
            return room;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

// The room the process's memory cgroups leave: cgroup v2 ("0::/path"), or the
// memory controller of v1 where a system still mounts it.
std::optional<std::uint64_t> cgroupRoom()
{
    const std::string self = kernelFileText("/proc/self/cgroup");
    std::optional<std::uint64_t> room;
    const auto least = [&room](std::optional<std::uint64_t> r) {
        if (r)
            room = room ? std::min(*room, *r) : *r;
    };
    for (std::size_t from = 0, end; from < self.size(); from = end + 1) {
        end = std::min(self.find('\n', from), self.size());
        const std::string line = self.substr(from, end - from);
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.rfind("0::", 0) == 0)
            least(roomBelow(path, "/sys/fs/cgroup", "/memory.max", "/memory.current"));
        else if (controllers == "memory")
            least(roomBelow(path, "/sys/fs/cgroup/memory", "/memory.limit_in_bytes",
                            "/memory.usage_in_bytes"));
    }
    return room;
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
