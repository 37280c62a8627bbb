#include "loader/filereading.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sched.h>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace patchsheet {
namespace {

// Maps in a large buffer's pages in one call before it is filled: page by page,
// the faults of a listing of a hundred megabytes cost as much as reading it.
void prefaultPages(char* data, std::size_t size)
{
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    if (end > begin + (page << 8))
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE); // a hint
#else
    (void)data;
    (void)size;
#endif
}

// Reads bytes [from, from + size) of the file into `out`, or says why not in `error`.
void readPart(int fd, char* out, std::uint64_t from, std::size_t size, std::uint64_t total,
              ReadError& error)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(from + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = systemError(errno);
            return;
        }
        if (n == 0) {
            error = {EIO, "The file ended after " + std::to_string(from + done) + " of its " +
                              std::to_string(total) +
                              " bytes; it may have been changed while it was read."};
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// Calls work(from, n) for parts of [0, size) that cover it, a large size in a
// few parts at once on the cores the process may use: mapping in a buffer's
// pages and copying from the page cache is the kernel's work, and one core
// does it at about a third of the speed the page cache delivers. Twice as many
// parts as cores (up to four): a part's pace varies with what else the kernel
// does on its core, and with one part a core, the core done first sat idle.
template <class Work> void inParts(std::uint64_t size, Work work)
{
    constexpr std::uint64_t kPart = std::uint64_t{16} << 20;
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    const std::uint64_t parts = std::clamp<std::uint64_t>(
        size / kPart, 1, static_cast<std::uint64_t>(std::clamp(2 * cores, 1, 4)));
    const std::uint64_t step = (size + parts - 1) / parts;
    const auto part = [&](std::uint64_t i) {
        const std::uint64_t from = std::min(size, i * step);
        work(i, from, static_cast<std::size_t>(std::min(size, from + step) - from));
    };
    std::vector<std::thread> helpers;
    for (std::uint64_t i = 1; i < parts; ++i) {
        try {
            helpers.emplace_back(part, i);
        } catch (const std::system_error&) {
            part(i); // no thread to be had: do it here
        }
    }
    part(0);
    for (std::thread& t : helpers)
        t.join();
}

} // namespace

FileHandle::~FileHandle()
{
    if (m_owned && m_fd >= 0)
        ::close(m_fd);
}

ReadError systemError(int number)
{
    return {number, std::strerror(number)};
}

bool readOpenFile(int fd, std::uint64_t size, std::string& bytes, ReadError& error)
{
    try {
        bytes.reserve(size);
        char* const buffer = bytes.data(); // stays: the size grows only within the room reserved
        inParts(size, [buffer](std::uint64_t, std::uint64_t from, std::size_t n) {
            prefaultPages(buffer + from, n);
        });
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        error = {ENOMEM, "There is not enough memory to hold the file (" + std::to_string(size) +
                             " bytes)."};
        return false;
    }
    std::vector<ReadError> errors(4); // a part that fails says why in its own
    inParts(size, [&](std::uint64_t i, std::uint64_t from, std::size_t n) {
        readPart(fd, bytes.data() + from, from, n, size, errors[i]);
    });
    for (const ReadError& e : errors) {
        if (!e.description.empty()) {
            error = e;
            return false;
        }
    }
    return true;
}

} // namespace patchsheet
