/*
 * Orders the output so that buffered text goes out before a direct write or the close, and splits
 * a patch between file and buffer; the system-dependent put, putAt and closeFile do the actual
 * writing.
 */
#include "sheetfile/outputfile.h"

#include <algorithm>

namespace patchsheet::sheetfile {

bool OutputFile::close(std::string& error)
{
    flush();
    closeFile();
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
    if (m_file == -1 || !m_error.empty())
        return;
    if (m_standardOutput) {
        m_error = "standard output cannot be written out of order";
        return;
    }
    // What is still in the buffer is changed there; the rest, in the file.
    if (offset + bytes.size() > m_written) {
        // With 100 bytes written, 8 bytes at offset 96 give from = 100: the last 4 replace the
        // buffer's start, the first 4 go to putAt.
        const std::uint64_t from = std::max(offset, m_written);
        const std::string_view buffered = bytes.substr(static_cast<std::size_t>(from - offset));
        m_buffer.replace(static_cast<std::size_t>(from - m_written), buffered.size(), buffered);
        bytes.remove_suffix(buffered.size());
    }
    putAt(offset, bytes);
}

} // namespace patchsheet::sheetfile
