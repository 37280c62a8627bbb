#pragma once

#include <cstdint>
#include <optional>

// How much memory a listing may take: what the system and the process's
// cgroup have free, less what the other reads of this process count on.
namespace patchsheet {

// The memory this process can still take: MemAvailable, and below it the room
// every memory cgroup above the process leaves (v2: memory.max -
// memory.current).
// Nothing when neither can be read. PATCHSHEET_TEST_MEMORY_AVAILABLE (bytes)
// stands in for it, so that tests reach the limit without gigabytes.
std::optional<std::uint64_t> availableMemory();

// Memory a read counts on until it is given back. Claims of one process add
// up: several listings converted at once do not count on the same free memory.
class MemoryClaim {
public:
    MemoryClaim() = default;
    MemoryClaim(const MemoryClaim&) = delete;
    MemoryClaim& operator=(const MemoryClaim&) = delete;
    ~MemoryClaim() { release(); }

    // Makes the claim `bytes` in all. A first claim that others stand in the
    // way of waits for them to be given back; false when the memory is not
    // there even so, or, for a claim that holds some already, not there now.
    bool growTo(std::uint64_t bytes);
    void release();
    std::uint64_t bytes() const { return m_bytes; }

private:
    std::uint64_t m_bytes = 0;
};

// The most a read of `size` bytes is expected to take at once: the bytes
// themselves and a half again for what is made of them.
inline std::uint64_t expectedPeak(std::uint64_t size)
{
    return size + size / 2;
}

} // namespace patchsheet
