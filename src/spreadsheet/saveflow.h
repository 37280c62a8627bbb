#pragma once

#include "prompts.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace patchsheet::spreadsheet {

// The file formats a workbook is saved in, chosen by the file name's extension.
enum class FileFormat {
    Xlsx,    // every name not listed below
    Xml2003, // ".xml": XML Spreadsheet 2003
    Csv,     // ".csv": UTF-8, standard quoting
};

FileFormat formatForPath(std::string_view path);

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
