#include "pipeline.h"

#include "automation.h"
#include "module1.h"
#include "reducer.h"
#include "sheetwriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace patchsheet::convert {
namespace {

// Owns a file descriptor for the length of one read.
class FileHandle {
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle()
    {
        if (m_fd > STDERR_FILENO)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool readAll(int fd, std::string& bytes, std::string& error)
{
    char chunk[1 << 16];
    for (;;) {
        if (bytes.capacity() - bytes.size() >= sizeof chunk) {
            // Read straight into the reserved room of a sized regular file.
            const std::size_t at = bytes.size();
            bytes.resize(bytes.capacity());
            const ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
            bytes.resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            if (n > 0)
                continue;
            if (n == 0)
                return true;
        } else {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                bytes.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0)
                return true;
        }
        if (errno == EINTR)
            continue;
        error = std::string("it cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
}

std::string_view trimmed(std::string_view s)
{
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

std::string count(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

bool readListing(const std::string& path, ListingText& listing, std::string& error)
{
    const bool standardInput = path == "-";
    const FileHandle file(standardInput ? STDIN_FILENO
                                        : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        error = std::string("it cannot be opened (") + std::strerror(errno) + ")";
        return false;
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        error = std::string("it cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "it is a folder, not a listing";
        return false;
    }
    if (!standardInput && !S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        error = "it is not a regular file (a device or a socket)";
        return false;
    }
    std::string bytes;
    try {
        if (S_ISREG(st.st_mode))
            bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
        if (!readAll(file.get(), bytes, error))
            return false;
        const std::size_t size = bytes.size();
        listing.text = decodeText(std::move(bytes));
        // Only a text that is not UTF-8 is changed by the decoding, and it
        // always grows: every byte above 127 becomes two or three.
        listing.windows1252 = listing.text.size() != size;
    } catch (const std::bad_alloc&) {
        error = "there is not enough memory to hold it";
        return false;
    }
    return true;
}

Reduction reduceListing(const ListingText& listing)
{
    Reduction out;
    const ReduceResult result = reducePatchStates(listing.text, out.entries);
    out.elements = result.added + (result.incomplete ? 1 : 0);
    const std::string_view text = listing.text;
    const bool markup = text.find("<Patch") != std::string_view::npos ||
                        text.find("<PTMPatchStates") != std::string_view::npos;
    if (!markup && out.entries.empty()) {
        out.notAListing = true;
        return out;
    }
    if (listing.windows1252)
        out.findings.emplace_back("it is not UTF-8, so its bytes were read as Windows-1252");
    if (text.find("<Patch") == std::string_view::npos && !out.entries.empty())
        out.findings.emplace_back("no patch element was found; the text was paired as it stands");
    if (result.incomplete)
        out.findings.emplace_back("it ends in an incomplete patch element, which was left out");
    if (out.entries.empty())
        out.findings.emplace_back("it gave no entry, so the workbook is empty");
    return out;
}

Workbook sheetsForEntries(const EntryList& entries, bool trim)
{
    Workbook book;
    Sheet& sheet = book.sheets.emplace_back();
    sheet.name = "Sheet1";
    const auto rows = std::min<std::size_t>(entries.size(), spreadsheet::Worksheet::kMaxRows);
    for (std::size_t i = 0; i < rows; ++i) {
        const Entry entry = entries[i];
        const auto row = static_cast<std::int64_t>(i) + 1;
        sheet.cells.set(row, 1, trim ? trimmed(entry.left) : entry.left);
        sheet.cells.set(row, 2, trim ? trimmed(entry.right) : entry.right);
    }
    book.rows = rows;
    if (rows < entries.size()) {
        book.findings.push_back("the sheet ends at row " + std::to_string(rows) + ", so the last " +
                                count(entries.size() - rows, "entry was", "entries were") +
                                " not written");
    }
    return book;
}

bool writeWorkbook(const Workbook& book, const std::string& path, FileFormat format,
                   std::string& error)
{
    const Sheet& sheet = book.sheets.front();
    return spreadsheet::writeSheetFile(sheet.cells, sheet.name, path, format, error);
}

} // namespace patchsheet::convert
