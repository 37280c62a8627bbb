#include "pipeline.h"

#include "automation.h"
#include "export.h"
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
        listing.text = decodeText(std::move(bytes), &listing.notes);
    } catch (const std::bad_alloc&) {
        error = "there is not enough memory to hold it";
        return false;
    }
    return true;
}

Reduction reduceListing(const ListingText& listing)
{
    Reduction out;
    const ReduceReport report = reducePatchStates(listing.text, out.entries);
    out.elements = report.elements;
    const std::string_view text = listing.text;
    const bool markup = text.find("<Patch") != std::string_view::npos ||
                        text.find("<PTMPatchStates") != std::string_view::npos;
    if (!markup && out.entries.empty()) {
        out.notAListing = true;
        return out;
    }
    const TextNotes& notes = listing.notes;
    if (!worthReporting(report, notes.windows1252LineCount))
        return out;
    // The window's words: its summary on one line, then each case on its own.
    const ParseReport words =
        describeReduction(report, notes.windows1252Lines, notes.windows1252LineCount);
    out.findings.push_back(words.text);
    std::string_view details = words.details;
    while (!details.empty()) {
        const std::size_t end = details.find('\n');
        out.findings.emplace_back(details.substr(0, end));
        details = end == std::string_view::npos ? std::string_view() : details.substr(end + 1);
    }
    return out;
}

Workbook sheetsForEntries(const EntryList& entries, bool trim, std::int64_t rowsPerSheet)
{
    static_assert(kRowsPerSheet == spreadsheet::Worksheet::kMaxRows);
    Workbook book;
    const auto perSheet =
        static_cast<std::size_t>(std::clamp<std::int64_t>(rowsPerSheet, 1, kRowsPerSheet));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i % perSheet == 0)
            book.sheets.emplace_back().name = spreadsheet::sheetNameFor(i, rowsPerSheet);
        sheetfile::CellStore& cells = book.sheets.back().cells;
        const Entry entry = entries[i];
        const auto row = static_cast<std::int64_t>(i % perSheet) + 1;
        cells.set(row, 1, trim ? trimmed(entry.left) : entry.left);
        cells.set(row, 2, trim ? trimmed(entry.right) : entry.right);
    }
    if (book.sheets.empty())
        book.sheets.emplace_back().name = "Sheet1";
    book.rows = entries.size();
    return book;
}

bool writeWorkbook(const Workbook& book, const std::string& path, FileFormat format,
                   std::string& error)
{
    std::vector<sheetfile::NamedSheet> sheets;
    sheets.reserve(book.sheets.size());
    for (const Sheet& sheet : book.sheets)
        sheets.push_back({sheet.name, sheet.cells});
    return sheetfile::writeWorkbookFile(sheets, path, format, error);
}

} // namespace patchsheet::convert
