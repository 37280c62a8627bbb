#pragma once

#include "common/progress.h"
#include "common/prompts.h"
#include "spreadsheet/link.h"

#include <string>

namespace patchsheet::spreadsheet {

// The one place that decides which spreadsheet application the program drives:
// LibreOffice Calc when it is installed and answers within a few seconds,
// otherwise the built-in one. PATCHSHEET_SPREADSHEET=builtin|libreoffice
// overrides the choice. The application's own questions go to `prompts`; its
// saves tell `progress` how far they are.
ApplicationFactory defaultApplicationFactory(Prompts& prompts, Progress& progress = noProgress());

// Starts LibreOffice Calc through its module; nothing, with `error` saying
// why, when Calc is missing or does not answer. Its saves tell `progress` how
// far they are.
std::shared_ptr<Application> startLibreOfficeCalc(Prompts& prompts, std::string& error,
                                                  Progress& progress = noProgress());

} // namespace patchsheet::spreadsheet
