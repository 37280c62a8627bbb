#pragma once

#include "fileformat.h"
#include "prompts.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace patchsheet::spreadsheet {

using sheetfile::FileFormat;
using sheetfile::formatForPath;

// Writes the complete workbook, in `format`, to the new file `path`.
// Returns false with a description in `error` when it cannot.
using WriteWorkbook =
    std::function<bool(const std::string& path, FileFormat format, std::string& error)>;

// Saves a workbook as spreadsheet applications do, for every application alike:
// - an empty `filename` goes straight to Save As, proposing proposedSavePath(bookName);
// - an existing file is replaced only after the user agrees; No leads to Save As;
// - the workbook is written beside the target and renamed over it only once
//   complete, keeping a replaced file's permissions; a failed write tells the
//   user why and leads to Save As;
// - a cancel in Save As leaves the workbook unsaved.
// Returns the path saved to, or nothing when the user cancelled.
std::optional<std::string> saveWorkbook(Prompts& prompts, std::string_view bookName,
                                        const std::string& filename, const WriteWorkbook& write);

// Where Save As proposes to put a workbook never saved: "<home>/<bookName>.xlsx".
std::string proposedSavePath(std::string_view bookName);

} // namespace patchsheet::spreadsheet
