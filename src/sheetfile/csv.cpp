#include "csv.h"

#include "outputfile.h"
#include "textcodec.h"

#include <algorithm>
#include <array>

namespace patchsheet::sheetfile {
namespace {

// What a byte asks of a field: kQuoted, that the field be quoted; kWork,
// that it be copied on its own (a quote doubled, a multi-byte sequence checked).
constexpr unsigned char kQuoted = 1;
constexpr unsigned char kWork = 2;
constexpr std::array<unsigned char, 256> kCsvByte = [] {
    std::array<unsigned char, 256> table{};
    table[','] = table['\r'] = table['\n'] = kQuoted;
    table['"'] = kQuoted | kWork;
    for (std::size_t u = 0x80; u < 0x100; ++u)
        table[u] = kWork;
    return table;
}();

void appendCsvField(std::string& out, std::string_view text)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    // One pass without branches over the field, which is short: the common
    // field asks for nothing.
    unsigned char asked = 0;
    for (const char c : text)
        asked |= kCsvByte[static_cast<unsigned char>(c)];
    const bool quote = (asked & kQuoted) != 0;
    const auto needsWork = [](char c) {
        return (kCsvByte[static_cast<unsigned char>(c)] & kWork) != 0;
    };
    const char* const firstSpecial = (asked & kWork) ? std::find_if(begin, end, needsWork) : end;
    if (quote)
        out += '"';
    // Spreadsheets evaluate a field that starts so; the apostrophe keeps it text.
    switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        out += '\'';
        break;
    default:
        break;
    }
    const char* p = begin;
    const char* run = firstSpecial;
    while (true) {
        out.append(p, run);
        if (run == end)
            break;
        if (*run == '"') {
            out += "\"\"";
            p = run + 1;
        } else {
            const auto i = static_cast<std::size_t>(run - begin);
            const std::size_t n = sequenceLength(text, i);
            if (n == 0) {
                out += kReplacement;
                p = run + 1;
            } else {
                out.append(run, n);
                p = run + n;
            }
        }
        // The next byte that needs work: a quote or one that starts a
        // multi-byte sequence.
        run = std::find_if(
            p, end, [](char c) { return c == '"' || static_cast<unsigned char>(c) >= 0x80; });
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
            if (column < columns)
                out.append(static_cast<std::size_t>(columns - column), ',');
            column = columns;
            out += "\r\n";
            file.flushIfFull();
            if (line % kProgressRows == 0)
                progress.advance(static_cast<std::size_t>(line), rows, Progress::Unit::Rows);
        }
        if (column < toColumn) {
            out.append(static_cast<std::size_t>(toColumn - column), ',');
            column = toColumn;
        }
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
