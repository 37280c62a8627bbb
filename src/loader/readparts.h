#pragma once

#include "common/parallel.h"
#include "loader/filereading.h"
#include "loader/memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

// The read of a large file in parts at once, on both systems.
namespace patchsheet {

// Calls work(from, n) for parts of [0, size) that cover it, a large size in a
// few parts at once on the cores the process may use: mapping in a buffer's
// pages and copying from the page cache is the kernel's work, and one core
// does it at about a third of the speed the page cache delivers. Twice as many
// parts as cores (up to four): a part's pace varies with what else the kernel
// does on its core, and with one part a core, the core done first sat idle.
template <class Work> void inParts(std::uint64_t size, Work work)
{
    constexpr std::uint64_t kPart = std::uint64_t{16} << 20;
    const unsigned most = std::min(2 * usableCores(kReadThreads), kReadThreads);
    const std::uint64_t parts = std::clamp<std::uint64_t>(size / kPart, 1, most);
    const std::uint64_t step = (size + parts - 1) / parts;
    forEachIndex(parts, static_cast<unsigned>(parts), [&](std::size_t i) {
        const std::uint64_t from = std::min(size, i * step);
        work(i, from, static_cast<std::size_t>(std::min(size, from + step) - from));
    });
}

// The error for a file of `size` bytes that does not fit in memory.
ReadError noMemory(std::uint64_t size);

// Room in `bytes` for one more `chunk` of a stream read as it comes, doubled
// so that a long stream is copied few times; the copy holds the old buffer and
// the new one, which the claim covers. False with `error` set when the memory
// is not there.
bool roomForChunk(std::string& bytes, std::size_t chunk, ReadError& error, MemoryClaim& claim,
                  ListingHolder holder);

} // namespace patchsheet
