#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How a list of entries is laid out on sheets: one row each, "Sheet1" first,
// and on in "Sheet2", "Sheet3", … once a sheet is full. The export, the
// converter and the save of a lost workbook all lay entries out this way.
namespace patchsheet::sheetfile {

// The last row and column a sheet of .xlsx (and of current spreadsheet
// applications) has.
inline constexpr std::int64_t kMaxRows = 1'048'576;
inline constexpr std::int64_t kMaxColumns = 16'384;

// Where an entry goes: its sheet, counted from 0, and its row there, from 1.
struct SheetPlace {
    std::size_t sheet = 0;
    std::int64_t row = 1;
};

// `rowsPerSheet` brought within 1 … kMaxRows: the rows a sheet takes.
std::int64_t rowsOnASheet(std::int64_t rowsPerSheet);

// The place of the entry at `position` (from 0) when a sheet takes
// `rowsPerSheet` rows.
SheetPlace placeOf(std::size_t position, std::int64_t rowsPerSheet = kMaxRows);

// How many sheets `entries` entries take: at least one, as an empty list
// still gives an empty "Sheet1".
std::size_t sheetsFor(std::size_t entries, std::int64_t rowsPerSheet = kMaxRows);

// "Sheet1", "Sheet2", …: the name of sheet `sheet` (from 0).
std::string sheetName(std::size_t sheet);

} // namespace patchsheet::sheetfile
