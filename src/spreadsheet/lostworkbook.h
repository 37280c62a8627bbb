#pragma once

#include "common/progress.h"
#include "common/prompts.h"
#include "entries/entrylist.h"
#include "spreadsheet/automation.h"

#include <cstdint>
#include <string>

namespace patchsheet::spreadsheet {

// When the application ended with the newest workbook still unsaved (killed,
// crashed), the entries the window still holds are all that is left of it.
// They are offered for saving under `filename` through the save flow (the same
// questions and Save As), laid out as the export lays them out (`rowsPerSheet`
// rows a sheet), and written by
// the sheet-file library. Ended when they were saved or the user chose not to
// save them; PutOff when the user cancelled Save As, unless `force`, when it
// is Unsaved, as when the user agreed but nothing was saved.
EndResult offerToSaveLostWorkbook(Prompts& prompts, const std::string& bookName,
                                  const std::string& filename, const EntryList& entries,
                                  std::int64_t rowsPerSheet = Worksheet::kMaxRows,
                                  Progress& progress = noProgress(), bool force = false);

} // namespace patchsheet::spreadsheet
