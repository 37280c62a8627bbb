#pragma once

#include <cstdint>
#include <string>

// Reading a whole file into memory as fast as the page cache gives it, for
// LoadText and for the converter.
namespace patchsheet {

// Why a read failed: an errno value and a description in the program's words.
struct ReadError {
    int number = 0;
    std::string description;
};

ReadError systemError(int number);

// Owns a file descriptor for the length of one read; one not `owned` (standard
// input) is left open.
class FileHandle {
public:
    explicit FileHandle(int fd, bool owned = true) : m_fd(fd), m_owned(owned) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();
    int get() const { return m_fd; }

private:
    int m_fd;
    bool m_owned;
};

// Reads the `size` bytes of the regular file open as `fd` into `bytes`, a
// large file in a few parts at once. False with the reason when it cannot
// (no memory for it, a read error, a file that ended early).
bool readOpenFile(int fd, std::uint64_t size, std::string& bytes, ReadError& error);

} // namespace patchsheet
