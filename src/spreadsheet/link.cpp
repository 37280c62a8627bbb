#include "link.h"

namespace patchsheet::spreadsheet {

std::shared_ptr<Application> startLink(const ApplicationFactory& create)
{
    std::shared_ptr<Application> xlApp = create ? create() : nullptr;
    if (xlApp)
        xlApp->setVisible(false);
    return xlApp;
}

void endLink(std::shared_ptr<Application>& xlApp, std::shared_ptr<Workbook>& xlBook,
             const std::string& filename)
{
    // A workbook the user already closed in the application has nothing left to save.
    if (xlBook && xlBook->isOpen())
        xlBook->Close(true, filename);
    xlBook.reset();
    if (xlApp)
        xlApp->Quit();
    xlApp.reset();
}

} // namespace patchsheet::spreadsheet
