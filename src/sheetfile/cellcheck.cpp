#include "sheetfile/cellcheck.h"

#include "common/parallel.h"
#include "sheetfile/cellname.h"
#include "sheetfile/textcodec.h"

#include <algorithm>
#include <array>

namespace patchsheet::sheetfile {
namespace {

// What a byte may start that a format cannot hold: kControl, a control
// character XML 1.0 forbids (it is its own byte in UTF-8); kNonCharacter,
// U+FFFE or U+FFFF (EF BF BE and EF BF BF). (Bytes that are not UTF-8 cannot
// come from a value; every writer gives U+FFFD for them.)
constexpr unsigned char kControl = 1;
constexpr unsigned char kNonCharacter = 2;
constexpr std::array<unsigned char, 256> kCheckByte = [] {
    std::array<unsigned char, 256> table{};
    for (std::size_t u = 0; u < 0x20; ++u)
        table[u] = kControl;
    table['\t'] = table['\n'] = table['\r'] = 0;
    table[0xEF] = kNonCharacter;
    return table;
}();

// As this runs over every cell of every save, one pass without branches asks
// the table first; only a text holding a byte it names is looked at closely.
bool holdsEveryCharacter(std::string_view text, FileFormat format)
{
    if (format == FileFormat::Csv)
        return true;
    // .xlsx escapes control characters
    const unsigned char asked =
        format == FileFormat::Xml2003 ? kControl | kNonCharacter : kNonCharacter;
    unsigned char seen = 0;
    for (const char c : text)
        seen |= kCheckByte[static_cast<unsigned char>(c)];
    if ((seen & asked) == 0)
        return true;
    if ((seen & asked & kControl) != 0)
        return false;
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == '\xEF' && text[i + 1] == '\xBF' &&
            (text[i + 2] == '\xBE' || text[i + 2] == '\xBF'))
            return false;
    }
    return true;
}

std::string aFileOf(FileFormat format)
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
        const std::size_t n = utf8SequenceLength(text, i);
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
        const std::size_t n = utf8SequenceLength(text, i);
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
    return checkCells(CellSheets(sheets), format);
}

CellFindings checkCells(const RowSource& sheets, FileFormat format)
{
    CellFindings findings;
    if (format == FileFormat::Csv)
        return findings;
    // The rows in ranges, checked on every core; each range lists its own
    // first cells of each trouble, and the ranges are joined in order.
    constexpr std::int64_t kRangeRows = std::int64_t{1} << 16;
    struct Range {
        std::size_t sheet = 0;
        std::int64_t first = 1, last = 0;
        CellFindings found;
    };
    std::vector<Range> ranges;
    for (std::size_t s = 0; s < sheets.sheetCount(); ++s) {
        const std::int64_t rows = sheets.rowCount(s);
        for (std::int64_t first = 1; first <= rows; first += kRangeRows)
            ranges.push_back({s, first, std::min(rows, first + kRangeRows - 1), {}});
    }
    const auto check = [&](Range& range) {
        const std::string name =
            sheets.sheetCount() > 1 ? std::string(sheets.sheetName(range.sheet)) : std::string();
        CellFindings& found = range.found;
        forEachCell(
            sheets, range.sheet, range.first, range.last,
            [&](std::int64_t row, std::int64_t column, std::string_view text) {
                // Only a text this long in bytes can pass the limit in UTF-16 units.
                if (format == FileFormat::Xlsx && text.size() > kXlsxCellCharacters &&
                    utf16Length(text) > kXlsxCellCharacters) {
                    if (found.tooLong++ < kListedCells)
                        found.listed.push_back({name, row, column, CellTrouble::TooLong});
                    const std::string_view kept =
                        text.substr(0, utf16Prefix(text, kXlsxCellCharacters));
                    if (utf16Length(kept) < kXlsxCellCharacters)
                        ++found.cutShort;
                }
                if (!holdsEveryCharacter(text, format)) {
                    if (found.noSuchCharacter++ < kListedCells)
                        found.listed.push_back({name, row, column, CellTrouble::NoSuchCharacter});
                }
                return true;
            });
    };
    forEachIndex(ranges.size(), usableCores(kWriterThreads),
                 [&](std::size_t i) { check(ranges[i]); });
    std::size_t listedTooLong = 0;
    std::size_t listedCharacters = 0;
    for (Range& range : ranges) {
        for (CellFinding& f : range.found.listed) {
            std::size_t& listed =
                f.trouble == CellTrouble::TooLong ? listedTooLong : listedCharacters;
            if (listed++ < kListedCells)
                findings.listed.push_back(std::move(f));
        }
        findings.tooLong += range.found.tooLong;
        findings.cutShort += range.found.cutShort;
        findings.noSuchCharacter += range.found.noSuchCharacter;
    }
    return findings;
}

std::string describeFindings(const CellFindings& findings, FileFormat format, bool mended)
{
    std::string out;
    if (findings.tooLong > 0) {
        out += cellsHold(findings, CellTrouble::TooLong, findings.tooLong) +
               "more than the 32767 characters a cell of " + aFileOf(format) + " can hold; " +
               (findings.tooLong == 1 ? (mended ? "it was" : "it would be")
                                      : (mended ? "they were" : "they would be"));
        // The length each was cut to: 32,766 where a character would be split.
        constexpr const char* kWhole = "not to split a character that counts twice";
        if (findings.cutShort == 0)
            out += " cut after the 32767th.";
        else if (findings.cutShort == findings.tooLong)
            out += std::string(" cut after the 32766th, ") + kWhole + ".";
        else
            out += " cut after the 32767th (" + std::to_string(findings.cutShort) +
                   " of them after the 32766th, " + kWhole + ").";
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
