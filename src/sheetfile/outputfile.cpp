#include "outputfile.h"

#include "systemtext.h"

#include <cerrno>

namespace patchsheet::sheetfile {

OutputFile::OutputFile(const std::string& path) : m_file(std::fopen(path.c_str(), "wb"))
{
    if (!m_file)
        m_error = lastErrorText();
    // The buffer grows as it fills: a small file never takes the whole chunk.
}

OutputFile::~OutputFile()
{
    if (m_file)
        std::fclose(m_file);
}

bool OutputFile::close(std::string& error)
{
    flush();
    if (m_file) {
        errno = 0;
        if (std::fclose(m_file) != 0 && m_error.empty())
            m_error = lastErrorText();
        m_file = nullptr;
    }
    error = m_error;
    return m_error.empty();
}

void OutputFile::write(std::string_view data)
{
    flush();
    if (m_file && m_error.empty() && !data.empty()) {
        errno = 0;
        if (std::fwrite(data.data(), 1, data.size(), m_file) != data.size())
            m_error = lastErrorText();
    }
}

void OutputFile::flush()
{
    if (m_file && m_error.empty() && !m_buffer.empty()) {
        errno = 0;
        if (std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size())
            m_error = lastErrorText();
    }
    m_buffer.clear();
}

} // namespace patchsheet::sheetfile
