/*
 * Words the question offerToSaveEach puts for a book with unsaved changes; Yes gives true.
 */
#include "spreadsheet/quitprompts.h"

namespace patchsheet::spreadsheet {

bool askToSaveChanges(Prompts& prompts, const std::string& bookName)
{
    return prompts.askYesNo("patchsheet spreadsheet",
                            "Do you want to save the changes you made to \"" + bookName + "\"?");
}

} // namespace patchsheet::spreadsheet
