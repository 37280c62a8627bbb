#pragma once

#include "automation.h"

#include <functional>
#include <memory>
#include <string>

namespace patchsheet::spreadsheet {

// Starts a new instance of a spreadsheet application; nothing when none can be started.
using ApplicationFactory = std::function<std::shared_ptr<Application>()>;

// Link start: a new instance, kept out of sight until an export shows it.
std::shared_ptr<Application> startLink(const ApplicationFactory& create);

// Link end: the newest workbook is closed with its changes saved under
// `filename`, the application is told to quit, and both references are cleared.
void endLink(std::shared_ptr<Application>& xlApp, std::shared_ptr<Workbook>& xlBook,
             const std::string& filename);

} // namespace patchsheet::spreadsheet
