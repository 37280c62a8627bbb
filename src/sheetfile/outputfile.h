#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace patchsheet::sheetfile {

// A text longer than this is not copied into a piece of output: it is escaped
// as it is written, a stretch at a time, so that no buffer holds it whole.
inline constexpr std::size_t kLongText = std::size_t{64} << 10;

// A piece of a file made beside others: its bytes, and the long texts that go
// between them, each at the offset in `bytes` it is written at.
struct OutputPiece {
    struct LongText {
        std::size_t at = 0;
        std::string_view text;
    };
    std::string bytes;
    std::vector<LongText> longTexts;
};

// A new file written through a large buffer; every failure is kept until
// close(), so a writer checks once and still loses no error on the way.
// The disk is set to work on each few megabytes as soon as they are written,
// so the fsync that makes a save complete finds little left to wait for.
// On Windows the file is shared for reading and deletion, so that Ctrl+C can
// remove a temporary still being written.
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
    // Writes `piece`, its long texts as escape(buffer, text, from, until)
    // appends them: the form of the characters that start in from … until − 1,
    // returning where the next one starts. The buffer never takes more than
    // kLongText of a text at once.
    template <class Escape> void write(const OutputPiece& piece, Escape&& escape)
    {
        const std::string_view bytes = piece.bytes;
        std::size_t from = 0;
        for (const OutputPiece::LongText& t : piece.longTexts) {
            write(bytes.substr(from, t.at - from));
            for (std::size_t i = 0; i < t.text.size() && good();) {
                i = escape(m_buffer, t.text, i, std::min(t.text.size(), i + kLongText));
                flushIfFull();
            }
            from = t.at;
        }
        write(bytes.substr(from));
    }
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
    // What differs between the systems: the writes at the end and at an
    // offset, and the close, each setting m_error should it fail.
    void put(std::string_view bytes);
    void putAt(std::uint64_t offset, std::string_view bytes);
    void closeFile();

    std::intptr_t m_file = -1; // a descriptor, or a Windows HANDLE; -1 for none
    bool m_standardOutput = false;
    std::uint64_t m_written = 0;     // bytes written to the file
    std::uint64_t m_writtenBack = 0; // of those, the bytes the disk was set to work on
    std::string m_buffer;
    std::string m_error;
};

} // namespace patchsheet::sheetfile
