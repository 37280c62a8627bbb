#include "convert/pipeline.h"

#include "loader/filereading.h"
#include "reduce/reducer.h"
#include "sheetfile/cellcheck.h"
#include "sheetfile/sheetwriter.h"
#include "spreadsheet/automation.h"
#include "spreadsheet/entrysheets.h"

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

// A pipe or terminal, read as it comes until it ends.
bool readAll(int fd, std::string& bytes, std::string& error)
{
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            bytes.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        error = std::string("it cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
}

} // namespace

bool readListing(const std::string& path, ListingText& listing, std::string& error)
{
    const bool standardInput = path == "-";
    const FileHandle file = standardInput
                                ? FileHandle(STDIN_FILENO, false)
                                : FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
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
        // A regular file is read as LoadText reads it; a pipe as it comes.
        if (S_ISREG(st.st_mode)) {
            ReadError failure;
            if (!readOpenFile(file.get(), static_cast<std::uint64_t>(st.st_size), bytes, failure)) {
                error = failure.number == ENOMEM
                            ? "there is not enough memory to hold it"
                            : "it cannot be read (" + failure.description + ")";
                return false;
            }
        } else if (!readAll(file.get(), bytes, error)) {
            return false;
        }
        listing.text = decodeText(std::move(bytes), &listing.notes);
    } catch (const std::bad_alloc&) {
        error = "there is not enough memory to hold it";
        return false;
    }
    return true;
}

Reduction reduceListing(const ListingText& listing, Progress& progress)
{
    Reduction out;
    const ReduceReport report = reducePatchStates(listing.text, out.entries, progress);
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
    Workbook book;
    book.sheets = spreadsheet::sheetsOfEntries(entries, rowsPerSheet, trim);
    book.rows = entries.size();
    return book;
}

namespace {} // namespace

bool writeWorkbook(const Workbook& book, const std::string& path, FileFormat format,
                   std::string& error, bool mend, Progress& progress)
{
    sheetfile::WriteOptions options;
    options.cutLongCells = mend;
    options.progress = &progress;
    return sheetfile::writeWorkbookFile(spreadsheet::namedSheets(book.sheets), path, format, error,
                                        options);
}

std::vector<std::string> cellsToMend(const Workbook& book, FileFormat format)
{
    const sheetfile::CellFindings findings =
        sheetfile::checkCells(spreadsheet::namedSheets(book.sheets), format);
    std::vector<std::string> lines;
    if (findings.empty())
        return lines;
    const std::string text = sheetfile::describeFindings(findings, format, true);
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        lines.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return lines;
}

} // namespace patchsheet::convert
