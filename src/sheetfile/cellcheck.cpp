#include "cellcheck.h"

#include "cellname.h"
#include "textcodec.h"

namespace patchsheet::sheetfile {
namespace {

// Byte by byte, as this runs over every cell of every save: in UTF-8,
// U+FFFE and U+FFFF are EF BF BE and EF BF BF, and a control character is
// its own byte. (Bytes that are not UTF-8 cannot come from a value; every
// writer gives U+FFFD for them.)
bool holdsEveryCharacter(std::string_view text, FileFormat format)
{
    if (format == FileFormat::Csv)
        return true;
    const bool xml2003 = format == FileFormat::Xml2003; // .xlsx escapes control characters
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 && xml2003 && b != '\t' && b != '\n' && b != '\r')
            return false;
        if (b == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' &&
            (text[i + 2] == '\xBE' || text[i + 2] == '\xBF'))
            return false;
    }
    return true;
}

std::string formatName(FileFormat format)
{
    return format == FileFormat::Xml2003 ? "an .xml file (XML Spreadsheet 2003)"
           : format == FileFormat::Csv   ? "a .csv file"
                                         : "an .xlsx file";
}

// "Cell B2 holds" or "Cells B2, B3 and 4 more hold".
std::string cellsHold(const CellFindings& findings, CellTrouble trouble, std::size_t count)
{
    std::vector<std::string> names;
    for (const CellFinding& f : findings.listed) {
        if (f.trouble == trouble)
            names.push_back((f.sheet.empty() ? std::string() : f.sheet + "!") +
                            cellName(f.row, f.column));
    }
    std::string out = count == 1 ? "Cell " : "Cells ";
    const std::size_t more = count - names.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += i + 1 == names.size() && more == 0 ? " and " : ", ";
        out += names[i];
    }
    if (more > 0)
        out += " and " + std::to_string(more) + " more";
    return out + (count == 1 ? " holds " : " hold ");
}

} // namespace

std::size_t utf16Length(std::string_view text)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequenceLength(text, i);
        units += n == 4 ? 2 : 1;
        i += n == 0 ? 1 : n;
    }
    return units;
}

std::size_t utf16Prefix(std::string_view text, std::size_t units)
{
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = sequenceLength(text, i);
        const std::size_t width = n == 4 ? 2 : 1;
        if (used + width > units)
            break;
        used += width;
        i += n == 0 ? 1 : n;
    }
    return i;
}

CellFindings checkCells(std::span<const NamedSheet> sheets, FileFormat format)
{
    CellFindings findings;
    if (format == FileFormat::Csv)
        return findings;
    std::size_t listedTooLong = 0;
    std::size_t listedCharacters = 0;
    for (const NamedSheet& sheet : sheets) {
        const std::string name = sheets.size() > 1 ? std::string(sheet.name) : std::string();
        sheet.cells.forEachCell([&](std::int64_t row, std::int64_t column, std::string_view text) {
            // Only a text this long in bytes can pass the limit in UTF-16 units.
            if (format == FileFormat::Xlsx && text.size() > kXlsxCellCharacters &&
                utf16Length(text) > kXlsxCellCharacters) {
                if (listedTooLong++ < kListedCells)
                    findings.listed.push_back({name, row, column, CellTrouble::TooLong});
                ++findings.tooLong;
            }
            if (!holdsEveryCharacter(text, format)) {
                if (listedCharacters++ < kListedCells)
                    findings.listed.push_back({name, row, column, CellTrouble::NoSuchCharacter});
                ++findings.noSuchCharacter;
            }
            return true;
        });
    }
    return findings;
}

std::string describeFindings(const CellFindings& findings, FileFormat format, bool mended)
{
    std::string out;
    if (findings.tooLong > 0) {
        out += cellsHold(findings, CellTrouble::TooLong, findings.tooLong) +
               "more than the 32,767 characters a cell of " + formatName(format) + " can hold; " +
               (findings.tooLong == 1 ? (mended ? "it was" : "it would be")
                                      : (mended ? "they were" : "they would be")) +
               " cut after the 32,767th.";
    }
    if (findings.noSuchCharacter > 0) {
        if (!out.empty())
            out += "\n";
        out += cellsHold(findings, CellTrouble::NoSuchCharacter, findings.noSuchCharacter) +
               (format == FileFormat::Xml2003
                    ? "control characters, U+FFFE or U+FFFF, which XML cannot hold"
                    : "U+FFFE or U+FFFF, which XML cannot hold") +
               (mended ? "; each was written as the replacement character U+FFFD."
                       : "; each would be written as the replacement character U+FFFD.");
    }
    return out;
}

} // namespace patchsheet::sheetfile
