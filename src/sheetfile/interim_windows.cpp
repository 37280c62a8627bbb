// A first Windows side of the output file, the replacement beside the target
// and the cleanup on an interrupt: enough for the converter to write its
// files, without the hidden temporary, the refusal of a file another program
// holds or the removal on Ctrl+C. The Windows files of those steps replace it.
#include "common/files.h"
#include "common/widepath.h"
#include "sheetfile/outputfile.h"
#include "sheetfile/replacefile.h"
#include "sheetfile/signalcleanup.h"
#include "sheetfile/systemtext.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace patchsheet::sheetfile {

// For "-" the descriptor is a duplicate of standard output, so closing it leaves the process's own
// one open. A failed open leaves m_fd negative; the error is kept and close() hands it over.
OutputFile::OutputFile(const std::string& path)
    : m_fd(path == "-" ? ::_dup(1)
                       : ::_wopen(widePath(path).c_str(),
                                  _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                                  _S_IREAD | _S_IWRITE)),
      m_standardOutput(path == "-")
{
    if (m_fd < 0)
        m_error = lastErrorText();
    else if (m_standardOutput)
        ::_setmode(m_fd, _O_BINARY);
}

// Does not flush: bytes still in m_buffer reach the file only through close().
OutputFile::~OutputFile()
{
    if (m_fd >= 0)
        ::_close(m_fd);
}

// Keeps the first error met, since later ones often follow from it. Setting m_fd to -1 stops the
// destructor from closing the descriptor again.
bool OutputFile::close(std::string& error)
{
    flush();
    if (m_fd >= 0) {
        errno = 0;
        // Makes Windows write the file's data to disk before the close; standard output may be a
        // pipe or console, so it is left out.
        if (!m_standardOutput && ::_commit(m_fd) != 0 && m_error.empty())
            m_error = lastErrorText();
        if (::_close(m_fd) != 0 && m_error.empty())
            m_error = lastErrorText();
        m_fd = -1;
    }
    error = m_error;
    return m_error.empty();
}

void OutputFile::flush()
{
    put(m_buffer);
    m_buffer.clear();
}

void OutputFile::write(std::string_view bytes)
{
    // Buffered bytes come earlier in the file, so they must go out first.
    flush();
    put(bytes);
}

// Overwrites bytes already handed over, wherever they are now: the file holds the first m_written
// bytes and m_buffer those after them.
void OutputFile::patch(std::uint64_t offset, std::string_view bytes)
{
    if (m_fd < 0 || !m_error.empty())
        return;
    if (m_standardOutput) {
        m_error = "standard output cannot be written out of order";
        return;
    }
    // With 100 bytes written, a patch of 20 at offset 90 puts its last 10 at the start of the
    // buffer and leaves the first 10 for the file.
    if (offset + bytes.size() > m_written) {
        const std::uint64_t from = std::max(offset, m_written);
        const std::string_view buffered = bytes.substr(static_cast<std::size_t>(from - offset));
        m_buffer.replace(static_cast<std::size_t>(from - m_written), buffered.size(), buffered);
        bytes.remove_suffix(buffered.size());
    }
    if (bytes.empty())
        return;
    errno = 0;
    // The last seek returns to the end of the written bytes, because put() writes at the current
    // position.
    if (::_lseeki64(m_fd, static_cast<__int64>(offset), SEEK_SET) < 0 ||
        ::_write(m_fd, bytes.data(), static_cast<unsigned>(bytes.size())) !=
            static_cast<int>(bytes.size()) ||
        ::_lseeki64(m_fd, static_cast<__int64>(m_written), SEEK_SET) < 0)
        m_error = lastErrorText();
}

void OutputFile::put(std::string_view bytes)
{
    if (m_fd < 0 || !m_error.empty())
        return;
    while (!bytes.empty()) {
        errno = 0;
        // _write reports its count as an int, so a larger text goes out in steps of at most 1 GiB;
        // a short write just goes round again.
        const unsigned ask = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
        const int n = ::_write(m_fd, bytes.data(), ask);
        if (n <= 0) {
            m_error = lastErrorText();
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        m_written += static_cast<std::uint64_t>(n);
    }
}

std::string resolveLink(const std::string& path)
{
    return path;
}

// A missing file counts as replaceable; whether an existing one may be replaced is checked by the
// caller.
std::optional<std::string> whyNotReplaceable(const std::string& path)
{
    switch (fileKind(path)) {
    case FileKind::Missing:
    case FileKind::Regular:
        return std::nullopt;
    case FileKind::Folder:
        return std::string("a folder of that name is in the way");
    case FileKind::Other:
        break;
    }
    return std::string("it is a device, not a regular file");
}

void setChangeFaultForTesting(ChangeFault) {}

bool writeBesideAndRename(const std::string& target, const WriteFile& write, std::string& error)
{
    // TargetExists and Failed both come out as false; the other overload tells them apart.
    return writeBesideAndRename(target, write, error, {}) == ReplaceResult::Written;
}

ReplaceResult writeBesideAndRename(const std::string& target, const WriteFile& write,
                                   std::string& error, const ReplaceOptions& options)
{
    if (std::optional<std::string> notAFile = whyNotReplaceable(target)) {
        error = *notAFile;
        return ReplaceResult::Failed;
    }
    // Checked before the work of writing; the move below checks again, for a file that appears in
    // the meantime.
    if (!options.mayReplace && fileKind(target) != FileKind::Missing) {
        error = "a file of that name exists already";
        return ReplaceResult::TargetExists;
    }
    // The temporary lies in the target's own folder, as the move is not allowed to copy between
    // volumes. Process and thread numbers keep simultaneous writers apart.
    const std::string temporary = parentFolder(target) + "/.patchsheet-" +
                                  std::to_string(::GetCurrentProcessId()) + "-" +
                                  std::to_string(::GetCurrentThreadId()) + ".tmp";
    if (!write(temporary, error)) {
        ::DeleteFileW(widePath(temporary).c_str());
        return ReplaceResult::Failed;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move itself fails when the target exists, leaving no
    // gap between check and rename.
    const DWORD how = MOVEFILE_WRITE_THROUGH | (options.mayReplace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!::MoveFileExW(widePath(temporary).c_str(), widePath(target).c_str(), how)) {
        // Read before DeleteFileW, which may overwrite the thread's last error.
        const DWORD e = ::GetLastError();
        ::DeleteFileW(widePath(temporary).c_str());
        if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) {
            error = "a file of that name exists already";
            return ReplaceResult::TargetExists;
        }
        error = e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED
                    ? "it is open in another program"
                    : "it cannot be replaced (Windows error " + std::to_string(e) + ")";
        return ReplaceResult::Failed;
    }
    return ReplaceResult::Written;
}

RemovedOnSignal::RemovedOnSignal(const std::string&) {}
RemovedOnSignal::~RemovedOnSignal() = default;

FolderRemovedWhole::FolderRemovedWhole(std::string path) : m_path(std::move(path)) {}
FolderRemovedWhole::~FolderRemovedWhole()
{
    // Taking the error code keeps remove_all from throwing file system errors out of a destructor;
    // a failed removal goes unreported.
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::u8path(m_path), ec);
}

} // namespace patchsheet::sheetfile
