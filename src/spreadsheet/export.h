#pragma once

#include "automation.h"
#include "entrylist.h"

#include <cstddef>
#include <memory>

namespace patchsheet::spreadsheet {

struct ExportResult {
    bool noWorkbook = false;    // the application could not add a workbook
    bool noSheet = false;       // the workbook has no sheet named "Sheet1" (any longer)
    std::size_t written = 0;    // rows written
    std::size_t notWritten = 0; // entries left out: past the sheet's last row, or after a failure
};

// Writes every entry into a new workbook of `xlApp`, one row each, its left
// piece in column 1 and its right piece in column 2, and brings the
// application into view. The new workbook replaces the one `xlBook` held,
// which stays open in the application.
ExportResult exportEntries(Application& xlApp, std::shared_ptr<Workbook>& xlBook,
                           const EntryList& List1);

} // namespace patchsheet::spreadsheet
