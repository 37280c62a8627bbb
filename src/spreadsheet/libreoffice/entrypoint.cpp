/*
 * Exports two functions under unmangled C names, one giving the version and one handing back a
 * Calc application that has already started.
 */
#include "spreadsheet/libreoffice/calcapplication.h"
#include "spreadsheet/libreoffice/calcentry.h"

#include <csignal>
#include <type_traits>

// The module's entry points (see calcentry.h).
extern "C" __attribute__((visibility("default"))) const char* patchsheet_calc_version()
{
    return PATCHSHEET_VERSION;
}

extern "C" __attribute__((visibility("default"))) void
patchsheet_start_calc(patchsheet::Prompts& prompts, patchsheet::Progress& progress,
                      const patchsheet::spreadsheet::CalcOptions& options,
                      std::shared_ptr<patchsheet::spreadsheet::Application>& application,
                      std::string& error)
{
    // An office that dies mid-call must surface as an exception, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    auto calc =
        std::make_shared<patchsheet::spreadsheet::CalcApplication>(prompts, progress, options);
    // Cleared before starting, so a failed start leaves the caller with a null pointer, not an
    // earlier application.
    application.reset();
    if (calc->start(error))
        application = std::move(calc);
}

// Code calling through these pointer types relies on matching signatures; a mismatch stops the
// build here.
static_assert(
    std::is_same_v<decltype(&patchsheet_calc_version), patchsheet::spreadsheet::CalcModuleVersion>);
static_assert(std::is_same_v<decltype(&patchsheet_start_calc), patchsheet::spreadsheet::StartCalc>);
