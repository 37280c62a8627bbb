#include "sheetfile/csv.h"

#include "common/parallel.h"
#include "common/pieces.h"
#include "sheetfile/outputfile.h"
#include "sheetfile/textcodec.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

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

// Spreadsheets evaluate a field that starts so; an apostrophe keeps it text.
bool startsLikeFormula(char c)
{
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

bool needsWork(char c)
{
    return (kCsvByte[static_cast<unsigned char>(c)] & kWork) != 0;
}

// What a field asks for as a whole: its bytes' kQuoted and kWork. One pass
// without branches, as the common field is short and asks for nothing.
unsigned char askedBy(std::string_view text)
{
    unsigned char asked = 0;
    for (const char c : text)
        asked |= kCsvByte[static_cast<unsigned char>(c)];
    return asked;
}

// Appends the field's characters that start in from … until − 1, quotes
// doubled; returns where the next one starts (a sequence may end past until).
std::size_t appendCsvText(std::string& out, std::string_view text, std::size_t from,
                          std::size_t until)
{
    const char* const begin = text.data();
    const char* const end = begin + until;
    const char* p = begin + from;
    while (p < end) {
        const char* const run = std::find_if(p, end, needsWork);
        out.append(p, run);
        if (run == end)
            return until;
        if (*run == '"') {
            out += "\"\"";
            p = run + 1;
        } else {
            const std::size_t n = utf8SequenceLength(text, static_cast<std::size_t>(run - begin));
            if (n == 0) {
                out += kReplacement;
                p = run + 1;
            } else {
                out.append(run, n);
                p = run + n;
            }
        }
    }
    return static_cast<std::size_t>(p - begin);
}

void appendCsvField(std::string& out, std::string_view text, bool guard)
{
    const unsigned char asked = askedBy(text);
    const bool quote = (asked & kQuoted) != 0;
    if (quote)
        out += '"';
    if (guard && startsLikeFormula(text.front()))
        out += '\'';
    if (asked & kWork)
        appendCsvText(out, text, 0, text.size());
    else
        out.append(text);
    if (quote)
        out += '"';
}

// Writes into the string's own buffer, grown as needed and cut to what was
// written at the end: a short field then costs a copy, not a call to append.
// The buffer is the string's whole length, which the earlier piece it held
// left behind, so it is seldom filled anew.
class LineWriter {
public:
    explicit LineWriter(std::string& out) : m_out(out) {}
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;
    ~LineWriter() { m_out.resize(m_used); }

    // Where the next `n` bytes at most go; wrote() says where they ended.
    char* room(std::size_t n)
    {
        // A little more than asked, not double: what resize() adds it fills.
        // A short piece (a small file) gets no more than it holds already.
        if (m_used + n > m_out.size())
            m_out.resize(m_used + n + std::min(kSlack, m_used + n));
        return m_out.data() + m_used;
    }
    void wrote(const char* end) { m_used = static_cast<std::size_t>(end - m_out.data()); }
    std::size_t used() const { return m_used; }

private:
    static constexpr std::size_t kSlack = 64 << 10;

    std::string& m_out;
    std::size_t m_used = 0;
};

// Writes the lines of rows first … last, each with a field for every one of
// `columns` columns, empty cells and rows as empty fields, over what `out` held.
void writeLines(OutputPiece& out, const RowSource& sheets, std::size_t sheet, std::int64_t first,
                std::int64_t last, std::int64_t columns, bool plain)
{
    out.longTexts.clear();
    LineWriter writer(out.bytes);
    std::string field;         // a field that needs quoting or more
    std::int64_t line = first; // the line and the field the text written next goes in
    std::int64_t column = 1;
    const auto endLinesBefore = [&](std::int64_t toLine) {
        for (; line < toLine; ++line, column = 1) {
            const auto commas =
                static_cast<std::size_t>(std::max<std::int64_t>(columns - column, 0));
            char* w = writer.room(commas + 2);
            w = std::fill_n(w, commas, ',');
            if (!plain)
                *w++ = '\r';
            *w++ = '\n';
            writer.wrote(w);
        }
    };
    forEachCell(
        sheets, sheet, first, last, [&](std::int64_t row, std::int64_t c, std::string_view text) {
            endLinesBefore(row);
            const auto commas = static_cast<std::size_t>(std::max<std::int64_t>(c - column, 0));
            column = std::max(column, c);
            if (text.size() > kLongText) [[unlikely]] {
                // Set aside between its quotes, for the writing thread.
                const bool quote = (askedBy(text) & kQuoted) != 0;
                char* w = writer.room(commas + 3);
                w = std::fill_n(w, commas, ',');
                if (quote)
                    *w++ = '"';
                if (!plain && startsLikeFormula(text.front()))
                    *w++ = '\'';
                writer.wrote(w);
                out.longTexts.push_back({writer.used(), text});
                if (quote) {
                    w = writer.room(1);
                    *w++ = '"';
                    writer.wrote(w);
                }
                return true;
            }
            char* w = writer.room(commas + text.size());
            w = std::fill_n(w, commas, ',');
            // The common field is copied as it is; the table, asked on the way,
            // says whether it was one.
            unsigned char asked = !plain && startsLikeFormula(text.front()) ? kQuoted : 0;
            for (const char ch : text) {
                *w++ = ch;
                asked |= kCsvByte[static_cast<unsigned char>(ch)];
            }
            if (asked != 0) {
                w -= text.size();
                field.clear();
                appendCsvField(field, text, !plain);
                writer.wrote(w);
                w = std::copy(field.begin(), field.end(), writer.room(field.size()));
            }
            writer.wrote(w);
            return true;
        });
    endLinesBefore(last + 1);
}

// A piece of the file: rows first … last of a sheet, which are the lines
// linesBefore + first … linesBefore + last.
struct Piece {
    std::size_t sheet = 0;
    std::int64_t first = 1, last = 0;
    std::int64_t linesBefore = 0;
};

// The CSV of a sheet: a separator per column and the line end per row, and the texts.
std::int64_t csvRowsPerPiece(const RowSource& sheets, std::size_t sheet, std::int64_t columns)
{
    const auto rows = static_cast<std::uint64_t>(std::max<std::int64_t>(sheets.rowCount(sheet), 1));
    return rowsPerPiece(rows,
                        (2 + static_cast<std::uint64_t>(columns)) * rows + sheets.textBytes(sheet));
}

} // namespace

bool writeCsv(const RowSource& sheets, const std::string& path, std::string& error,
              Progress& progress, bool plain)
{
    // A CSV file has no sheets, so their rows follow one another, Sheet1's
    // first. Every line has as many fields as the widest row; empty cells and
    // rows are written as empty fields.
    std::int64_t columns = 0;
    for (std::size_t s = 0; s < sheets.sheetCount(); ++s)
        columns = std::max(columns, sheets.columnCount(s));
    CsvStream stream(path, columns, plain);
    stream.add(sheets, progress);
    return stream.finish(error);
}

CsvStream::CsvStream(const std::string& path, std::int64_t columns, bool plain)
    : m_file(std::make_unique<OutputFile>(path)), m_columns(columns), m_plain(plain)
{
    if (!plain)
        m_file->buffer() += "\xEF\xBB\xBF";
}

CsvStream::~CsvStream() = default;

bool CsvStream::add(const RowSource& sheets, Progress& progress)
{
    OutputFile& file = *m_file;
    const std::int64_t columns = m_columns;
    const bool plain = m_plain;
    std::vector<Piece> pieces;
    std::int64_t linesBefore = 0; // the lines of the sheets before
    for (std::size_t s = 0; s < sheets.sheetCount(); ++s) {
        const std::int64_t rows = sheets.rowCount(s);
        const std::int64_t step = csvRowsPerPiece(sheets, s, columns);
        for (std::int64_t first = 1; first <= rows; first += step)
            pieces.push_back({s, first, std::min(rows, first + step - 1), linesBefore});
        linesBefore += rows;
    }
    const auto rows = static_cast<std::size_t>(linesBefore);
    makeInOrder<OutputPiece>(
        pieces.size(), usableCores(kWriterThreads),
        [&](std::size_t i, OutputPiece& out) {
            const Piece& piece = pieces[i];
            writeLines(out, sheets, piece.sheet, piece.first, piece.last, columns, plain);
        },
        [&](std::size_t i, const OutputPiece& out) {
            file.write(out, appendCsvText);
            // Every line counted by a multiple of kProgressRows.
            const Piece& piece = pieces[i];
            const auto step = static_cast<std::int64_t>(kProgressRows);
            const std::int64_t end = piece.linesBefore + piece.last;
            for (std::int64_t line = (piece.linesBefore + piece.first + step - 1) / step * step;
                 line <= end; line += step)
                progress.advance(static_cast<std::size_t>(line), rows, Progress::Unit::Rows);
            return file.good();
        });
    return file.good();
}

bool CsvStream::finish(std::string& error)
{
    return m_file->close(error);
}

} // namespace patchsheet::sheetfile
