#include "sheetwriter.h"

#include "xlsxcheck.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <sched.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>
#include <xlsxwriter.h>
#include <zlib.h>

namespace patchsheet::spreadsheet {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// The length of the well-formed UTF-8 sequence that starts at s[i], or 0.
std::size_t sequenceLength(std::string_view s, std::size_t i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t n;
    char32_t min;
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    char32_t c = b0 & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return n;
}

// U+FFFE and U+FFFF are UTF-8 but no XML character.
bool isXmlNonCharacter(std::string_view s, std::size_t i, std::size_t n)
{
    return n == 3 && s.substr(i, 2) == "\xEF\xBF" && (s[i + 2] == '\xBE' || s[i + 2] == '\xBF');
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Appends the UTF-8 sequence at `i`, or U+FFFD for a byte that starts none or
// for a character XML cannot hold; returns where the next one starts.
std::size_t appendValidCharacter(std::string& out, std::string_view text, std::size_t i)
{
    const std::size_t n = sequenceLength(text, i);
    if (n == 0 || isXmlNonCharacter(text, i, n)) {
        out += kReplacement;
        return i + (n == 0 ? 1 : n);
    }
    out.append(text, i, n);
    return i + n;
}

// Office reads "_xHHHH_" in XML text as an escaped character. Text that only
// starts like one is escaped too: the character after it may itself be
// written as an escape ("_x0041" before a control character gives
// "_x0041_x0001_").
bool startsLikeOfficeEscape(std::string_view s, std::size_t i)
{
    return i + 6 <= s.size() && s[i] == '_' && s[i + 1] == 'x' && isHex(s[i + 2]) &&
           isHex(s[i + 3]) && isHex(s[i + 4]) && isHex(s[i + 5]);
}

void appendOfficeEscape(std::string& out, unsigned code)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "_x%04X_", code);
    out += buf;
}

std::string folderOf(const std::string& path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

std::string systemReason()
{
    return errno != 0 ? std::string(std::strerror(errno)) : std::string("input/output error");
}

// A file written through a large buffer; every failure is kept until close().
class OutputFile {
public:
    explicit OutputFile(const std::string& path) : m_file(std::fopen(path.c_str(), "wb"))
    {
        if (!m_file)
            m_error = systemReason();
        m_buffer.reserve(kChunk + 4096);
    }
    ~OutputFile()
    {
        if (m_file)
            std::fclose(m_file);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::string& buffer() { return m_buffer; }
    void flushIfFull()
    {
        if (m_buffer.size() >= kChunk)
            flush();
    }
    // True when every byte reached the file.
    bool close(std::string& error)
    {
        flush();
        if (m_file) {
            errno = 0;
            if (std::fclose(m_file) != 0 && m_error.empty())
                m_error = systemReason();
            m_file = nullptr;
        }
        error = m_error;
        return m_error.empty();
    }

private:
    static constexpr std::size_t kChunk = 1 << 20;

    void flush()
    {
        if (m_file && m_error.empty() && !m_buffer.empty()) {
            errno = 0;
            if (std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size())
                m_error = systemReason();
        }
        m_buffer.clear();
    }

    std::FILE* m_file;
    std::string m_buffer;
    std::string m_error;
};

// ---- .xlsx ----
// libxlsxwriter leaves its temporary files open when writing the zip fails;
// on a full disk their room would stay taken until the program ends, and
// the user's next try on that disk would fail too. This closes what it left.
class LeftoverFiles {
public:
    explicit LeftoverFiles(const std::string& folder)
    {
        std::error_code ec;
        m_folder = std::filesystem::weakly_canonical(folder, ec).string() + "/";
        m_before = openFiles();
    }
    void close() const
    {
        constexpr std::string_view kDeleted = " (deleted)";
        for (const auto& [fd, target] : openFiles()) {
            const auto before = m_before.find(fd);
            if (before != m_before.end() && before->second == target)
                continue;
            if (target.rfind(m_folder, 0) == 0 && target.size() > kDeleted.size() &&
                target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
                ::close(fd);
        }
    }

private:
    // Each open file descriptor and what it refers to.
    static std::map<int, std::string> openFiles()
    {
        std::map<int, std::string> fds;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::error_code linkError;
            const std::filesystem::path target =
                std::filesystem::read_symlink(entry.path(), linkError);
            if (!linkError)
                fds.emplace(std::stoi(name), target.string());
        }
        return fds;
    }

    std::string m_folder;
    std::map<int, std::string> m_before;
};

// The text as libxlsxwriter takes it: NUL-terminated UTF-8. The library
// escapes control characters itself; NUL would end its string early, so it
// and a literal escape-like run are escaped here.
const char* xlsxText(std::string_view text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\0') {
            appendOfficeEscape(out, 0);
            ++i;
            continue;
        }
        if (startsLikeOfficeEscape(text, i)) {
            appendOfficeEscape(out, '_'); // "_x005F_x0041_" reads back as "_x0041_"
            ++i;
            continue;
        }
        i = appendValidCharacter(out, text, i);
    }
    return out.c_str();
}

// A sheet is written as a zip package of our own: its XML goes straight into
// blocks of about a megabyte, and the blocks are deflated on every core the
// process may use, each as one piece of a single deflate stream (primed with
// the 32 KB before it and ended on a byte boundary, as pigz does). Deflate is
// nearly all the cost of a large save and libxlsxwriter runs it on one core:
// a million rows took 5.6 s through it, and 2.3 s this way on two cores. The
// cells are written exactly as libxlsxwriter writes inline strings in
// constant-memory mode, so both give the same sheet; every write is checked as
// it happens, so the file needs no reading back. A sheet whose XML could pass
// the 4 GB of a plain zip still goes through libxlsxwriter.

constexpr std::uint64_t kZipLimit = 0xF0000000; // below 4 GiB, with room for the other parts
constexpr std::size_t kBlockSize = std::size_t{1} << 20;
constexpr std::size_t kWindowSize = 32768;

unsigned deflateThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int n = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return static_cast<unsigned>(std::clamp(n, 1, 8));
}

// One block of sheet XML and its deflated form.
struct SheetBlock {
    std::string xml;
    std::string packed;
    uLong crc = 0;
    bool ok = false;
};

// Deflates `block` as a piece of one raw deflate stream: primed with the text
// before it, and either ending the stream or flushed to a byte boundary.
void deflateBlock(SheetBlock& block, std::string_view dictionary, bool last)
{
    block.crc = crc32_z(0, reinterpret_cast<const Bytef*>(block.xml.data()), block.xml.size());
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    if (!dictionary.empty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size()));
    block.packed.resize(deflateBound(&z, static_cast<uLong>(block.xml.size())) + 64);
    z.next_in = reinterpret_cast<Bytef*>(block.xml.data());
    z.avail_in = static_cast<uInt>(block.xml.size());
    z.next_out = reinterpret_cast<Bytef*>(block.packed.data());
    z.avail_out = static_cast<uInt>(block.packed.size());
    const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    block.ok = z.avail_in == 0 && z.avail_out > 0 && (last ? rc == Z_STREAM_END : rc == Z_OK);
    block.packed.resize(block.packed.size() - z.avail_out);
    deflateEnd(&z);
}

void put16(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The zip container: parts in order, each deflated; the sizes of a part that
// is written as it is made follow its data.
class ZipPackage {
public:
    explicit ZipPackage(OutputFile& file) : m_file(file) {}

    bool addPart(std::string_view name, std::string_view data)
    {
        SheetBlock block;
        block.xml.assign(data);
        deflateBlock(block, {}, true);
        if (!block.ok)
            return false;
        m_parts.push_back({std::string(name), static_cast<std::uint32_t>(block.crc),
                           block.packed.size(), data.size(), m_written, false});
        writeLocalHeader(m_parts.back());
        write(block.packed);
        return true;
    }

    void beginPart(std::string_view name)
    {
        m_parts.push_back({std::string(name), 0, 0, 0, m_written, true});
        writeLocalHeader(m_parts.back());
    }
    void appendPacked(std::string_view packed)
    {
        m_parts.back().packedSize += packed.size();
        write(packed);
    }
    void endPart(std::uint32_t crc, std::uint64_t size)
    {
        Part& part = m_parts.back();
        part.crc = crc;
        part.size = size;
        std::string& out = m_file.buffer();
        put32(out, 0x08074b50);
        put32(out, part.crc);
        put32(out, static_cast<std::uint32_t>(part.packedSize));
        put32(out, static_cast<std::uint32_t>(part.size));
        m_written += 16;
    }

    // The central directory; false when the package outgrew a plain zip.
    bool finish()
    {
        const std::uint64_t directory = m_written;
        for (const Part& part : m_parts) {
            std::string& out = m_file.buffer();
            put32(out, 0x02014b50);
            put16(out, 20); // made by: zip 2.0
            putCommon(out, part);
            put16(out, 0); // comment
            put16(out, 0); // disk
            put16(out, 0); // internal attributes
            put32(out, 0); // external attributes
            put32(out, static_cast<std::uint32_t>(part.offset));
            out += part.name;
            m_written += 46 + part.name.size();
        }
        const std::uint64_t directorySize = m_written - directory;
        std::string& out = m_file.buffer();
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        put16(out, static_cast<std::uint32_t>(m_parts.size()));
        put16(out, static_cast<std::uint32_t>(m_parts.size()));
        put32(out, static_cast<std::uint32_t>(directorySize));
        put32(out, static_cast<std::uint32_t>(directory));
        put16(out, 0);
        m_written += 22;
        m_file.flushIfFull();
        return m_written < 0xFFFFFFFF;
    }

private:
    struct Part {
        std::string name;
        std::uint32_t crc;
        std::uint64_t packedSize;
        std::uint64_t size;
        std::uint64_t offset;
        bool trailingSizes;
    };

    static void putCommon(std::string& out, const Part& part)
    {
        put16(out, 20);                         // needed: zip 2.0
        put16(out, part.trailingSizes ? 8 : 0); // sizes after the data
        put16(out, 8);                          // deflated
        put16(out, 0);                          // 00:00
        put16(out, 0x0021);                     // 1 January 1980
        put32(out, part.crc);
        put32(out, static_cast<std::uint32_t>(part.packedSize));
        put32(out, static_cast<std::uint32_t>(part.size));
        put16(out, static_cast<std::uint32_t>(part.name.size()));
        put16(out, 0); // extra field
    }

    void writeLocalHeader(const Part& part)
    {
        std::string& out = m_file.buffer();
        put32(out, 0x04034b50);
        // A part written as it is made has its sizes only after its data.
        putCommon(out, part.trailingSizes ? Part{part.name, 0, 0, 0, part.offset, true} : part);
        out += part.name;
        m_written += 30 + part.name.size();
    }

    void write(std::string_view data)
    {
        m_file.buffer().append(data);
        m_written += data.size();
        m_file.flushIfFull();
    }

    OutputFile& m_file;
    std::vector<Part> m_parts;
    std::uint64_t m_written = 0;
};

void appendEscaped(std::string& out, std::string_view text, bool attribute)
{
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char* entity = c == '&'                ? "&amp;"
                             : c == '<'              ? "&lt;"
                             : c == '>'              ? "&gt;"
                             : attribute && c == '"' ? "&quot;"
                                                     : nullptr;
        if (!entity)
            continue;
        out.append(text, from, i - from);
        out += entity;
        from = i + 1;
    }
    out.append(text, from, std::string_view::npos);
}

bool isControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 && c != '\t' && c != '\n';
}

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::size_t utf8Length(std::string_view s)
{
    std::size_t n = 0;
    for (const char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Appends the cell at (row, column) holding the prepared text `text`.
void appendInlineCell(std::string& out, std::int64_t row, std::int64_t column,
                      std::string_view text, std::string& escaped)
{
    // Control characters as Office's escape, as libxlsxwriter writes them.
    if (std::find_if(text.begin(), text.end(), isControl) != text.end()) {
        escaped.clear();
        for (const char c : text) {
            if (isControl(c))
                appendOfficeEscape(escaped, static_cast<unsigned char>(c));
            else
                escaped += c;
        }
        text = escaped;
    }
    out += "<c r=\"";
    out += columnLetters(column);
    out += std::to_string(row);
    out += isCSpace(text.front()) || isCSpace(text.back())
               ? "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
               : "\" t=\"inlineStr\"><is><t>";
    appendEscaped(out, text, false);
    out += "</t></is></c>";
}

constexpr std::string_view kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPackageRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";

std::string contentTypes()
{
    std::string s(kXmlHead);
    s += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
         "</Types>";
    return s;
}

std::string relationships(std::string_view items)
{
    std::string s(kXmlHead);
    s.append("<Relationships xmlns=\"").append(kPackageRelationships).append("\">");
    s.append(items).append("</Relationships>");
    return s;
}

std::string workbookPart(std::string_view sheetName)
{
    std::string s(kXmlHead);
    s.append("<workbook xmlns=\"").append(kMain).append("\" xmlns:r=\"").append(kRelationships);
    s += "\"><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets><sheet name=\"";
    appendEscaped(s, sheetName, true);
    s += "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    return s;
}

std::string stylesPart()
{
    std::string s(kXmlHead);
    s.append("<styleSheet xmlns=\"").append(kMain).append("\">");
    s += "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/>"
         "</font></fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\">"
         "<border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
         "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
         "fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs><cellStyles count=\"1\">"
         "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
    return s;
}

// What the sheet's XML may come to at most, and the range its cells cover.
struct SheetExtent {
    std::uint64_t xmlBound = 0;
    std::int64_t firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
};

SheetExtent extentOf(const CellStore& cells)
{
    SheetExtent e;
    for (std::int64_t row = 1; row <= cells.rowCount(); ++row) {
        for (std::int64_t column = 1; column <= cells.columnCount(); ++column) {
            const std::string_view text = cells.text(row, column);
            if (text.empty())
                continue;
            // A byte becomes at most 7 ("_x0001_"); the markup of a cell is under 80.
            e.xmlBound += 7 * text.size() + 80;
            if (e.firstRow == 0)
                e.firstRow = row;
            e.lastRow = row;
            e.firstColumn = e.firstColumn == 0 ? column : std::min(e.firstColumn, column);
            e.lastColumn = std::max(e.lastColumn, column);
        }
        e.xmlBound += 32;
    }
    return e;
}

// Makes the sheet's XML a block at a time.
class SheetXml {
public:
    SheetXml(const CellStore& cells, const SheetExtent& extent) : m_cells(cells)
    {
        m_head.append(kXmlHead).append("<worksheet xmlns=\"").append(kMain);
        m_head.append("\" xmlns:r=\"").append(kRelationships).append("\"><dimension ref=\"");
        if (extent.firstRow == 0)
            m_head += "A1";
        else if (extent.firstRow == extent.lastRow && extent.firstColumn == extent.lastColumn)
            m_head += cellName(extent.firstRow, extent.firstColumn);
        else
            m_head += cellName(extent.firstRow, extent.firstColumn) + ":" +
                      cellName(extent.lastRow, extent.lastColumn);
        m_head += "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/>"
                  "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
        m_head += extent.firstRow == 0 ? "<sheetData/>" : "<sheetData>";
        m_empty = extent.firstRow == 0;
    }

    bool done() const { return m_done; }

    // Fills `out` with the next block; false when a cell is too long for .xlsx.
    bool next(std::string& out, std::string& error)
    {
        out.clear();
        if (!m_head.empty()) {
            out.swap(m_head);
            m_head.clear();
        }
        const std::int64_t columns = m_cells.columnCount();
        while (m_row <= m_cells.rowCount() && out.size() < kBlockSize) {
            bool any = false;
            for (std::int64_t column = 1; column <= columns; ++column) {
                const std::string_view text = m_cells.text(m_row, column);
                if (text.empty())
                    continue;
                xlsxText(text, m_prepared);
                const std::string_view prepared = m_prepared;
                if (utf8Length(prepared) > 32767) {
                    error = "cell " + cellName(m_row, column) +
                            " holds more than the 32,767 characters an .xlsx cell can hold; "
                            "save it as .xml or .csv, which hold longer text";
                    return false;
                }
                if (!any)
                    out += "<row r=\"" + std::to_string(m_row) + "\">";
                any = true;
                appendInlineCell(out, m_row, column, prepared, m_escaped);
            }
            if (any)
                out += "</row>";
            ++m_row;
        }
        if (m_row > m_cells.rowCount()) {
            if (!m_empty)
                out += "</sheetData>";
            out += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                   "header=\"0.3\" footer=\"0.3\"/></worksheet>";
            m_done = true;
        }
        return true;
    }

private:
    const CellStore& m_cells;
    std::string m_head;
    std::string m_prepared;
    std::string m_escaped;
    std::int64_t m_row = 1;
    bool m_empty = false;
    bool m_done = false;
};

bool writeXlsxPackage(const CellStore& cells, const SheetExtent& extent, std::string_view sheetName,
                      const std::string& path, std::string& error)
{
    OutputFile file(path);
    ZipPackage zip(file);
    bool ok = zip.addPart("[Content_Types].xml", contentTypes()) &&
              zip.addPart("_rels/.rels",
                          relationships("<Relationship Id=\"rId1\" Type=\"" +
                                        std::string(kRelationships) +
                                        "/officeDocument\" Target=\"xl/workbook.xml\"/>")) &&
              zip.addPart("xl/workbook.xml", workbookPart(sheetName)) &&
              zip.addPart("xl/_rels/workbook.xml.rels",
                          relationships(
                              "<Relationship Id=\"rId1\" Type=\"" + std::string(kRelationships) +
                              "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                              "<Relationship Id=\"rId2\" Type=\"" +
                              std::string(kRelationships) + "/styles\" Target=\"styles.xml\"/>")) &&
              zip.addPart("xl/styles.xml", stylesPart());

    zip.beginPart("xl/worksheets/sheet1.xml");
    SheetXml xml(cells, extent);
    std::vector<SheetBlock> batch(deflateThreads());
    std::string window; // the last 32 KB of sheet XML deflated so far
    uLong crc = crc32_z(0, nullptr, 0);
    std::uint64_t size = 0;
    while (ok && !xml.done()) {
        std::size_t filled = 0;
        while (filled < batch.size() && !xml.done()) {
            if (!xml.next(batch[filled].xml, error))
                return false;
            ++filled;
        }
        // Block i is primed with the end of block i - 1; the first with the last batch's.
        std::vector<std::future<void>> running;
        for (std::size_t i = 1; i < filled; ++i) {
            const std::string& before = batch[i - 1].xml;
            const std::string_view dictionary = std::string_view(before).substr(
                before.size() - std::min(before.size(), kWindowSize));
            const bool last = xml.done() && i + 1 == filled;
            try {
                running.push_back(std::async(std::launch::async, deflateBlock, std::ref(batch[i]),
                                             dictionary, last));
            } catch (const std::system_error&) {
                deflateBlock(batch[i], dictionary, last); // no thread to be had: do it here
            }
        }
        deflateBlock(batch[0], window, xml.done() && filled == 1);
        for (std::future<void>& f : running)
            f.get();
        for (std::size_t i = 0; i < filled; ++i) {
            ok = ok && batch[i].ok;
            zip.appendPacked(batch[i].packed);
            crc = crc32_combine(crc, batch[i].crc, static_cast<z_off_t>(batch[i].xml.size()));
            size += batch[i].xml.size();
        }
        const std::string& last = batch[filled - 1].xml;
        window.assign(last, last.size() - std::min(last.size(), kWindowSize), kWindowSize);
    }
    if (!ok) {
        error = "the sheet could not be compressed";
        return false;
    }
    zip.endPart(static_cast<std::uint32_t>(crc), size);
    if (!zip.finish()) {
        error = "the workbook grew past the 4 GB a plain .xlsx package can hold";
        return false;
    }
    return file.close(error);
}

bool writeXlsx(const CellStore& cells, std::string_view sheetName, const std::string& path,
               std::string& error)
{
    const SheetExtent extent = extentOf(cells);
    if (extent.xmlBound < kZipLimit)
        return writeXlsxPackage(cells, extent, sheetName, path, error);
    std::string tmpdir = folderOf(path); // constant-memory row files beside the target, not in /tmp
    const LeftoverFiles leftovers(tmpdir);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    if (!book) {
        error = "the workbook could not be created (" + systemReason() + ")";
        return false;
    }
    const std::string name(sheetName);
    lxw_worksheet* sheet = workbook_add_worksheet(book, name.c_str());
    if (!sheet) {
        lxw_workbook_free(book);
        error = "the sheet could not be created in the folder (" + systemReason() + ")";
        return false;
    }
    std::string scratch;
    const std::int64_t columns = cells.columnCount();
    std::int64_t writtenRows = 0; // rows holding a cell: the sheet must show as many
    for (std::int64_t row = 1; row <= cells.rowCount(); ++row) {
        bool any = false;
        for (std::int64_t column = 1; column <= columns; ++column) {
            const std::string_view text = cells.text(row, column);
            if (text.empty())
                continue;
            any = true;
            const lxw_error e = worksheet_write_string(sheet, static_cast<lxw_row_t>(row - 1),
                                                       static_cast<lxw_col_t>(column - 1),
                                                       xlsxText(text, scratch), nullptr);
            if (e == LXW_NO_ERROR)
                continue;
            lxw_workbook_free(book);
            leftovers.close();
            if (e == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
                error = "cell " + cellName(row, column) +
                        " holds more than the 32,767 characters an .xlsx cell can hold; "
                        "save it as .xml or .csv, which hold longer text";
            else
                error = "cell " + cellName(row, column) + " could not be written (" +
                        lxw_strerror(e) + ")";
            return false;
        }
        if (any)
            ++writtenRows;
    }
    errno = 0;
    const lxw_error e = workbook_close(book);
    if (e != LXW_NO_ERROR) {
        leftovers.close();
        error = std::string("the file could not be written completely (") + lxw_strerror(e) +
                (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) + ")";
        return false;
    }
    return checkXlsx(path, writtenRows, error);
}

// ---- .xml, XML Spreadsheet 2003 ----

void appendXmlText(std::string& out, std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // Written as references: a parser turns a literal CR into LF.
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            case '\t':
                out += c;
                break;
            default:
                if (u < 0x20)
                    appendOfficeEscape(out, u); // XML 1.0 cannot hold it, not even as a reference
                else
                    out += c;
            }
            ++i;
            continue;
        }
        i = appendValidCharacter(out, text, i);
    }
}

bool writeXml2003(const CellStore& cells, std::string_view sheetName, const std::string& path,
                  std::string& error)
{
    OutputFile file(path);
    std::string& out = file.buffer();
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<?mso-application progid=\"Excel.Sheet\"?>\n"
           "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
           " xmlns:o=\"urn:schemas-microsoft-com:office:office\"\n"
           " xmlns:x=\"urn:schemas-microsoft-com:office:excel\"\n"
           " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
           " xmlns:html=\"http://www.w3.org/TR/REC-html40\">\n"
           " <Worksheet ss:Name=\"";
    appendXmlText(out, sheetName);
    out += "\">\n  <Table>\n";
    const std::int64_t columns = cells.columnCount();
    std::int64_t lastRow = 0;
    for (std::int64_t row = 1; row <= cells.rowCount(); ++row) {
        std::int64_t lastColumn = 0;
        for (std::int64_t column = 1; column <= columns; ++column) {
            const std::string_view text = cells.text(row, column);
            if (text.empty())
                continue;
            if (lastColumn == 0) {
                // Rows and cells left out are skipped over with ss:Index.
                out += row == lastRow + 1 ? "   <Row>"
                                          : "   <Row ss:Index=\"" + std::to_string(row) + "\">";
                lastRow = row;
            }
            out += column == lastColumn + 1 ? "<Cell>"
                                            : "<Cell ss:Index=\"" + std::to_string(column) + "\">";
            out += "<Data ss:Type=\"String\">";
            appendXmlText(out, text);
            out += "</Data></Cell>";
            lastColumn = column;
        }
        if (lastColumn != 0)
            out += "</Row>\n";
        file.flushIfFull();
    }
    out += "  </Table>\n </Worksheet>\n</Workbook>\n";
    return file.close(error);
}

// ---- .csv ----

void appendCsvField(std::string& out, std::string_view text)
{
    if (text.empty())
        return;
    const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos;
    if (quote)
        out += '"';
    // Spreadsheets evaluate a field that starts so; the apostrophe keeps it text.
    if (std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        out += '\'';
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            if (c == '"')
                out += '"';
            out += c;
            ++i;
            continue;
        }
        const std::size_t n = sequenceLength(text, i);
        if (n == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    if (quote)
        out += '"';
}

bool writeCsv(const CellStore& cells, const std::string& path, std::string& error)
{
    OutputFile file(path);
    std::string& out = file.buffer();
    out += "\xEF\xBB\xBF";
    const std::int64_t columns = cells.columnCount();
    for (std::int64_t row = 1; row <= cells.rowCount(); ++row) {
        for (std::int64_t column = 1; column <= columns; ++column) {
            if (column > 1)
                out += ',';
            appendCsvField(out, cells.text(row, column));
        }
        out += "\r\n";
        file.flushIfFull();
    }
    return file.close(error);
}

} // namespace

std::string columnLetters(std::int64_t column)
{
    std::string letters;
    for (; column > 0; column = (column - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
    return letters;
}

std::string cellName(std::int64_t row, std::int64_t column)
{
    return columnLetters(column) + std::to_string(row);
}

bool writeSheetFile(const CellStore& cells, std::string_view sheetName, const std::string& path,
                    FileFormat format, std::string& error)
{
    switch (format) {
    case FileFormat::Xml2003:
        return writeXml2003(cells, sheetName, path, error);
    case FileFormat::Csv:
        return writeCsv(cells, path, error);
    case FileFormat::Xlsx:
        break;
    }
    return writeXlsx(cells, sheetName, path, error);
}

} // namespace patchsheet::spreadsheet
