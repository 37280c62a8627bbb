#include "sheetwriter.h"

#include "xlsxcheck.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <unistd.h>
#include <xlsxwriter.h>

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
        const std::size_t n = sequenceLength(text, i);
        if (n == 0 || isXmlNonCharacter(text, i, n)) {
            out += kReplacement;
            i += n == 0 ? 1 : n;
            continue;
        }
        out.append(text, i, n);
        i += n;
    }
    return out.c_str();
}

bool writeXlsx(const CellStore& cells, std::string_view sheetName, const std::string& path,
               std::string& error)
{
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
        const std::size_t n = sequenceLength(text, i);
        if (n == 0 || isXmlNonCharacter(text, i, n)) {
            out += kReplacement;
            i += n == 0 ? 1 : n;
            continue;
        }
        out.append(text, i, n);
        i += n;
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
