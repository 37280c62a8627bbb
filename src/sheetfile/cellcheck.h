#pragma once

#include "sheetfile/fileformat.h"
#include "sheetfile/sheetwriter.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a file format cannot hold of a workbook's cells, found before anything
// is written, so that a save never changes a value without the user knowing.
namespace patchsheet::sheetfile {

enum class CellTrouble {
    TooLong,        // more UTF-16 units than an .xlsx cell holds: cut at the limit
    NoSuchCharacter // a character the format cannot hold: written as U+FFFD
};

struct CellFinding {
    std::string sheet; // empty when the workbook has only one sheet
    std::int64_t row = 0;
    std::int64_t column = 0;
    CellTrouble trouble = CellTrouble::TooLong;
};

// The cells found, in sheet, row and column order: the first kListedCells
// of each trouble by name, and how many there are of each in all.
struct CellFindings {
    std::vector<CellFinding> listed;
    std::size_t tooLong = 0;
    // Of those, the cells cut after 32,766 units: their 32,767th is the first
    // half of a character past U+FFFF, which a cut never splits.
    std::size_t cutShort = 0;
    std::size_t noSuchCharacter = 0;
    bool empty() const { return tooLong == 0 && noSuchCharacter == 0; }
};

inline constexpr std::size_t kListedCells = 36;

// Every cell of `sheets` that `format` cannot hold as it is:
// - .xlsx: over 32,767 UTF-16 units (as Excel and Calc count a cell), or
//   holding U+FFFE or U+FFFF;
// - .xml: holding a character XML 1.0 forbids (control characters but tab,
//   line feed and carriage return), or U+FFFE or U+FFFF;
// - .csv holds every text.
CellFindings checkCells(const RowSource& sheets, FileFormat format);
CellFindings checkCells(std::span<const NamedSheet> sheets, FileFormat format);

// The findings in words: one line per trouble, naming the cells and saying
// how they would be mended, or, once `mended`, how they were.
std::string describeFindings(const CellFindings& findings, FileFormat format, bool mended = false);

// The text's length in UTF-16 units: two for a character past U+FFFF.
std::size_t utf16Length(std::string_view text);
// How many bytes of `text` hold at most `units` UTF-16 units, never ending
// inside a character (so never inside a surrogate pair).
std::size_t utf16Prefix(std::string_view text, std::size_t units);

} // namespace patchsheet::sheetfile
