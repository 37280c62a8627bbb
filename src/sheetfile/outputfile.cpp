#include "sheetfile/outputfile.h"

#include "sheetfile/systemtext.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace patchsheet::sheetfile {

OutputFile::OutputFile(const std::string& path)
    : m_fd(path == "-" ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                       : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)),
      m_standardOutput(path == "-")
{
    if (m_fd < 0)
        m_error = lastErrorText();
    // The buffer grows as it fills: a small file never takes the whole chunk.
}

OutputFile::~OutputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool OutputFile::close(std::string& error)
{
    flush();
    if (m_fd >= 0) {
        errno = 0;
        if (::close(m_fd) != 0 && m_error.empty())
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
    flush();
    put(bytes);
}

void OutputFile::patch(std::uint64_t offset, std::string_view bytes)
{
    if (m_fd < 0 || !m_error.empty())
        return;
    if (m_standardOutput) {
        m_error = "standard output cannot be written out of order";
        return;
    }
    // What is still in the buffer is changed there; the rest, in the file.
    if (offset + bytes.size() > m_written) {
        const std::uint64_t from = std::max(offset, m_written);
        const std::string_view buffered = bytes.substr(static_cast<std::size_t>(from - offset));
        m_buffer.replace(static_cast<std::size_t>(from - m_written), buffered.size(), buffered);
        bytes.remove_suffix(buffered.size());
    }
    while (!bytes.empty()) {
        errno = 0;
        const ssize_t n =
            ::pwrite64(m_fd, bytes.data(), bytes.size(), static_cast<off64_t>(offset));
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
    if (m_fd < 0 || !m_error.empty())
        return;
    while (!bytes.empty()) {
        errno = 0;
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = lastErrorText();
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        m_written += static_cast<std::uint64_t>(n);
    }
    if (!m_standardOutput && m_written - m_writtenBack >= kWriteback) {
        // Only a start: a failure shows in the fsync that follows the write.
        ::sync_file_range(m_fd, static_cast<off64_t>(m_writtenBack),
                          static_cast<off64_t>(m_written - m_writtenBack), SYNC_FILE_RANGE_WRITE);
        m_writtenBack = m_written;
    }
}

} // namespace patchsheet::sheetfile
