#pragma once

#include <cstdint>
#include <string>

// Cell names as spreadsheets show them, and the one limit of .xlsx a cell's
// text can break, with the message that names the cell.
namespace patchsheet::sheetfile {

// The A1-style name of a cell, for messages: column letters, then the row.
std::string cellName(std::int64_t row, std::int64_t column);
// The letters of a column: A … Z, AA … XFD.
std::string columnLetters(std::int64_t column);
// The same written at `out` (at most 14 letters for a positive column);
// returns their end.
char* putColumnLetters(char* out, std::int64_t column);

// The most characters an .xlsx cell holds.
inline constexpr std::size_t kXlsxCellCharacters = 32'767;
// Why the cell at (row, column) cannot be saved as .xlsx, and what to do instead.
std::string tooLongForXlsx(std::int64_t row, std::int64_t column);

} // namespace patchsheet::sheetfile
