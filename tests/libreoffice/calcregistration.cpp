// LibreOffice Calc joins the application-level link and export tests of
// tests/spreadsheet: one set of cases, two applications.

#include "applications.h"
#include "calcharness.h"

#include <gtest/gtest.h>

namespace patchsheet::testing {
namespace {

// Calc holds a line break as a paragraph end: a CR comes back as an LF.
const RegisterApplication kCalc(
    "libreoffice",
    [](Prompts& prompts) {
        std::shared_ptr<spreadsheet::Application> calc;
        if (!calcUnavailable().empty())
            return calc; // the cases skip where Calc is not installed
        armWatchdog(300);
        std::string error;
        calc = startCalc(prompts, uniquePrefix("application"), error);
        if (!calc)
            ADD_FAILURE() << "LibreOffice Calc is installed but did not start: " << error;
        return calc;
    },
    LineBreaks::AsLineFeeds);

} // namespace
} // namespace patchsheet::testing
