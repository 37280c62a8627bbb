#pragma once

#include "spreadsheet/automation.h"

#include <functional>
#include <memory>
#include <string>

namespace patchsheet::spreadsheet {

// Starts a new instance of a spreadsheet application; nothing when none can be started.
using ApplicationFactory = std::function<std::shared_ptr<Application>()>;

// Link start: a new instance, kept out of sight until an export shows it.
std::shared_ptr<Application> startLink(const ApplicationFactory& create);

// What the close does when the application went away with the newest
// workbook: offers to save what is left of it; PutOff when the user cancelled
// that save and `force` is false.
using SaveLostWorkbook =
    std::function<EndResult(const std::string& bookName, const std::string& filename, bool force)>;

// Link end: the newest workbook is closed with its changes saved under
// `filename` (or, when its application is gone, handed to `saveLost`), the
// application is told to quit, and both references are cleared. Unsaved when a
// workbook that was to be saved, or that the user agreed to save, was not.
// A save the user cancels puts the end off (PutOff), the references still
// held, unless `force` (the desktop session ends, or the window goes unasked).
EndResult endLink(std::shared_ptr<Application>& xlApp, std::shared_ptr<Workbook>& xlBook,
                  const std::string& filename, const SaveLostWorkbook& saveLost = {},
                  bool force = false);

} // namespace patchsheet::spreadsheet
