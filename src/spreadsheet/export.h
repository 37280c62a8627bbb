#pragma once

#include "common/progress.h"
#include "entries/entrylist.h"
#include "spreadsheet/automation.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace patchsheet::spreadsheet {

struct ExportOptions {
    // Rows written into a sheet before the entries go on in the next one; a
    // sheet's last row unless a test asks for fewer.
    std::int64_t rowsPerSheet = Worksheet::kMaxRows;
};

struct ExportResult {
    bool noWorkbook = false;       // the application could not add a workbook
    bool noSheet = false;          // the workbook has no sheet named `sheet` (any longer)
    bool sheetNotAdded = false;    // the workbook would not take a sheet named `sheet`
    bool applicationEnded = false; // the application ended, and the workbook with it
    std::string sheet;             // the sheet the export stopped at
    std::size_t written = 0;       // rows written
    std::size_t notWritten = 0;    // entries left out after a failure
};

// Writes every entry into a new workbook of `xlApp`, one row each, its left
// piece in column 1 and its right piece in column 2, and brings the
// application into view. Rows 1 to rowsPerSheet go into "Sheet1"; the entries
// after them go on in "Sheet2", "Sheet3", …, added as they are needed. The new
// workbook replaces the one `xlBook` held, which stays open in the application.
// The layout is sheetfile::placeOf's. The rows go to a sheet a block of
// 16,384 at a time, the sheet looked up once for each block; when it is gone,
// `written` counts the rows of the blocks written before. A sheet that lays
// out its rows (Worksheet::layOutRows) gets every block laid out beforehand
// on worker threads, which read `List1` only; everything else happens on the
// calling thread. `progress` hears the rows written, every few thousand.
ExportResult exportEntries(Application& xlApp, std::shared_ptr<Workbook>& xlBook,
                           const EntryList& List1, const ExportOptions& options = {},
                           Progress& progress = noProgress());

} // namespace patchsheet::spreadsheet
