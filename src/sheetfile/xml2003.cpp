#include "xml2003.h"

#include "outputfile.h"
#include "textcodec.h"

namespace patchsheet::sheetfile {
namespace {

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
                // XML 1.0 cannot hold it, not even as a reference, and no
                // reader of this format decodes Office's _xHHHH_ escape.
                if (u < 0x20)
                    out += kReplacement;
                else
                    out += c;
            }
            ++i;
            continue;
        }
        i = appendValidCharacter(out, text, i);
    }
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
            out += row == lastRow + 1 ? "   <Row>"
                                      : "   <Row ss:Index=\"" + std::to_string(row) + "\">";
            lastRow = row;
            lastColumn = 0;
            if (row % kProgressRows == 0)
                progress.advance(rowsBefore + static_cast<std::size_t>(row), rows,
                                 Progress::Unit::Rows);
        }
        out += column == lastColumn + 1 ? "<Cell>"
                                        : "<Cell ss:Index=\"" + std::to_string(column) + "\">";
        out += "<Data ss:Type=\"String\">";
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
