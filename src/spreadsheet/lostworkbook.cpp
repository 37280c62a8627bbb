/*
 * Turns the entries still held in memory into a file after the application took its workbook with
 * it. A yes to the question runs the shared save flow with a writer over those entries, and its
 * result is reduced to an EndResult.
 */
#include "spreadsheet/lostworkbook.h"

#include "common/wording.h"
#include "sheetfile/entrysheets.h"
#include "spreadsheet/saveflow.h"

namespace patchsheet::spreadsheet {
namespace {

constexpr std::string_view kTitle = "Spreadsheet application";

} // namespace

EndResult offerToSaveLostWorkbook(Prompts& prompts, const std::string& bookName,
                                  const std::string& filename, const EntryList& entries,
                                  std::int64_t rowsPerSheet, Progress& progress, bool force)
{
    const std::string held = counted(entries.size(), "entry", "entries");
    if (!prompts.askYesNo(kTitle,
                          "The spreadsheet application has ended, and the workbook \"" + bookName +
                              "\" went with it unsaved. patchsheet still holds " + "its " + held +
                              " and can save them itself. Do you want to save them?"))
        return EndResult::Ended;
    // The saver keeps references to this and to progress, so both must live until saveWorkbook
    // returns.
    const sheetfile::EntrySheets sheets(entries, rowsPerSheet);
    const WorkbookSaver saver = sheetFileSaver(sheets, progress);
    const SaveResult saved = saveWorkbook(prompts, bookName, filename, saver, Replacing::Listing);
    if (saved.path)
        return EndResult::Ended;
    if (saved.cancelled && !force)
        return EndResult::PutOff;
    // This saver sets no `gone`, so the flow ends either saved or cancelled, and only a forced
    // cancel gets here.
    prompts.message(Prompts::Icon::Warning, kTitle,
                    "Nothing was saved; the " + held + " are lost when patchsheet closes.");
    return EndResult::Unsaved;
}

} // namespace patchsheet::spreadsheet
