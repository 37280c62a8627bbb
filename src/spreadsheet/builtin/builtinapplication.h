#pragma once

#include "automation.h"
#include "prompts.h"

#include <memory>

namespace patchsheet::spreadsheet {

// The spreadsheet application built into patchsheet: needs no other program.
std::shared_ptr<Application> makeBuiltinApplication(Prompts& prompts);

} // namespace patchsheet::spreadsheet
