/*
 * Starts a spreadsheet application out of sight and later ends it. The end has a fixed order: the
 * book is closed or, if lost, handed to saveLost, then the application quits, and each reference
 * is cleared after its own step. Unless forced, a cancelled save returns before either is touched.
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

EndResult endLink(std::shared_ptr<Application>& xlApp, std::shared_ptr<Workbook>& xlBook,
                  const std::string& filename, const SaveLostWorkbook& saveLost, bool force)
{
    bool allSaved = true;
    // A workbook the user already closed in the application has nothing left to save.
    bool lost = xlBook && !xlBook->isOpen() && xlBook->isLost();
    if (xlBook && xlBook->isOpen()) {
        // The name the window gives is the listing it loaded.
        const CloseResult result = xlBook->Close(true, filename, Replacing::Listing);
        if (result.cancelled && !force)
            return EndResult::PutOff;
        // Forced: the book is closed again without saving, while result still reports the first
        // Close.
        if (result.cancelled)
            xlBook->Close(false, std::string());
        lost = result.lost;
        // A lost book counts as saved only until the branches below set allSaved anew.
        allSaved = result.saved || result.lost;
    }
    if (lost && saveLost) {
        const EndResult offered = saveLost(xlBook->Name(), filename, force);
        if (offered == EndResult::PutOff)
            return offered;
        allSaved = offered == EndResult::Ended;
    } else if (lost) {
        allSaved = false;
    }
    xlBook.reset();
    if (xlApp) {
        const EndResult quit = xlApp->Quit(force);
        if (quit == EndResult::PutOff)
            return quit;
        // Quit can only lower the outcome: an unsaved book stays Unsaved.
        allSaved = allSaved && quit == EndResult::Ended;
    }
    xlApp.reset();
    return allSaved ? EndResult::Ended : EndResult::Unsaved;
}

} // namespace patchsheet::spreadsheet
