#include "module1.h"

#include <QByteArrayView>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace patchsheet {
namespace {

constexpr std::string_view kNotFoundText = "File not found. Check if the file is Currently exists.";
constexpr std::string_view kNotFoundTitle = "Sorry";
constexpr std::string_view kErrorTitle = "Error";

// Larger listings are refused up front rather than exhausting memory.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{4} << 30;

struct ReadError {
    int number;
    std::string description;
};

// Windows-1252 to Unicode for 0x80..0x9F; the five unassigned bytes map to the
// C1 control of the same value, so every byte still gives one character.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Owns a file descriptor for the length of one read.
class FileHandle {
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Maps in a large buffer's pages in one call before it is filled: page by page,
// the faults of a listing of a hundred megabytes cost as much as reading it.
void prefaultPages(char* data, std::size_t size)
{
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    if (end > begin + (page << 8))
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE); // a hint
#else
    (void)data;
    (void)size;
#endif
}

ReadError systemError(int number)
{
    return {number, std::strerror(number)};
}

// Reads the whole file, or says why not.
bool readWhole(const std::string& path, std::string& bytes, ReadError& error)
{
    // Non-blocking, so that a FIFO with no writer cannot hang the window.
    const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) {
        error = systemError(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        error = systemError(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = systemError(EISDIR);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = {EINVAL, "This is not a regular file (it is a device, pipe or socket), so it "
                         "cannot be loaded."};
        return false;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kMaxFileBytes) {
        error = {EFBIG, "The file is too large to load: " + std::to_string(size) +
                            " bytes, and at most " + std::to_string(kMaxFileBytes) +
                            " bytes can be held."};
        return false;
    }
    try {
        bytes.reserve(size);
        prefaultPages(bytes.data(), size);
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        error = {ENOMEM, "There is not enough memory to hold the file (" + std::to_string(size) +
                             " bytes)."};
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(file.get(), bytes.data() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = systemError(errno);
            return false;
        }
        if (n == 0) {
            error = {EIO, "The file ended after " + std::to_string(done) + " of its " +
                              std::to_string(size) +
                              " bytes; it may have been changed while it was read."};
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool FileExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && st.st_size >= 0;
}

std::string decodeText(std::string bytes)
{
    if (QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8())
        return bytes;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out.push_back(ch);
        else if (b < 0xA0)
            appendUtf8(out, kCp1252High[b - 0x80]);
        else
            appendUtf8(out, b); // Latin-1 range, identical in Windows-1252
    }
    return out;
}

std::string ReadTextFile(const std::string& path, Prompts& prompts)
{
    if (!FileExists(path)) {
        prompts.message(Prompts::Icon::Stop, kNotFoundTitle, kNotFoundText);
        return {};
    }
    std::string bytes;
    ReadError error;
    if (!readWhole(path, bytes, error)) {
        prompts.message(Prompts::Icon::Stop, kErrorTitle,
                        "Error " + std::to_string(error.number) + "\r\n" + error.description);
        return {};
    }
    try {
        return decodeText(std::move(bytes));
    } catch (const std::bad_alloc&) {
        prompts.message(Prompts::Icon::Stop, kErrorTitle,
                        "Error " + std::to_string(ENOMEM) +
                            "\r\nThere is not enough memory to hold the file's text.");
        return {};
    }
}

} // namespace patchsheet
