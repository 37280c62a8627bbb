#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How much memory a listing may take: what the system and the process's
// cgroup have free, less what the other reads of this process count on.
namespace patchsheet {

// The memory this process can still take: MemAvailable, and below it the room
// every memory cgroup above the process leaves (v2: memory.max -
// memory.current; v1: memory.limit_in_bytes - memory.usage_in_bytes), the
// page cache that the cgroup may reclaim counted as free.
// Nothing when neither can be read. PATCHSHEET_TEST_MEMORY_AVAILABLE (bytes)
// stands in for it, so that tests reach the limit without gigabytes.
std::optional<std::uint64_t> availableMemory();

// What the system itself says of it, without the tests' stand-in: on Windows
// the physical memory GlobalMemoryStatusEx calls available, and below it the
// room a job object's limit leaves.
std::optional<std::uint64_t> systemAvailableMemory();

// The decimal number at the start of `text`; nothing when there is none.
std::optional<std::uint64_t> memoryNumber(const std::string& text);

// The least room the memory cgroups named in `self` (as /proc/self/cgroup
// gives them) leave, their files read below `mount`: cgroup v2 ("0::/path"),
// or v1's memory controller in `mount`/memory. Nothing when none is limited.
std::optional<std::uint64_t> cgroupRoom(std::string_view self,
                                        const std::string& mount = "/sys/fs/cgroup");

// Memory a read counts on until it is given back. Claims of one process add
// up: several listings converted at once do not count on the same free memory.
class MemoryClaim {
public:
    MemoryClaim() = default;
    MemoryClaim(const MemoryClaim&) = delete;
    MemoryClaim& operator=(const MemoryClaim&) = delete;
    ~MemoryClaim() { release(); }

    // Makes the claim `bytes` in all, of which `taken` bytes the process
    // holds already (so free memory no longer counts them). A first claim
    // that others stand in the way of waits for them to be given back; false
    // when the memory is not there even so, or, for a claim that holds some
    // already, not there now.
    bool growTo(std::uint64_t bytes, std::uint64_t taken = 0);
    // The same, and a smaller claim gives back the rest.
    bool setTo(std::uint64_t bytes, std::uint64_t taken = 0);
    void release();
    std::uint64_t bytes() const { return m_bytes; }

private:
    std::uint64_t m_bytes = 0;
};

// Who holds a listing once it is read: the converter, which gives the text
// back as it is reduced and writes from the entries, or the window, which
// keeps the text and the entries and lays the entries out as a sheet's cells.
enum class ListingHolder { Converter, Window };

// What a listing's file and text come to, known from the file's bytes before
// the text is made of them.
struct ListingSize {
    std::uint64_t bytes = 0; // the file's
    std::uint64_t text = 0;  // the decoded text's, in UTF-8
    bool textIsBytes = true; // the text is the bytes' own buffer (the file is UTF-8)
};

// The most a listing of `size` takes at once while `holder` holds it: its
// bytes beside its text while a text that differs from them is made, then
// the text, entries that may be as large as it, and the window's cells.
std::uint64_t listingPeak(const ListingSize& size, ListingHolder holder);

// The same before the file is read, for a file of `bytes` bytes that is UTF-8.
inline std::uint64_t listingPeak(std::uint64_t bytes, ListingHolder holder)
{
    return listingPeak({bytes, bytes, true}, holder);
}

} // namespace patchsheet
