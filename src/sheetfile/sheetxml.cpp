#include "sheetfile/sheetxml.h"

#include "sheetfile/cellcheck.h"
#include "sheetfile/cellname.h"
#include "sheetfile/textcodec.h"
#include "sheetfile/xlsxparts.h"

#include <algorithm>
#include <charconv>

namespace patchsheet::sheetfile {
namespace {

bool isControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 && c != '\t' && c != '\n';
}

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// ASCII other than NUL and '_' goes through xlsxText as it is.
bool isPlain(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u != 0 && u < 0x80 && c != '_';
}

// Appends the cell named `name` holding the prepared text `text`.
void appendInlineCell(std::string& out, std::string_view name, std::string_view text,
                      std::string& escaped)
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
    out += name;
    out += isCSpace(text.front()) || isCSpace(text.back())
               ? "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
               : "\" t=\"inlineStr\"><is><t>";
    appendXmlEscaped(out, text, false);
    out += "</t></is></c>";
}

} // namespace

SheetExtent extentOf(const RowSource& sheets, std::size_t sheet)
{
    SheetExtent e;
    forEachCell(sheets, sheet, [&e](std::int64_t row, std::int64_t column, std::string_view text) {
        // A byte becomes at most 7 ("_x0001_"); the markup of a cell is under 80.
        e.xmlBound += 7 * text.size() + 80;
        e.textBytes += text.size();
        ++e.cellCount;
        if (e.firstRow == 0)
            e.firstRow = row;
        e.lastRow = row;
        e.firstColumn = e.firstColumn == 0 ? column : std::min(e.firstColumn, column);
        e.lastColumn = std::max(e.lastColumn, column);
        return true;
    });
    e.xmlBound += 32 * static_cast<std::uint64_t>(sheets.rowCount(sheet));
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

const char* xlsxText(std::string_view text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        // Most text is plain ASCII: copy each run of it at once.
        const std::size_t plain =
            std::find_if_not(text.begin() + i, text.end(), isPlain) - text.begin();
        out.append(text, i, plain - i);
        i = plain;
        if (i == text.size())
            break;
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

SheetXml::SheetXml(const RowSource& sheets, std::size_t sheet, const SheetExtent& extent,
                   bool selected, bool cutLongCells)
    : m_sheets(sheets), m_sheet(sheet), m_cutLongCells(cutLongCells)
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
    m_head += selected ? "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/>"
                       : "\"/><sheetViews><sheetView workbookViewId=\"0\"/>";
    m_head += "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
    m_head += extent.firstRow == 0 ? "<sheetData/>" : "<sheetData>";
    if (extent.firstRow != 0)
        m_tail += "</sheetData>";
    m_tail += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
              "header=\"0.3\" footer=\"0.3\"/></worksheet>";
    // About 70 bytes of markup per cell (a cell that keeps a blank at either
    // end, as most do, says so in 21 of them) and 20 per row besides the text.
    const auto rows = static_cast<std::uint64_t>(std::max<std::int64_t>(sheets.rowCount(sheet), 1));
    const std::uint64_t xml = extent.textBytes + 70 * extent.cellCount + 20 * rows;
    m_rowsPerRange = rowsPerPiece(rows, xml);
}

bool SheetXml::appendRows(std::int64_t first, std::int64_t last, std::string& out,
                          std::string& error) const
{
    std::string prepared;
    std::string escaped;
    char number[24];
    std::string name;
    std::int64_t openRow = 0;
    const bool whole = forEachCell(
        m_sheets, m_sheet, first, last,
        [&](std::int64_t row, std::int64_t column, std::string_view text) {
            if (!fitXlsxCell(text, m_cutLongCells)) {
                error = tooLongForXlsx(row, column);
                return false;
            }
            xlsxText(text, prepared);
            const char* end = std::to_chars(number, number + sizeof number, row).ptr;
            const std::string_view digits(number, static_cast<std::size_t>(end - number));
            if (row != openRow) {
                if (openRow != 0)
                    out += "</row>";
                out += "<row r=\"";
                out += digits;
                out += "\">";
                openRow = row;
            }
            name = columnLetters(column);
            name += digits;
            appendInlineCell(out, name, prepared, escaped);
            return true;
        });
    if (openRow != 0)
        out += "</row>";
    return whole;
}

} // namespace patchsheet::sheetfile
