#pragma once

#include "link.h"
#include "prompts.h"

namespace patchsheet::spreadsheet {

// The one place that decides which spreadsheet application the program drives.
// The application's own questions (replace a file? save changes?) go to `prompts`.
ApplicationFactory defaultApplicationFactory(Prompts& prompts);

} // namespace patchsheet::spreadsheet
