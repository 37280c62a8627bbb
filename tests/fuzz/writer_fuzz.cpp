// Each workbook writer on arbitrary cell texts: the file it writes reads back,
// through our own readers, to the cells it was given, changed only where the
// format cannot hold a character as it is, and then exactly as documented.
//
// Input: the first byte picks the format and the number of columns; the rest
// is the cell texts, row by row, separated by the byte 0x1E.

#include "sheetfile/cellstore.h"
#include "sheetfile/sheetwriter.h"
#include "sheetreader.h"
#include "utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using patchsheet::fuzzing::Rows;
using patchsheet::sheetfile::FileFormat;

constexpr std::size_t kMaxCells = 64;

// One file in memory for the whole run, written through its name under /proc
// and read back through its descriptor: no disk, so an execution costs what
// the writer costs.
struct MemoryFile {
    int fd = -1;
    std::string path;
};

const MemoryFile& memoryFile()
{
    static const MemoryFile* file = [] {
        const int fd = ::memfd_create("writer-fuzz", MFD_CLOEXEC);
        if (fd < 0)
            std::abort();
        return new MemoryFile{fd, "/proc/self/fd/" + std::to_string(fd)};
    }();
    return *file;
}

// What the writer left in the file; the buffer is the run's, reused.
std::string_view written(const MemoryFile& file)
{
    static std::string* bytes = new std::string;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0)
        std::abort();
    bytes->resize(static_cast<std::size_t>(st.st_size));
    for (std::size_t at = 0; at < bytes->size();) {
        const ssize_t n =
            ::pread(file.fd, bytes->data() + at, bytes->size() - at, static_cast<off_t>(at));
        if (n <= 0)
            std::abort();
        at += static_cast<std::size_t>(n);
    }
    return *bytes;
}

// A text with its bytes outside printable ASCII as \xHH, for messages.
std::string shown(const std::string& s)
{
    std::string out;
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += ch;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            out += buf;
        }
    }
    return out;
}

// Where two sheets first differ, for the message.
std::string firstDifference(const Rows& got, const Rows& want)
{
    for (std::size_t r = 0; r < std::max(got.size(), want.size()); ++r) {
        const auto g = r < got.size() ? got[r] : std::vector<std::string>();
        const auto w = r < want.size() ? want[r] : std::vector<std::string>();
        for (std::size_t c = 0; c < std::max(g.size(), w.size()); ++c) {
            const std::string a = c < g.size() ? g[c] : "";
            const std::string b = c < w.size() ? w[c] : "";
            if (a != b)
                return "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) +
                       ": read \"" + shown(a) + "\", wrote \"" + shown(b) + "\"";
        }
    }
    return "no cell differs";
}

// What a reader should find for `text` in `format`.
std::string expectedText(const std::string& text, FileFormat format)
{
    std::string out;
    if (format == FileFormat::Csv && !text.empty() &&
        std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        out += '\''; // the guard against formula injection
    char32_t c;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = patchsheet::fuzzing::readCodePoint(text, i, c);
        if (n == 0) {
            n = 1;
            c = 0xFFFD;
        }
        const bool xml = format != FileFormat::Csv;
        if (xml && (c == 0xFFFE || c == 0xFFFF))
            c = 0xFFFD; // no XML character
        if (format == FileFormat::Xml2003 && c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            c = 0xFFFD; // XML 1.0 cannot hold it
        patchsheet::fuzzing::appendCodePoint(out, c);
        i += n;
    }
    return out;
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "writer property broken: %s\n", what.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static constexpr FileFormat kFormats[] = {FileFormat::Xlsx, FileFormat::Xml2003,
                                              FileFormat::Csv};
    static constexpr const char* kNames[] = {"book.xlsx", "book.xml", "book.csv"}; // for messages
    const int pick = data[0] % 3;
    const FileFormat format = kFormats[pick];
    const std::int64_t columns = 1 + (data[0] / 3) % 3;

    patchsheet::sheetfile::CellStore cells;
    Rows expected;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t from = 0;
    for (std::size_t k = 0; k < kMaxCells && from <= rest.size(); ++k) {
        std::size_t end = rest.find('\x1E', from);
        if (end == std::string::npos)
            end = rest.size();
        const std::string text = rest.substr(from, end - from);
        const std::int64_t row = 1 + static_cast<std::int64_t>(k) / columns;
        const std::int64_t column = 1 + static_cast<std::int64_t>(k) % columns;
        cells.set(row, column, text);
        if (expected.size() < static_cast<std::size_t>(row))
            expected.resize(static_cast<std::size_t>(row));
        expected[static_cast<std::size_t>(row - 1)].push_back(expectedText(text, format));
        from = end + 1;
    }
    const MemoryFile& file = memoryFile();
    std::string error;
    if (!patchsheet::sheetfile::writeSheetFile(cells, "Sheet1", file.path, format, error))
        fail("the write failed: " + error);
    const std::string_view bytes = written(file);
    Rows rows;
    const bool read = format == FileFormat::Xlsx
                          ? patchsheet::fuzzing::readXlsxBytes(bytes, rows, error)
                      : format == FileFormat::Xml2003
                          ? patchsheet::fuzzing::readXml2003Bytes(bytes, kNames[pick], rows, error)
                          : patchsheet::fuzzing::readCsvBytes(bytes, rows, error);
    if (!read)
        fail(std::string(kNames[pick]) + " does not read back: " + error);
    rows = patchsheet::fuzzing::trimmed(rows);
    expected = patchsheet::fuzzing::trimmed(expected);
    if (rows != expected)
        fail(std::string(kNames[pick]) +
             " reads back to other cells than were written: " + firstDifference(rows, expected));
    return 0;
}
