#include "csv.h"

#include "outputfile.h"
#include "textcodec.h"

namespace patchsheet::sheetfile {
namespace {

void appendCsvField(std::string& out, std::string_view text)
{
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

} // namespace

bool writeCsv(std::span<const NamedSheet> sheets, const std::string& path, std::string& error)
{
    if (sheets.size() != 1) {
        error = "a .csv file holds one sheet; save it as .xlsx or .xml, which hold several";
        return false;
    }
    const CellStore& cells = sheets.front().cells;
    OutputFile file(path);
    std::string& out = file.buffer();
    out += "\xEF\xBB\xBF";
    // Every row has as many fields as the widest; empty cells and rows are
    // written as empty fields. (row, column): the field the text written next goes in.
    const std::int64_t columns = cells.columnCount();
    std::int64_t row = 1;
    std::int64_t column = 1;
    auto moveTo = [&](std::int64_t toRow, std::int64_t toColumn) {
        for (; row < toRow; ++row, column = 1) {
            for (; column < columns; ++column)
                out += ',';
            out += "\r\n";
            file.flushIfFull();
        }
        for (; column < toColumn; ++column)
            out += ',';
    };
    cells.forEachCell([&](std::int64_t r, std::int64_t c, std::string_view text) {
        moveTo(r, c);
        appendCsvField(out, text);
        return true;
    });
    moveTo(cells.rowCount() + 1, 1);
    return file.close(error);
}

} // namespace patchsheet::sheetfile
