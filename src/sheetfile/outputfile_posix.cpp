/*
 * Writes through POSIX descriptors and keeps the first failure as text in m_error, after which put
 * does nothing. Appends follow the descriptor's own position while patches name their offset, so
 * the two can be mixed. m_written counts the bytes accepted and also paces the early writeback of
 * named files.
 */
#include "sheetfile/outputfile.h"
#include "sheetfile/systemtext.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace patchsheet::sheetfile {

// Standard output is duplicated, so closing m_file leaves the process's own descriptor open.
OutputFile::OutputFile(const std::string& path)
    : m_file(path == "-" ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                         : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)),
      m_standardOutput(path == "-")
{
    if (m_file < 0)
        m_error = lastErrorText();
    // The buffer grows as it fills: a small file never takes the whole chunk.
}

OutputFile::~OutputFile()
{
    if (m_file >= 0)
        ::close(static_cast<int>(m_file));
}

void OutputFile::closeFile()
{
    if (m_file >= 0) {
        errno = 0;
        if (::close(static_cast<int>(m_file)) != 0 && m_error.empty())
            m_error = lastErrorText();
        m_file = -1;
    }
}

void OutputFile::putAt(std::uint64_t offset, std::string_view bytes)
{
    const int fd = static_cast<int>(m_file);
    while (!bytes.empty()) {
        errno = 0;
        // pwrite64 leaves the file position alone, so the next put still appends at the end.
        const ssize_t n = ::pwrite64(fd, bytes.data(), bytes.size(), static_cast<off64_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = lastErrorText();
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
}

void OutputFile::put(std::string_view bytes)
{
    if (m_file < 0 || !m_error.empty())
        return;
    const int fd = static_cast<int>(m_file);
    while (!bytes.empty()) {
        errno = 0;
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = lastErrorText();
            return;
        }
        // A write may take only part: of 10 bytes with 6 accepted, the loop goes on with 4.
        bytes.remove_prefix(static_cast<std::size_t>(n));
        m_written += static_cast<std::uint64_t>(n);
    }
    // With puts of 1 MiB, the eighth reaches 8 MiB and starts writeback of that whole range; the
    // next range begins where this one ended.
    if (!m_standardOutput && m_written - m_writtenBack >= kWriteback) {
        // Only a start: a failure shows in the fsync that follows the write.
        ::sync_file_range(fd, static_cast<off64_t>(m_writtenBack),
                          static_cast<off64_t>(m_written - m_writtenBack), SYNC_FILE_RANGE_WRITE);
        m_writtenBack = m_written;
    }
}

} // namespace patchsheet::sheetfile
