#pragma once

#include "common/parallel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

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

} // namespace patchsheet
