#pragma once

#include "reduce/entrylist.h"
#include "sheetfile/cellstore.h"
#include "sheetfile/sheetwriter.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The entries as Export lays them out, held as cells rather than written into
// an application: for the converter, and for the window when the application
// has gone with the workbook.
namespace patchsheet::spreadsheet {

struct EntrySheet {
    std::string name;
    sheetfile::CellStore cells;
};

// One row per entry, the left piece in column A and the right piece in B;
// "Sheet1" takes rows 1 to `rowsPerSheet` and the entries after them go on in
// "Sheet2", "Sheet3", …. An empty list gives an empty "Sheet1". `trim` strips
// the blanks and line breaks around each piece.
std::vector<EntrySheet> sheetsOfEntries(const EntryList& entries, std::int64_t rowsPerSheet,
                                        bool trim = false);

// The sheets as the writers take them; valid while `sheets` is.
std::vector<sheetfile::NamedSheet> namedSheets(const std::vector<EntrySheet>& sheets);

// `s` without the blanks, tabs and line breaks around it.
std::string_view trimmedValue(std::string_view s);

} // namespace patchsheet::spreadsheet
