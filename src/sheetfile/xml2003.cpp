#include "xml2003.h"

#include "outputfile.h"
#include "textcodec.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace patchsheet::sheetfile {
namespace {

// True for a byte that is copied as it is: printable ASCII other than the
// markup characters, and tab.
constexpr std::array<bool, 256> kPlainXmlByte = [] {
    std::array<bool, 256> table{};
    for (std::size_t u = 0x20; u < 0x80; ++u)
        table[u] = true;
    table['&'] = table['<'] = table['>'] = table['"'] = false;
    table['\t'] = true;
    return table;
}();

void appendXmlText(std::string& out, std::string_view text)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    while (p != end) {
        // Runs of plain bytes go out in one append; most text is all plain.
        const char* run = std::find_if_not(
            p, end, [](char c) { return kPlainXmlByte[static_cast<unsigned char>(c)]; });
        out.append(p, run);
        if (run == end)
            break;
        const char c = *run;
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            const auto i = static_cast<std::size_t>(run - begin);
            p = begin + appendValidCharacter(out, text, i);
            continue;
        }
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
        default:
            // A control character other than tab: XML 1.0 cannot hold it, not
            // even as a reference, and no reader of this format decodes
            // Office's _xHHHH_ escape.
            out += kReplacement;
        }
        p = run + 1;
    }
}

// Appends `prefix`, `n` in decimal and `suffix`, with no temporary string.
void appendIndexed(std::string& out, std::string_view prefix, std::int64_t n,
                   std::string_view suffix)
{
    char digits[24];
    const auto [last, ec] = std::to_chars(digits, digits + sizeof digits, n);
    (void)ec; // 24 digits hold any int64
    out += prefix;
    out.append(digits, last);
    out += suffix;
}

void appendWorksheet(OutputFile& file, const NamedSheet& sheet, Progress& progress,
                     std::size_t rowsBefore, std::size_t rows)
{
    std::string& out = file.buffer();
    out += " <Worksheet ss:Name=\"";
    appendXmlText(out, sheet.name);
    out += "\">\n  <Table>\n";
    std::int64_t lastRow = 0;
    std::int64_t lastColumn = 0;
    sheet.cells.forEachCell([&](std::int64_t row, std::int64_t column, std::string_view text) {
        if (row != lastRow) {
            if (lastRow != 0) {
                out += "</Row>\n";
                file.flushIfFull();
            }
            // Rows and cells left out are skipped over with ss:Index.
            if (row == lastRow + 1)
                out += "   <Row>";
            else
                appendIndexed(out, "   <Row ss:Index=\"", row, "\">");
            lastRow = row;
            lastColumn = 0;
            if (row % kProgressRows == 0)
                progress.advance(rowsBefore + static_cast<std::size_t>(row), rows,
                                 Progress::Unit::Rows);
        }
        if (column == lastColumn + 1)
            out += "<Cell><Data ss:Type=\"String\">";
        else
            appendIndexed(out, "<Cell ss:Index=\"", column, "\"><Data ss:Type=\"String\">");
        appendXmlText(out, text);
        out += "</Data></Cell>";
        lastColumn = column;
        return true;
    });
    if (lastRow != 0)
        out += "</Row>\n";
    out += "  </Table>\n </Worksheet>\n";
    file.flushIfFull();
}

} // namespace

bool writeXml2003(std::span<const NamedSheet> sheets, const std::string& path, std::string& error,
                  Progress& progress)
{
    OutputFile file(path);
    file.buffer() += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<?mso-application progid=\"Excel.Sheet\"?>\n"
                     "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
                     " xmlns:o=\"urn:schemas-microsoft-com:office:office\"\n"
                     " xmlns:x=\"urn:schemas-microsoft-com:office:excel\"\n"
                     " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
                     " xmlns:html=\"http://www.w3.org/TR/REC-html40\">\n";
    const std::size_t rows = rowsOf(sheets);
    std::size_t rowsBefore = 0;
    for (const NamedSheet& sheet : sheets) {
        appendWorksheet(file, sheet, progress, rowsBefore, rows);
        rowsBefore += static_cast<std::size_t>(sheet.cells.rowCount());
    }
    file.buffer() += "</Workbook>\n";
    return file.close(error);
}

} // namespace patchsheet::sheetfile
