#include "loader/memory.h"

#include "common/system.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

namespace patchsheet {
namespace {

// One margin for each part a listing takes, as a share of the text.
constexpr std::uint64_t kTextMargin = 16; // a sixteenth: what the decoding and the reads round up
// Entries: their characters are the text's values, never more than the text;
// their bounds, five bytes an entry of forty bytes of text or more, an eighth.
constexpr std::uint64_t kEntriesMargin = 8;
// The window's cells refer to the entries' characters: a length and a share
// of a start for each, an eighth of the text at most.
constexpr std::uint64_t kCellsShare = 8;
// What writing a workbook and showing it takes, whatever the listing's size.
constexpr std::uint64_t kWorkingRoom = std::uint64_t{8} << 20;

std::mutex claimsMutex;
std::condition_variable claimsGivenBack;
std::uint64_t claimed = 0; // by every claim of the process

} // namespace

std::optional<std::uint64_t> memoryNumber(const std::string& text)
{
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str())
        return std::nullopt;
    return n;
}

namespace {

// The value of `key` in a memory.stat, 0 when it is not there.
std::uint64_t statValue(const std::string& stat, const std::string& key)
{
    for (std::size_t at = 0; (at = stat.find(key + ' ', at)) != std::string::npos; ++at) {
        if (at == 0 || stat[at - 1] == '\n')
            return memoryNumber(stat.substr(at + key.size() + 1)).value_or(0);
    }
    return 0;
}

// The names of a memory cgroup's files.
struct CgroupFiles {
    const char* limit;
    const char* usage;
    const char* inactiveFile; // page cache in memory.stat, which the cgroup may reclaim
    const char* activeFile;
};
constexpr CgroupFiles kCgroupV2{"/memory.max", "/memory.current", "inactive_file", "active_file"};
constexpr CgroupFiles kCgroupV1{"/memory.limit_in_bytes", "/memory.usage_in_bytes",
                                "total_inactive_file", "total_active_file"};

// The least room that a cgroup from `path` up to the hierarchy's root at
// `root` leaves: its limit less its use, the page cache in its use not counted.
std::optional<std::uint64_t> roomBelow(std::string path, const std::string& root,
                                       const CgroupFiles& files)
{
    std::optional<std::uint64_t> room;
    for (;;) {
        const std::string folder = root + (path == "/" ? std::string() : path);
        const auto most = memoryNumber(kernelFileText(folder + files.limit)); // "max" is no limit
        auto used = memoryNumber(kernelFileText(folder + files.usage));
        if (most && used) {
            const std::string stat = kernelFileText(folder + "/memory.stat");
            const std::uint64_t cache =
                statValue(stat, files.inactiveFile) + statValue(stat, files.activeFile);
            *used -= std::min(*used, cache);
            const std::uint64_t left = *most > *used ? *most - *used : 0;
            room = room ? std::min(*room, left) : left;
        }
        const std::size_t slash = path.rfind('/');
        if (path == "/" || slash == std::string::npos)
            return room;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

} // namespace

std::optional<std::uint64_t> cgroupRoom(std::string_view self, const std::string& mount)
{
    std::optional<std::uint64_t> room;
    const auto least = [&room](std::optional<std::uint64_t> r) {
        if (r)
            room = room ? std::min(*room, *r) : *r;
    };
    for (std::size_t from = 0, end; from < self.size(); from = end + 1) {
        end = std::min(self.find('\n', from), self.size());
        const std::string line(self.substr(from, end - from));
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.rfind("0::", 0) == 0)
            least(roomBelow(path, mount, kCgroupV2));
        else if (controllers == "memory")
            least(roomBelow(path, mount + "/memory", kCgroupV1));
    }
    return room;
}

std::optional<std::uint64_t> availableMemory()
{
    if (const char* test = std::getenv("PATCHSHEET_TEST_MEMORY_AVAILABLE"); test && *test)
        return memoryNumber(test);
    return systemAvailableMemory();
}

std::uint64_t listingPeak(const ListingSize& size, ListingHolder holder)
{
    const std::uint64_t text = size.text + size.text / kTextMargin;
    const std::uint64_t entries = size.text + size.text / kEntriesMargin;
    const std::uint64_t cells = holder == ListingHolder::Window ? size.text / kCellsShare : 0;
    const std::uint64_t decoding = (size.textIsBytes ? 0 : size.bytes) + text;
    return std::max(decoding, text + entries + cells) + kWorkingRoom;
}

bool MemoryClaim::growTo(std::uint64_t bytes, std::uint64_t taken)
{
    std::unique_lock lock(claimsMutex);
    for (;;) {
        if (bytes <= m_bytes)
            return true;
        const std::uint64_t others = claimed - m_bytes;
        // Unknown free memory refuses nothing; an allocation that fails still does.
        const std::optional<std::uint64_t> free = availableMemory();
        const std::uint64_t room = !free ? UINT64_MAX : *free > others ? *free - others : 0;
        if (bytes - std::min(bytes, taken) <= room) {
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

bool MemoryClaim::setTo(std::uint64_t bytes, std::uint64_t taken)
{
    if (bytes >= m_bytes)
        return growTo(bytes, taken);
    {
        const std::lock_guard lock(claimsMutex);
        claimed -= m_bytes - bytes;
        m_bytes = bytes;
    }
    claimsGivenBack.notify_all();
    return true;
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
