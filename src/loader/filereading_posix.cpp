#include "loader/filereading.h"
#include "loader/readparts.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace patchsheet {
namespace {

// Owns a file descriptor for the length of one read; one not `owned` (standard
// input) is left open.
class FileHandle {
public:
    explicit FileHandle(int fd, bool owned = true) : m_fd(fd), m_owned(owned) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle()
    {
        if (m_owned && m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
    bool m_owned;
};

ReadError systemError(int number, ReadError::Kind kind = ReadError::Kind::Read)
{
    return {kind, number, std::strerror(number)};
}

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
            error = {ReadError::Kind::Read, EIO,
                     "The file ended after " + std::to_string(from + done) + " of its " +
                         std::to_string(total) +
                         " bytes; it may have been changed while it was read."};
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// Reads the `size` bytes of the regular file open as `fd` into `bytes`, a
// large file in a few parts at once.
bool readOpenFile(int fd, std::uint64_t size, std::string& bytes, ReadError& error)
{
    try {
        bytes.reserve(size);
        char* const buffer = bytes.data(); // stays: the size grows only within the room reserved
        inParts(size, [buffer](std::uint64_t, std::uint64_t from, std::size_t n) {
            prefaultPages(buffer + from, n);
        });
        bytes.resize(size);
        std::vector<ReadError> errors(kReadThreads); // a part that fails says why in its own
        inParts(size, [&](std::uint64_t i, std::uint64_t from, std::size_t n) {
            readPart(fd, bytes.data() + from, from, n, size, errors[i]);
        });
        for (const ReadError& e : errors) {
            if (!e.description.empty()) {
                error = e;
                return false;
            }
        }
    } catch (const std::bad_alloc&) { // the buffer, or a thread to read a part
        error = noMemory(size);
        return false;
    }
    return true;
}

// A pipe or terminal, read as it comes until it ends, its claim grown with it.
bool readAll(int fd, std::string& bytes, ReadError& error, MemoryClaim& claim, ListingHolder holder)
{
    constexpr std::size_t kChunk = std::size_t{1} << 16;
    for (;;) {
        if (!roomForChunk(bytes, kChunk, error, claim, holder))
            return false;
        char chunk[kChunk];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            bytes.append(chunk, static_cast<std::size_t>(n)); // within the room reserved
            continue;
        }
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        error = systemError(errno);
        return false;
    }
}

} // namespace

bool readWholeListing(const std::string& path, ListingSource source, std::string& bytes,
                      ReadError& error, MemoryClaim& claim, ListingHolder holder)
{
    // The window opens without blocking, so that a FIFO with no writer cannot
    // hang it; the converter waits for the writer.
    const int flags =
        O_RDONLY | O_CLOEXEC | O_NOCTTY | (source == ListingSource::File ? O_NONBLOCK : 0);
    const FileHandle file = source == ListingSource::StandardInput
                                ? FileHandle(STDIN_FILENO, false)
                                : FileHandle(::open(path.c_str(), flags));
    if (file.get() < 0) {
        error = systemError(errno, ReadError::Kind::Open);
        return false;
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        error = systemError(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = systemError(EISDIR, ReadError::Kind::Folder);
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (!claim.growTo(listingPeak(size, holder))) {
            error = noMemory(size);
            return false;
        }
        return readOpenFile(file.get(), size, bytes, error);
    }
    if (source == ListingSource::File ||
        (source == ListingSource::FileOrPipe && !S_ISFIFO(st.st_mode))) {
        error = {ReadError::Kind::NotRegular, EINVAL,
                 "This is not a regular file (it is a device, pipe or socket), so it cannot be "
                 "loaded."};
        return false;
    }
    return readAll(file.get(), bytes, error, claim, holder);
}

} // namespace patchsheet
