/*
 * Keeps a set of workbooks that can live without a window; the window is made on first show and
 * from then on follows the books through two listeners. Quitting walks the open books, offering to
 * save and closing as it goes, and drops the window only once none has put it off. After that,
 * showing or hiding does nothing.
 */
#include "spreadsheet/builtin/builtinapplication.h"

#include "spreadsheet/builtin/spreadsheetwindow.h"
#include "spreadsheet/quitprompts.h"

namespace patchsheet::spreadsheet {

BuiltinApplication::BuiltinApplication(Prompts& prompts, Progress& progress)
    : m_prompts(prompts), m_workbooks(prompts, progress)
{
    m_workbooks.setListeners(
        [this](const std::shared_ptr<BuiltinWorkbook>& book) {
            if (m_window)
                m_window->addBook(book);
        },
        [this](const std::shared_ptr<BuiltinWorkbook>& book) {
            if (m_window)
                m_window->removeBook(*book);
        });
}

BuiltinApplication::~BuiltinApplication()
{
    // The listeners capture `this`, so they go before any member is destroyed.
    m_workbooks.setListeners({}, {});
}

void BuiltinApplication::setVisible(bool visible)
{
    if (m_quit)
        return;
    if (!visible) {
        if (m_window)
            m_window->hide();
        return;
    }
    // The window is made only when first needed: a hidden application needs none.
    if (!m_window) {
        m_window = std::make_unique<SpreadsheetWindow>();
        // Books added while there was no window were passed over by the listener.
        for (const auto& book : m_workbooks.open())
            m_window->addBook(book);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool BuiltinApplication::Visible() const
{
    return m_window && m_window->isVisible();
}

EndResult BuiltinApplication::quit(bool force)
{
    // A repeated quit gives Ended, even where the first gave Unsaved.
    if (m_quit)
        return EndResult::Ended;
    bool allSaved = true;
    // Walks a copy of the list, so closing a book cannot disturb the walk.
    const bool goesOn = offerToSaveEach(
        m_prompts, std::vector(m_workbooks.open()),
        [](const BuiltinWorkbook& book) { return book.hasUnsavedChanges(); },
        [&allSaved, force](BuiltinWorkbook& book, bool save) {
            // An empty name: Save As, as the book was never saved.
            if (save) {
                const SaveResult saved = book.save(std::string());
                // With `force`, a cancelled save does not stop here: the book is closed below
                // regardless.
                if (saved.cancelled && !force)
                    return false;
                allSaved = allSaved && saved.path.has_value();
            }
            book.Close(false, std::string());
            return true;
        });
    if (!goesOn)
        return EndResult::PutOff;
    // Set only now, so a quit put off leaves the application usable.
    m_quit = true;
    m_workbooks.refuseNew();
    m_window.reset();
    return allSaved ? EndResult::Ended : EndResult::Unsaved;
}

std::shared_ptr<Application> makeBuiltinApplication(Prompts& prompts, Progress& progress)
{
    return std::make_shared<BuiltinApplication>(prompts, progress);
}

} // namespace patchsheet::spreadsheet
