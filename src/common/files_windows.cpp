/*
 * Answers questions about a path through a handle opened for just that question and closed with
 * it. Kind, identity and size come from the one set of facts read from a disk file, while the
 * terminal test works on a stream's own handle.
 */
#include "common/files.h"
#include "common/widepath.h"

#include <io.h>
#include <windows.h>

namespace patchsheet {
namespace {

// A handle that asks about a file and reads nothing of it, so that a file
// another program holds without sharing can still be asked about.
class QueryHandle {
public:
    // Access 0 asks for no reading or writing, and the sharing flags let others go on using the
    // file. Without FILE_FLAG_BACKUP_SEMANTICS a folder would not open.
    explicit QueryHandle(const std::string& path)
        : m_handle(::CreateFileW(widePath(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr))
    {}
    ~QueryHandle()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
    }
    // A copy would close the same handle a second time.
    QueryHandle(const QueryHandle&) = delete;
    QueryHandle& operator=(const QueryHandle&) = delete;

    bool isOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }

    // Facts of a file on a disk; none for a device or a pipe.
    std::optional<BY_HANDLE_FILE_INFORMATION> diskFileInformation() const
    {
        BY_HANDLE_FILE_INFORMATION info{};
        // The type is asked before the facts, so a pipe or device ends here with none.
        if (!isOpen() || ::GetFileType(m_handle) != FILE_TYPE_DISK ||
            !::GetFileInformationByHandle(m_handle, &info))
            return std::nullopt;
        return info;
    }

private:
    HANDLE m_handle;
};

} // namespace

FileKind fileKind(const std::string& path)
{
    const QueryHandle file(path);
    if (!file.isOpen()) {
        // Some names open to nothing but are there: ask their attributes.
        const DWORD attributes = ::GetFileAttributesW(widePath(path).c_str());
        // Only when the attributes cannot be had either is the name Missing; a file that merely
        // refuses to open still counts as there.
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return FileKind::Missing;
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Folder : FileKind::Regular;
    }
    // Must come before the facts are read: a device opens but has no disk facts.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK)
        return FileKind::Other;
    const std::optional<BY_HANDLE_FILE_INFORMATION> info = file.diskFileInformation();
    if (!info)
        return FileKind::Other;
    return (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Folder
                                                                    : FileKind::Regular;
}

std::optional<FileIdentity> fileIdentity(const std::string& path)
{
    // The temporary handle closes at the end of this statement; the facts are a copy and outlive
    // it.
    const std::optional<BY_HANDLE_FILE_INFORMATION> info = QueryHandle(path).diskFileInformation();
    if (!info)
        return std::nullopt;
    // The index comes in two 32-bit halves; the high one is widened before the shift, which would
    // otherwise lose it.
    return FileIdentity{info->dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info->nFileIndexHigh) << 32) |
                            info->nFileIndexLow};
}

std::optional<std::uint64_t> fileSize(const std::string& path)
{
    const std::optional<BY_HANDLE_FILE_INFORMATION> info = QueryHandle(path).diskFileInformation();
    if (!info || (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::nullopt;
    // A high half of 1 and a low half of 5 make 4,294,967,301 bytes.
    return (static_cast<std::uint64_t>(info->nFileSizeHigh) << 32) | info->nFileSizeLow;
}

bool isTerminal(std::FILE* stream)
{
    if (stream == nullptr)
        return false;
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so output redirected to a file or a pipe
    // gives false.
    return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

} // namespace patchsheet
