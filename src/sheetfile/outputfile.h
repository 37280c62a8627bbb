#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace patchsheet::sheetfile {

// A new file written through a large buffer; every failure is kept until
// close(), so a writer checks once and still loses no error on the way.
// The disk is set to work on each few megabytes as soon as they are written,
// so the fsync that makes a save complete finds little left to wait for.
class OutputFile {
public:
    // A `path` of "-" is standard output, written as it comes, as it stands
    // (a pipe, a terminal, a file opened for appending).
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
    // Writes what the buffer holds, then `bytes`, with no copy into the buffer.
    void write(std::string_view bytes);
    // Puts `bytes` in place of those written at `offset` (a header completed
    // once what follows it is known): in the buffer while they are still
    // there, else in the file. Not on standard output, which cannot seek.
    void patch(std::uint64_t offset, std::string_view bytes);
    // False once a write has failed: what follows would be lost anyway.
    bool good() const { return m_error.empty(); }
    // True when every byte reached the file; else the reason is in `error`.
    bool close(std::string& error);

private:
    static constexpr std::size_t kChunk = 1 << 20;

    static constexpr std::uint64_t kWriteback = 8 << 20;

    void flush();
    void put(std::string_view bytes);

    int m_fd = -1;
    bool m_standardOutput = false;
    std::uint64_t m_written = 0;     // bytes written to the file
    std::uint64_t m_writtenBack = 0; // of those, the bytes the disk was set to work on
    std::string m_buffer;
    std::string m_error;
};

} // namespace patchsheet::sheetfile
