#pragma once

#include "common/progress.h"
#include "common/prompts.h"
#include "sheetfile/cellcheck.h"
#include "sheetfile/fileformat.h"
#include "sheetfile/sheetwriter.h"
#include "spreadsheet/automation.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace patchsheet::spreadsheet {

using sheetfile::FileFormat;
using sheetfile::formatForPath;

// What a save needs of a workbook, beside the writer's own work.
struct WorkbookSaver {
    // What `format` cannot hold of the cells as they are now; empty when all fit.
    std::function<sheetfile::CellFindings(FileFormat format)> check;
    // Writes the complete workbook, in `format`, to the new file `path`;
    // false with a description in `error` when it cannot. With `mend`, the
    // cells the check found are written mended as its findings say.
    std::function<bool(const std::string& path, FileFormat format, bool mend, std::string& error)>
        write;
    // True when `write` without `mend` fails at the first cell the check
    // would name, replacing nothing: the check is then run only after a
    // write has failed.
    bool writeChecks = false;
    // True once the workbook can no longer be written at all (its application
    // is gone); may be empty.
    std::function<bool()> gone;
    // True when `write` hands the path to another process for `format` (Calc
    // writing its own file), which needs a file with a name; may be empty.
    std::function<bool(FileFormat format, bool mend)> needsName;
};

// A saver for rows the sheet-file library writes: the check and the mended
// write of `sheets`, which must outlive it.
WorkbookSaver sheetFileSaver(const sheetfile::RowSource& sheets, Progress& progress = noProgress());

struct SaveResult {
    std::optional<std::string> path; // where it was saved; nothing when it was not
    bool gone = false;               // not saved because the workbook is gone
    bool cancelled = false;          // not saved because the user cancelled Save As
};

// What a close that saved, or tried to, as `saved` comes to.
CloseResult closeResultOf(const SaveResult& saved);

// Saves a workbook as spreadsheet applications do, for every application alike:
// - an empty `filename` goes straight to Save As, proposing proposedSavePath(bookName);
// - an existing file is replaced only after the user agrees; No leads to Save As;
// - only a regular file is replaced: a folder, a device, a FIFO, a socket or
//   a symbolic link to nothing at the target is named and leads to Save As;
// - the workbook is written beside the target and renamed over it only once
//   complete, keeping a replaced file's permissions and, where the process
//   may set them, its owner and group; a failed write tells the
//   user why and leads to Save As;
// - once the file and its format are chosen, and before anything is written,
//   cells the format cannot hold are named: the user saves them mended, or
//   picks another name or format in Save As;
// - a cancel in Save As leaves the workbook unsaved;
// - a workbook gone while it was being written is not offered Save As.
SaveResult saveWorkbook(Prompts& prompts, std::string_view bookName, const std::string& filename,
                        const WorkbookSaver& saver, Replacing replacing = Replacing::File);

// The question put before `target`, an existing file, is replaced by a
// workbook in `format`; the folder goes in `details`.
std::string replaceQuestion(const std::string& target, FileFormat format, Replacing replacing,
                            std::string& details);

// The question put when cells of the workbook cannot be saved in `format` as
// they are in `fileName`.
std::string mendQuestion(const std::string& fileName, FileFormat format,
                         const sheetfile::CellFindings& findings);

// Where Save As proposes to put a workbook never saved: "<home>/<bookName>.xlsx".
std::string proposedSavePath(std::string_view bookName);

} // namespace patchsheet::spreadsheet
