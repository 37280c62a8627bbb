#include "common/files.h"
#include "common/widepath.h"
#include "loader/filereading.h"
#include "loader/readparts.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>
#include <windows.h>

namespace patchsheet {
namespace {

// Owns a handle for the length of one read; one not `owned` (standard input)
// is left open.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle, bool owned = true) : m_handle(handle), m_owned(owned) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle()
    {
        if (m_owned && isOpen())
            ::CloseHandle(m_handle);
    }
    bool isOpen() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
    bool m_owned;
};

// Windows' error as the errno value that says the same, so that messages
// read as the Linux converter's.
int errnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    default:
        return EIO;
    }
}

ReadError systemError(DWORD error, ReadError::Kind kind = ReadError::Kind::Read)
{
    const int number = errnoOf(error);
    // Another program holding the file without sharing it is the usual case on
    // Windows and has no errno of its own.
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return {kind, number, "it is open in another program"};
    return {kind, number, std::strerror(number)};
}

// Reads bytes [from, from + size) of the file into `out`, at their offset, so
// that parts read at once do not share a file position.
void readPart(HANDLE file, char* out, std::uint64_t from, std::size_t size, std::uint64_t total,
              ReadError& error)
{
    constexpr std::size_t kMostPerCall = std::size_t{1} << 30; // ReadFile takes a DWORD
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(from + done);
        at.OffsetHigh = static_cast<DWORD>((from + done) >> 32);
        DWORD n = 0;
        const DWORD ask = static_cast<DWORD>(std::min(size - done, kMostPerCall));
        if (!::ReadFile(file, out + done, ask, &n, &at) && ::GetLastError() != ERROR_HANDLE_EOF) {
            error = systemError(::GetLastError());
            return;
        }
        if (n == 0) {
            error = {ReadError::Kind::Read, EIO,
                     "The file ended after " + std::to_string(from + done) + " of its " +
                         std::to_string(total) +
                         " bytes; it may have been changed while it was read."};
            return;
        }
        done += n;
    }
}

bool readOpenFile(HANDLE file, std::uint64_t size, std::string& bytes, ReadError& error)
{
    try {
        bytes.resize(size);
        std::vector<ReadError> errors(kReadThreads); // a part that fails says why in its own
        inParts(size, [&](std::uint64_t i, std::uint64_t from, std::size_t n) {
            readPart(file, bytes.data() + from, from, n, size, errors[i]);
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

// A pipe or a console, read as it comes until it ends, its claim grown with it.
bool readAll(HANDLE file, std::string& bytes, ReadError& error, MemoryClaim& claim,
             ListingHolder holder)
{
    constexpr std::size_t kChunk = std::size_t{1} << 16;
    for (;;) {
        if (!roomForChunk(bytes, kChunk, error, claim, holder))
            return false;
        char chunk[kChunk];
        DWORD n = 0;
        if (!::ReadFile(file, chunk, sizeof chunk, &n, nullptr)) {
            // The writer's end closed is a pipe's end, not a failure.
            if (::GetLastError() == ERROR_BROKEN_PIPE || ::GetLastError() == ERROR_HANDLE_EOF)
                return true;
            error = systemError(::GetLastError());
            return false;
        }
        if (n == 0)
            return true;
        bytes.append(chunk, n); // within the room reserved
    }
}

} // namespace

bool readWholeListing(const std::string& path, ListingSource source, std::string& bytes,
                      ReadError& error, MemoryClaim& claim, ListingHolder holder)
{
    // Shared for writing too, as a listing another program still writes may
    // be read on Linux; a folder opens only with backup semantics, to be told.
    const FileHandle file =
        source == ListingSource::StandardInput
            ? FileHandle(::GetStdHandle(STD_INPUT_HANDLE), false)
            : FileHandle(::CreateFileW(
                  widePath(path).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.isOpen()) {
        const DWORD e = ::GetLastError();
        error = e == ERROR_PATH_NOT_FOUND && crossesANonFolder(path)
                    ? ReadError{ReadError::Kind::Open, ENOTDIR, std::strerror(ENOTDIR)}
                    : systemError(e, ReadError::Kind::Open);
        return false;
    }
    const DWORD type = ::GetFileType(file.get());
    if (type == FILE_TYPE_DISK) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(file.get(), &info)) {
            error = systemError(::GetLastError());
            return false;
        }
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            error = {ReadError::Kind::Folder, EISDIR, std::strerror(EISDIR)};
            return false;
        }
        const std::uint64_t size =
            (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        if (!claim.growTo(listingPeak(size, holder))) {
            error = noMemory(size);
            return false;
        }
        return readOpenFile(file.get(), size, bytes, error);
    }
    if (source == ListingSource::File ||
        (source == ListingSource::FileOrPipe && type != FILE_TYPE_PIPE)) {
        error = {ReadError::Kind::NotRegular, EINVAL,
                 "This is not a regular file (it is a device, pipe or socket), so it cannot be "
                 "loaded."};
        return false;
    }
    return readAll(file.get(), bytes, error, claim, holder);
}

} // namespace patchsheet
