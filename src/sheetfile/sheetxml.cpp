#include "sheetfile/sheetxml.h"

#include "common/parallel.h"
#include "common/swar.h"
#include "sheetfile/cellcheck.h"
#include "sheetfile/cellname.h"
#include "sheetfile/textcodec.h"
#include "sheetfile/xlsxparts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <iterator>
#include <vector>

namespace patchsheet::sheetfile {
namespace {

// The bytes of a cell's text that are written as they are: printable ASCII
// but &, <, > and _, and tab and line feed. Anything else asks for a look:
// an entity, Office's escape, or a check of its UTF-8.
constexpr std::array<bool, 256> kWrittenAsItIs = [] {
    std::array<bool, 256> table{};
    for (std::size_t u = 0x20; u < 0x80; ++u)
        table[u] = true;
    table['&'] = table['<'] = table['>'] = table['_'] = false;
    table['\t'] = table['\n'] = true;
    return table;
}();

// A byte a cell escapes at most to: a control character as "_x0001_".
constexpr std::size_t kWidestByte = 7;
// A cell's markup around its text, and a row's, with the longest references.
constexpr std::size_t kCellMarkup = 96;
constexpr std::size_t kRowMarkup = 40;

template <std::size_t N> char* put(char* out, const char (&text)[N])
{
    std::memcpy(out, text, N - 1);
    return out + N - 1;
}

char* put(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// True when none of the eight bytes in `w` asks for a look: all printable
// ASCII, none of &, < or >, and no _ that may begin an escape (one before an
// x or X, or last, where the next word may hold it). Bit tricks that tell
// whether any byte matches, or exactly which (for the _ before an x).
bool writtenAsItIs(std::uint64_t w)
{
    using namespace swar;
    // The byte after another sits eight bits higher in a little-endian word.
    constexpr bool kLittle = std::endian::native == std::endian::little;
    const std::uint64_t underscores = whichEqual(w, '_');
    // An x or X: the two differ only in bit 5.
    const std::uint64_t beforeX =
        (kLittle ? underscores << 8 : underscores >> 8) & whichEqual(w | kOnes * 0x20, 'x');
    const std::uint64_t last = kLittle ? underscores >> 56 : underscores & 0xFF;
    return ((w & kHigh) | firstBelow(w, 0x20) | firstEqual(w, '&') | firstEqual(w, '<') |
            firstEqual(w, '>')) == 0 &&
           (beforeX | last) == 0;
}

// Writes `text` as the content of an inline string, in one pass: XML's
// entities; Office's escape for control characters (but tab and line feed),
// for NUL and for a literal run that would read as one ("_x0041_" becomes
// "_x005F_x0041_", "_X0041_" "_x005F_X0041_"); U+FFFD for bytes that are not
// UTF-8 and for U+FFFE and U+FFFF. Returns the end of what it wrote, at most
// kWidestByte a byte; with `failOnMend`, nothing at U+FFFE or U+FFFF.
char* putCellText(char* out, std::string_view text, bool failOnMend)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        // Most of a cell is plain: eight bytes at a time while they are.
        if (std::uint64_t w; i + 8 <= text.size()) {
            std::memcpy(&w, bytes + i, 8);
            if (writtenAsItIs(w)) {
                std::memcpy(out, &w, 8);
                out += 8;
                i += 8;
                continue;
            }
        }
        const unsigned char u = bytes[i];
        if (kWrittenAsItIs[u]) {
            *out++ = static_cast<char>(u);
            ++i;
            continue;
        }
        if (u < 0x80) {
            if (u == '&')
                out = put(out, "&amp;");
            else if (u == '<')
                out = put(out, "&lt;");
            else if (u == '>')
                out = put(out, "&gt;");
            else if (u != '_')
                out = putOfficeEscape(out, u);
            else if (startsLikeOfficeEscape(text, i))
                out = putOfficeEscape(out, '_');
            else
                *out++ = '_';
            ++i;
            continue;
        }
        const std::size_t n = utf8SequenceLength(text, i);
        const bool nonCharacter =
            n == 3 && u == 0xEF && bytes[i + 1] == 0xBF && (bytes[i + 2] & 0xFE) == 0xBE;
        if (nonCharacter && failOnMend)
            return nullptr;
        if (n == 0 || nonCharacter) {
            out = put(out, kReplacement);
            i += n == 0 ? 1 : n;
            continue;
        }
        out = put(out, text.substr(i, n));
        i += n;
    }
    return out;
}

// A blank, tab or line feed at either end must be kept by the reader; the
// other white space of C is escaped, so its escape ends the text instead.
bool keepsEndBlanks(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    return blank(text.front()) || blank(text.back());
}

// The decimal digits of a row, counted up as the rows follow one another.
class RowDigits {
public:
    explicit RowDigits(std::int64_t row)
    {
        char number[sizeof m_digits];
        const auto n = std::to_chars(number, std::end(number), row).ptr - number;
        m_first = static_cast<std::ptrdiff_t>(sizeof m_digits) - n;
        std::memcpy(m_digits + m_first, number, static_cast<std::size_t>(n));
    }
    std::string_view text() const
    {
        return {m_digits + m_first, sizeof m_digits - static_cast<std::size_t>(m_first)};
    }
    void next()
    {
        for (char* d = std::end(m_digits) - 1;; --d) {
            if (d < m_digits + m_first) {
                *d = '1';
                --m_first;
                return;
            }
            if (*d != '9') {
                ++*d;
                return;
            }
            *d = '0';
        }
    }

private:
    char m_digits[24];
    std::ptrdiff_t m_first = 0;
};

// The <cols> of a sheet under a header: each column as wide as its longest
// value in the first kWidthRows rows, in characters, at most kWidestColumn.
std::string columnWidths(const RowSource& sheets, std::size_t sheet)
{
    std::vector<std::size_t> widths(static_cast<std::size_t>(sheets.columnCount(sheet)));
    forEachCell(sheets, sheet, 1, kWidthRows,
                [&](std::int64_t, std::int64_t column, std::string_view text) {
                    std::size_t& width = widths[static_cast<std::size_t>(column - 1)];
                    width = std::max(width, std::min(utf16Length(text), kWidestColumn));
                    return true;
                });
    std::string s = "<cols>";
    for (std::size_t c = 0; c < widths.size(); ++c) {
        const std::string n = std::to_string(c + 1);
        // A little room beside the text, as Excel's own fit leaves.
        const std::size_t width = std::min(std::max<std::size_t>(widths[c], 1) + 1, kWidestColumn);
        s += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" + std::to_string(width) +
             "\" customWidth=\"1\"/>";
    }
    return s + "</cols>";
}

} // namespace

std::string autoFilterRange(const SheetExtent& extent)
{
    return cellName(1, 1) + ":" + cellName(extent.lastRow, extent.lastColumn);
}

SheetExtent extentOf(const RowSource& sheets, std::size_t sheet)
{
    // The rows in ranges, looked at on every core, then joined in order.
    constexpr std::int64_t kRangeRows = std::int64_t{1} << 16;
    const std::int64_t rows = sheets.rowCount(sheet);
    std::vector<SheetExtent> ranges(static_cast<std::size_t>((rows + kRangeRows - 1) / kRangeRows));
    forEachIndex(ranges.size(), usableCores(kWriterThreads), [&](std::size_t i) {
        SheetExtent& e = ranges[i];
        const std::int64_t first = 1 + static_cast<std::int64_t>(i) * kRangeRows;
        forEachCell(sheets, sheet, first, first + kRangeRows - 1,
                    [&e](std::int64_t row, std::int64_t column, std::string_view text) {
                        // A byte becomes at most 7 ("_x0001_"); the markup of a cell is
                        // under 80.
                        e.xmlBound += 7 * text.size() + 80;
                        e.textBytes += text.size();
                        ++e.cellCount;
                        if (e.firstRow == 0)
                            e.firstRow = row;
                        e.lastRow = row;
                        e.firstColumn =
                            e.firstColumn == 0 ? column : std::min(e.firstColumn, column);
                        e.lastColumn = std::max(e.lastColumn, column);
                        return true;
                    });
    });
    SheetExtent e;
    for (const SheetExtent& range : ranges) {
        e.xmlBound += range.xmlBound;
        e.textBytes += range.textBytes;
        e.cellCount += range.cellCount;
        if (range.firstRow == 0)
            continue;
        if (e.firstRow == 0)
            e.firstRow = range.firstRow;
        e.lastRow = range.lastRow;
        e.firstColumn =
            e.firstColumn == 0 ? range.firstColumn : std::min(e.firstColumn, range.firstColumn);
        e.lastColumn = std::max(e.lastColumn, range.lastColumn);
    }
    e.xmlBound += 32 * static_cast<std::uint64_t>(rows);
    return e;
}

bool fitXlsxCell(std::string_view& text, bool cut)
{
    // Excel and Calc count a cell in UTF-16 units; a text this short in bytes fits.
    if (text.size() <= kXlsxCellCharacters || utf16Length(text) <= kXlsxCellCharacters)
        return true;
    if (cut)
        text = text.substr(0, utf16Prefix(text, kXlsxCellCharacters));
    return cut;
}

void XmlBuffer::append(std::string_view text)
{
    put(room(text.size()), text);
    used += text.size();
}

SheetXml::SheetXml(const RowSource& sheets, std::size_t sheet, const SheetExtent& extent,
                   bool selected, const WriteOptions& options)
    : m_sheets(sheets), m_sheet(sheet), m_cutLongCells(options.cutLongCells && !options.failOnMend),
      m_failOnMend(options.failOnMend), m_headerRow(options.headerRow)
{
    m_head.append(kXmlHead).append("<worksheet xmlns=\"").append(kMainNamespace);
    m_head.append("\" xmlns:r=\"").append(kRelationshipsNamespace).append("\"><dimension ref=\"");
    if (extent.firstRow == 0)
        m_head += "A1";
    else if (extent.firstRow == extent.lastRow && extent.firstColumn == extent.lastColumn)
        m_head += cellName(extent.firstRow, extent.firstColumn);
    else
        m_head += cellName(extent.firstRow, extent.firstColumn) + ":" +
                  cellName(extent.lastRow, extent.lastColumn);
    const bool header = options.headerRow && extent.firstRow == 1;
    m_head += selected ? "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\""
                       : "\"/><sheetViews><sheetView workbookViewId=\"0\"";
    // The rows scroll under the header, which stays in view.
    m_head += header ? "><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
                       "state=\"frozen\"/><selection pane=\"bottomLeft\" activeCell=\"A2\" "
                       "sqref=\"A2\"/></sheetView>"
                     : "/>";
    m_head += "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
    if (header)
        m_head += columnWidths(sheets, sheet);
    m_head += extent.firstRow == 0 ? "<sheetData/>" : "<sheetData>";
    if (extent.firstRow != 0)
        m_tail += "</sheetData>";
    if (header)
        m_tail += "<autoFilter ref=\"" + autoFilterRange(extent) + "\"/>";
    m_tail += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
              "header=\"0.3\" footer=\"0.3\"/></worksheet>";
    // About 70 bytes of markup per cell (a cell that keeps a blank at either
    // end, as most do, says so in 21 of them) and 20 per row besides the text.
    const auto rows = static_cast<std::uint64_t>(std::max<std::int64_t>(sheets.rowCount(sheet), 1));
    const std::uint64_t xml = extent.textBytes + 70 * extent.cellCount + 20 * rows;
    m_rowsPerRange = rowsPerPiece(rows, xml);
}

bool SheetXml::appendRows(std::int64_t first, std::int64_t last, XmlBuffer& out,
                          std::string& error) const
{
    const std::int64_t columns = m_sheets.columnCount(m_sheet);
    first = std::max<std::int64_t>(first, 1);
    last = std::min(last, m_sheets.rowCount(m_sheet));
    if (columns <= 0 || first > last)
        return true;
    // The rows come a batch at a time: a call per batch, not per cell.
    const std::int64_t batch = std::max<std::int64_t>(1, 1024 / columns);
    std::vector<std::string_view> texts(
        static_cast<std::size_t>(std::min(batch, last - first + 1) * columns));
    RowDigits digits(first);
    for (std::int64_t row = first; row <= last; row += batch) {
        const std::int64_t count = std::min(batch, last - row + 1);
        m_sheets.getRows(m_sheet, row, count, texts.data());
        const std::string_view* text = texts.data();
        for (std::int64_t r = 0; r < count; ++r, digits.next()) {
            const std::string_view number = digits.text();
            bool open = false;
            for (std::int64_t column = 1; column <= columns; ++column, ++text) {
                std::string_view cell = *text;
                if (cell.empty())
                    continue;
                if (cell.size() > kXlsxCellCharacters && !fitXlsxCell(cell, m_cutLongCells)) {
                    error = tooLongForXlsx(row + r, column);
                    return false;
                }
                char* o = out.room(kWidestByte * cell.size() + kCellMarkup + kRowMarkup);
                if (!open) {
                    o = put(o, "<row r=\"");
                    o = put(o, number);
                    o = put(o, "\">");
                    open = true;
                }
                // Every cell names itself: Gnumeric, ExcelJS and others lose
                // or refuse a cell without its reference.
                o = put(o, "<c r=\"");
                o = putColumnLetters(o, column);
                o = put(o, number);
                *o++ = '"';
                if (m_headerRow && row + r == 1)
                    o = put(o, " s=\"1\"");
                o = keepsEndBlanks(cell) ? put(o, " t=\"inlineStr\"><is><t xml:space=\"preserve\">")
                                         : put(o, " t=\"inlineStr\"><is><t>");
                o = putCellText(o, cell, m_failOnMend);
                if (o == nullptr) {
                    error = "cell " + cellName(row + r, column) +
                            " holds U+FFFE or U+FFFF, which XML cannot hold";
                    return false;
                }
                o = put(o, "</t></is></c>");
                out.used = static_cast<std::size_t>(o - out.bytes.data());
            }
            if (open)
                out.used = static_cast<std::size_t>(put(out.room(6), "</row>") - out.bytes.data());
        }
    }
    return true;
}

} // namespace patchsheet::sheetfile
