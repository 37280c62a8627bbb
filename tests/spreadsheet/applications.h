#pragma once

// The spreadsheet applications that the application-level tests run against.
// The built-in one registers itself in applications_test.cpp. To run the same
// tests against another, add a .cpp to the application_test SOURCES in this
// folder's CMakeLists.txt (directly, not through a library, so the linker keeps
// it) holding, at namespace scope:
//
//   const patchsheet::testing::RegisterApplication calc(
//       "libreoffice", [](patchsheet::Prompts& prompts) { return makeCalc(prompts); },
//       patchsheet::testing::LineBreaks::AsLineFeeds);
//
// A factory that returns null (the application is not installed) makes its
// tests skip rather than fail.

#include "common/prompts.h"
#include "spreadsheet/automation.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace patchsheet::testing {

using MakeApplication = std::function<std::shared_ptr<spreadsheet::Application>(Prompts&)>;

// How an application holds a line break handed to a cell.
enum class LineBreaks {
    AsHanded,    // CR, LF and CRLF stay as they were
    AsLineFeeds, // a CR, alone or before an LF, comes back as an LF (Calc)
};

struct NamedApplication {
    std::string name; // letters, digits and underscores: it becomes part of test names
    MakeApplication make;
    LineBreaks lineBreaks = LineBreaks::AsHanded;
};

std::vector<NamedApplication>& registeredApplications();

struct RegisterApplication {
    RegisterApplication(std::string name, MakeApplication make,
                        LineBreaks lineBreaks = LineBreaks::AsHanded);
};

} // namespace patchsheet::testing
