#pragma once

#include "cellstore.h"
#include "saveflow.h"

#include <string>
#include <string_view>

namespace patchsheet::spreadsheet {

// Writes a workbook of one sheet, named `sheetName`, holding `cells`, to the
// new file `path` in `format`. Every cell is written as text. Returns false
// with the reason in `error` when the file cannot be written completely.
//
// What each format cannot hold as it is:
// - .xlsx: a cell holds at most 32,767 characters; a longer one fails the
//   write with a reason naming the cell, so the user can pick .xml or .csv.
//   Control characters and CR are written as Office's _xHHHH_ escape, and a
//   literal "_xHHHH_" in a text as "_x005F_xHHHH_", so Excel reads the text back.
// - .xml (XML Spreadsheet 2003): control characters other than tab, line feed
//   and carriage return, which XML 1.0 cannot hold, as _xHHHH_.
// - .csv: UTF-8 with a byte order mark (so Excel reads it as UTF-8), CRLF
//   line ends, RFC 4180 quoting. A text that starts with "=", "+", "-", "@",
//   a tab or a CR would be read as a formula, so it gets a leading apostrophe,
//   the usual guard against formula injection.
// In every format, bytes that are not UTF-8 are written as U+FFFD.
bool writeSheetFile(const CellStore& cells, std::string_view sheetName, const std::string& path,
                    FileFormat format, std::string& error);

// The A1-style name of a cell, for messages: column letters, then the row.
std::string cellName(std::int64_t row, std::int64_t column);
// The letters of a column: A … Z, AA … XFD.
std::string columnLetters(std::int64_t column);

} // namespace patchsheet::spreadsheet
