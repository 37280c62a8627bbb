/*
 * Ties a spreadsheet application to its user's lifetime: startLink creates it hidden, and endLink
 * closes the newest workbook before quitting.
 */
#include "spreadsheet/link.h"

namespace patchsheet::spreadsheet {

std::shared_ptr<Application> startLink(const ApplicationFactory& create)
{
    std::shared_ptr<Application> xlApp = create ? create() : nullptr;
    if (xlApp)
        xlApp->setVisible(false);
    return xlApp;
}

bool endLink(std::shared_ptr<Application>& xlApp, std::shared_ptr<Workbook>& xlBook,
             const std::string& filename, const SaveLostWorkbook& saveLost)
{
    bool allSaved = true;
    // A workbook the user already closed in the application has nothing left to save.
    bool lost = xlBook && !xlBook->isOpen() && xlBook->isLost();
    if (xlBook && xlBook->isOpen()) {
        const CloseResult result = xlBook->Close(true, filename);
        lost = result.lost;
        // A lost workbook passes only for now: the branch below overwrites this with saveLost's
        // answer, or with false when there is no saveLost.
        allSaved = result.saved || result.lost;
    }
    if (lost && saveLost)
        allSaved = saveLost(xlBook->Name(), filename);
    else if (lost)
        allSaved = false;
    xlBook.reset();
    // A failed Quit makes the result false even when the workbook was saved.
    if (xlApp && !xlApp->Quit())
        allSaved = false;
    xlApp.reset();
    return allSaved;
}

} // namespace patchsheet::spreadsheet
