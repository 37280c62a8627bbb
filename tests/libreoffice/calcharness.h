#pragma once

// Running the real LibreOffice Calc in tests: the module built beside the
// program, an office of its own per call (pipe and profile named after the
// test), and the processes behind a pipe name, found in /proc.

#include "common/progress.h"
#include "common/prompts.h"
#include "spreadsheet/automation.h"
#include "spreadsheet/libreoffice/calcentry.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace patchsheet::testing {

// Why Calc cannot run here, or empty when it can.
std::string calcUnavailable();

// A headless Calc whose pipe and profile names start with `prefix`; null when
// it failed. Its saves tell `progress` how far they are.
std::shared_ptr<spreadsheet::Application> startCalc(Prompts& prompts, const std::string& prefix,
                                                    std::string& error,
                                                    Progress& progress = noProgress());

// The same with every option given.
std::shared_ptr<spreadsheet::Application> startCalc(Prompts& prompts,
                                                    const spreadsheet::CalcOptions& options,
                                                    std::string& error,
                                                    Progress& progress = noProgress());

// A name for an office no other test or run shares.
std::string uniquePrefix(const std::string& test);

// The processes of offices whose pipe name starts with `prefix`, and their groups.
std::vector<pid_t> officeProcesses(const std::string& prefix);
std::vector<pid_t> officeGroups(const std::string& prefix);

// The full pipe name of the office started with `prefix`, or empty.
std::string officePipe(const std::string& prefix);

// Ends this test program, and every office it started, once `seconds` have
// passed since the first call.
void armWatchdog(int seconds);

} // namespace patchsheet::testing
