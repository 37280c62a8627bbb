#pragma once

// What the program and the LibreOffice Calc module share: the module's entry
// point, looked up with dlsym. Both sides are built by the same compiler from
// the same sources, so C++ types cross the boundary unchanged; a module left
// from another version of patchsheet may not share them, so the program reads
// the module's version first, through a plain C call, and uses the entry
// point only when it is its own.

#include "common/progress.h"
#include "common/prompts.h"
#include "spreadsheet/automation.h"

#include <memory>
#include <string>

namespace patchsheet::spreadsheet {

struct CalcOptions {
    int startSeconds = 10;                      // how long the office may take to answer
    bool headless = false;                      // no windows at all (tests without a display)
    std::string pipePrefix = "patchsheet-calc"; // names the office's pipe and profile folder
    std::string soffice;                        // the office's program; empty for the installed one
};

// Starts a fresh LibreOffice Calc for this program alone. Nothing, with
// `error` saying why in a sentence fit for the user, when it cannot. Its
// saves tell `progress` how far they are.
using StartCalc = void (*)(Prompts& prompts, Progress& progress, const CalcOptions& options,
                           std::shared_ptr<Application>& application, std::string& error);

// The version of patchsheet the module was built as ("0.1.0").
using CalcModuleVersion = const char* (*)();

inline constexpr const char* kStartCalcSymbol = "patchsheet_start_calc";
inline constexpr const char* kCalcVersionSymbol = "patchsheet_calc_version";
inline constexpr const char* kCalcModuleName = "patchsheet_libreoffice.so";

} // namespace patchsheet::spreadsheet
