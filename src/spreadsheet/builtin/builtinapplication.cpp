/*
 * Joins the open workbooks to a window that is made on the first show. Listeners on the workbooks
 * pass each added or closed book to the window while there is one; books opened earlier are handed
 * over when it is made. Quitting ends the application for good: later calls to show or hide it do
 * nothing.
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
    // The window is a later member than the workbooks, so it is destroyed before them; no listener
    // may reach for it then.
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

bool BuiltinApplication::Quit()
{
    if (m_quit)
        return true;
    m_quit = true;
    m_workbooks.refuseNew();
    bool allSaved = true;
    // Goes over a copy of the list, as each Close takes its book out of the original.
    offerToSaveEach(
        m_prompts, std::vector(m_workbooks.open()),
        [](const BuiltinWorkbook& book) { return book.hasUnsavedChanges(); },
        [&allSaved](BuiltinWorkbook& book, bool save) {
            // An empty name: Save As, as the book was never saved.
            if (save && !book.save(std::string()))
                allSaved = false;
            // The book closes even when its save gave no path; that only turns the result false.
            book.Close(false, std::string());
        });
    m_window.reset();
    return allSaved;
}

std::shared_ptr<Application> makeBuiltinApplication(Prompts& prompts, Progress& progress)
{
    return std::make_shared<BuiltinApplication>(prompts, progress);
}

} // namespace patchsheet::spreadsheet
