#include "sheetfile/xml2003.h"

#include "common/parallel.h"
#include "common/pieces.h"
#include "sheetfile/outputfile.h"
#include "sheetfile/textcodec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <vector>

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

// Appends the text's characters that start in from … until − 1 as XML;
// returns where the next one starts (a sequence may end past until).
std::size_t appendXmlText(std::string& out, std::string_view text, std::size_t from,
                          std::size_t until)
{
    const char* const begin = text.data();
    const char* const end = begin + until;
    const char* p = begin + from;
    while (p < end) {
        // Runs of plain bytes go out in one append; most text is all plain.
        const char* run = std::find_if_not(
            p, end, [](char c) { return kPlainXmlByte[static_cast<unsigned char>(c)]; });
        out.append(p, run);
        if (run == end)
            return until;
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
    return static_cast<std::size_t>(p - begin);
}

void appendXmlText(std::string& out, std::string_view text)
{
    appendXmlText(out, text, 0, text.size());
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

// True when row `row` holds a cell.
bool rowHasCell(const RowSource& sheets, std::size_t sheet, std::int64_t row)
{
    return !forEachCell(sheets, sheet, row, row,
                        [](std::int64_t, std::int64_t, std::string_view) { return false; });
}

// Appends the <Row> elements of rows first … last: the XML of a range of
// rows needs nothing of the rows before it but whether the one just before
// holds a cell.
void appendRows(OutputPiece& piece, const RowSource& sheets, std::size_t sheet, std::int64_t first,
                std::int64_t last, bool headerRow)
{
    std::string& out = piece.bytes;
    // Rows and cells left out are skipped over with ss:Index. Row 0 stands
    // for the start of the table: row 1 needs no index.
    std::int64_t lastRow = first <= 1 || rowHasCell(sheets, sheet, first - 1) ? first - 1 : -1;
    std::int64_t lastColumn = 0;
    bool open = false;
    forEachCell(sheets, sheet, first, last,
                [&](std::int64_t row, std::int64_t column, std::string_view text) {
                    if (row != lastRow) {
                        if (open)
                            out += "</Row>\n";
                        if (row == lastRow + 1)
                            out += "   <Row>";
                        else
                            appendIndexed(out, "   <Row ss:Index=\"", row, "\">");
                        lastRow = row;
                        lastColumn = 0;
                        open = true;
                    }
                    const std::string_view style =
                        headerRow && row == 1 ? " ss:StyleID=\"Header\"" : "";
                    if (column == lastColumn + 1) {
                        out += "<Cell";
                        out += style;
                        out += "><Data ss:Type=\"String\">";
                    } else {
                        appendIndexed(out, "<Cell ss:Index=\"", column, "\"");
                        out += style;
                        out += "><Data ss:Type=\"String\">";
                    }
                    if (text.size() > kLongText) [[unlikely]]
                        piece.longTexts.push_back({out.size(), text}); // for the writing thread
                    else
                        appendXmlText(out, text);
                    out += "</Data></Cell>";
                    lastColumn = column;
                    return true;
                });
    if (open)
        out += "</Row>\n";
}

// A piece of the file: rows first … last of a sheet, with the sheet's head
// before its first row and its tail after its last.
struct Piece {
    std::size_t sheet = 0;
    std::int64_t first = 1, last = 0;
    std::size_t rowsBefore = 0; // the rows of the sheets before
};

// The XML of a sheet: the markup of each row and its cells, and the texts.
std::int64_t xmlRowsPerPiece(const RowSource& sheets, std::size_t sheet)
{
    const auto rows = static_cast<std::uint64_t>(std::max<std::int64_t>(sheets.rowCount(sheet), 1));
    const auto columns = static_cast<std::uint64_t>(sheets.columnCount(sheet));
    return rowsPerPiece(rows, (16 + 44 * columns) * rows + sheets.textBytes(sheet));
}

} // namespace

bool writeXml2003(const RowSource& sheets, const std::string& path, std::string& error,
                  Progress& progress, bool headerRow)
{
    Xml2003Stream stream(path, headerRow);
    WriteOptions options;
    options.progress = &progress;
    options.headerRow = headerRow;
    stream.add(sheets, options);
    return stream.finish(error);
}

Xml2003Stream::Xml2003Stream(const std::string& path, bool headerStyle)
    : m_file(std::make_unique<OutputFile>(path))
{
    m_file->buffer() += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<?mso-application progid=\"Excel.Sheet\"?>\n"
                        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
                        " xmlns:o=\"urn:schemas-microsoft-com:office:office\"\n"
                        " xmlns:x=\"urn:schemas-microsoft-com:office:excel\"\n"
                        " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
                        " xmlns:html=\"http://www.w3.org/TR/REC-html40\">\n";
    if (headerStyle)
        m_file->buffer() += " <Styles>\n  <Style ss:ID=\"Header\"><Font ss:Bold=\"1\"/></Style>\n"
                            " </Styles>\n";
}

Xml2003Stream::~Xml2003Stream() = default;

bool Xml2003Stream::add(const RowSource& sheets, const WriteOptions& options)
{
    Progress& progress = options.progress ? *options.progress : noProgress();
    OutputFile& file = *m_file;
    std::vector<Piece> pieces;
    std::size_t rowsBefore = 0;
    for (std::size_t s = 0; s < sheets.sheetCount(); ++s) {
        const std::int64_t rows = sheets.rowCount(s);
        const std::int64_t step = xmlRowsPerPiece(sheets, s);
        std::int64_t first = 1;
        do {
            const std::int64_t last = std::min(rows, first + step - 1);
            pieces.push_back({s, first, last, rowsBefore});
            first = last + 1;
        } while (first <= rows);
        rowsBefore += static_cast<std::size_t>(rows);
    }
    const std::size_t rows = rowsBefore;
    makeInOrder<OutputPiece>(
        pieces.size(), usableCores(kWriterThreads),
        [&](std::size_t i, OutputPiece& made) {
            const Piece& piece = pieces[i];
            made.bytes.clear();
            made.longTexts.clear();
            std::string& out = made.bytes;
            if (piece.first == 1) {
                out += " <Worksheet ss:Name=\"";
                appendXmlText(out, sheets.sheetName(piece.sheet));
                out += "\">\n  <Table>\n";
            }
            appendRows(made, sheets, piece.sheet, piece.first, piece.last, options.headerRow);
            if (piece.last >= sheets.rowCount(piece.sheet)) {
                out += "  </Table>\n";
                // The pane frozen below the header row.
                if (options.headerRow && sheets.rowCount(piece.sheet) > 0)
                    out += "  <WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\">"
                           "<FreezePanes/><FrozenNoSplit/><SplitHorizontal>1</SplitHorizontal>"
                           "<TopRowBottomPane>1</TopRowBottomPane><ActivePane>2</ActivePane>"
                           "</WorksheetOptions>\n";
                out += " </Worksheet>\n";
            }
        },
        [&](std::size_t i, const OutputPiece& made) {
            file.write(made,
                       [](std::string& out, std::string_view text, std::size_t from,
                          std::size_t until) { return appendXmlText(out, text, from, until); });
            // The rows progress counts: each multiple of kProgressRows that holds a cell.
            const Piece& piece = pieces[i];
            const auto step = static_cast<std::int64_t>(kProgressRows);
            for (std::int64_t row = (piece.first + step - 1) / step * step; row <= piece.last;
                 row += step) {
                if (rowHasCell(sheets, piece.sheet, row))
                    progress.advance(piece.rowsBefore + static_cast<std::size_t>(row), rows,
                                     Progress::Unit::Rows);
            }
            return file.good();
        });
    return file.good();
}

bool Xml2003Stream::finish(std::string& error)
{
    m_file->buffer() += "</Workbook>\n";
    return m_file->close(error);
}

} // namespace patchsheet::sheetfile
