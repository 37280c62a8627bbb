#include "csv.h"

#include "outputfile.h"
#include "textcodec.h"

#include <algorithm>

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

bool writeCsv(std::span<const NamedSheet> sheets, const std::string& path, std::string& error,
              Progress& progress)
{
    OutputFile file(path);
    std::string& out = file.buffer();
    out += "\xEF\xBB\xBF";
    // A CSV file has no sheets, so their rows follow one another, Sheet1's
    // first. Every line has as many fields as the widest row; empty cells and
    // rows are written as empty fields.
    std::int64_t columns = 0;
    for (const NamedSheet& sheet : sheets)
        columns = std::max(columns, sheet.cells.columnCount());
    // (line, column): the field the text written next goes in.
    std::int64_t line = 1;
    std::int64_t column = 1;
    const std::size_t rows = rowsOf(sheets);
    auto moveTo = [&](std::int64_t toLine, std::int64_t toColumn) {
        for (; line < toLine; ++line, column = 1) {
            for (; column < columns; ++column)
                out += ',';
            out += "\r\n";
            file.flushIfFull();
            if (line % kProgressRows == 0)
                progress.advance(static_cast<std::size_t>(line), rows, Progress::Unit::Rows);
        }
        for (; column < toColumn; ++column)
            out += ',';
    };
    std::int64_t linesBefore = 0; // the lines of the sheets already written
    for (const NamedSheet& sheet : sheets) {
        sheet.cells.forEachCell([&](std::int64_t r, std::int64_t c, std::string_view text) {
            moveTo(linesBefore + r, c);
            appendCsvField(out, text);
            return true;
        });
        linesBefore += sheet.cells.rowCount();
        moveTo(linesBefore + 1, 1);
    }
    return file.close(error);
}

} // namespace patchsheet::sheetfile
