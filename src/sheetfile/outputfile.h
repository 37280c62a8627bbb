#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace patchsheet::sheetfile {

// A new file written through a large buffer; every failure is kept until
// close(), so a writer checks once and still loses no error on the way.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // What is still to be written; append to it, then call flushIfFull().
    std::string& buffer() { return m_buffer; }
    void flushIfFull()
    {
        if (m_buffer.size() >= kChunk)
            flush();
    }
    // Writes `data` after what is buffered, without copying it into the buffer.
    void write(std::string_view data);
    // True when every byte reached the file; else the reason is in `error`.
    bool close(std::string& error);

private:
    static constexpr std::size_t kChunk = 1 << 20;

    void flush();

    std::FILE* m_file;
    std::string m_buffer;
    std::string m_error;
};

} // namespace patchsheet::sheetfile
