/*
 * Drives a Calc office of the program's own and keeps the workbooks made in it. Add is where an
 * office gets replaced: it drops closed workbooks, starts a new session if the present one is
 * dead, and opens a hidden document that is shown only when the application is visible. Quitting
 * settles the modified workbooks first, then discards what is left and ends the session. Documents
 * are closed before the session because closing them is a call into the office.
 */
#include "spreadsheet/libreoffice/calcapplication.h"

#include "spreadsheet/bookname.h"
#include "spreadsheet/libreoffice/unoproperties.h"
#include "spreadsheet/libreoffice/unostrings.h"
#include "spreadsheet/quitprompts.h"

#include <algorithm>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/util/XModifiable.hpp>

namespace patchsheet::spreadsheet {
namespace {

using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

// The directory is joined to the file name by literal concatenation, so the macro must expand to a
// string literal.
constexpr const char* kSoffice = PATCHSHEET_OFFICE_PROGRAM_DIR "/soffice";

// A new Calc document, hidden until the application is shown, whose first
// sheet is "Sheet1" whatever language Calc speaks ("Tabelle1" in German).
Reference<css::sheet::XSpreadsheetDocument> newDocument(OfficeSession& session,
                                                        const std::string& title)
{
    // UNO_QUERY_THROW turns a missing interface into an exception, which Add catches and takes as
    // a sign that the office is gone.
    const Reference<css::frame::XComponentLoader> loader(session.desktop(), UNO_QUERY_THROW);
    const Reference<css::lang::XComponent> component = loader->loadComponentFromURL(
        "private:factory/scalc", "_blank", 0, properties({{"Hidden", css::uno::Any(true)}}));
    Reference<css::sheet::XSpreadsheetDocument> document(component, UNO_QUERY_THROW);
    const Reference<css::container::XIndexAccess> sheets(document->getSheets(), UNO_QUERY_THROW);
    const Reference<css::container::XNamed> first(sheets->getByIndex(0), UNO_QUERY_THROW);
    // The export looks its first sheet up by this name, so a localized one would not be found.
    first->setName("Sheet1");
    if (const Reference<css::frame::XTitle> titled(document, UNO_QUERY); titled.is())
        titled->setTitle(fromUtf8(title));
    // Naming is not an edit: a workbook nobody wrote to is not offered for saving.
    const Reference<css::util::XModifiable> modifiable(document, UNO_QUERY_THROW);
    modifiable->setModified(false);
    return document;
}

} // namespace

CalcApplication::CalcApplication(Prompts& prompts, Progress& progress, CalcOptions options)
    : m_prompts(prompts), m_progress(progress), m_options(std::move(options))
{}

CalcApplication::~CalcApplication()
{
    end();
}

// m_session is set only once the office has answered; a failed start leaves it as it was.
bool CalcApplication::start(std::string& error)
{
    auto session = std::make_shared<OfficeSession>();
    const std::string soffice = m_options.soffice.empty() ? kSoffice : m_options.soffice;
    if (!session->start(soffice, m_options.pipePrefix, m_options.headless, m_options.startSeconds,
                        error))
        return false;
    m_session = std::move(session);
    return true;
}

pid_t CalcApplication::processGroup() const
{
    return m_session ? m_session->process().processGroup() : -1;
}

// Asks each workbook afresh and returns a separate list, so callers can close workbooks while
// looping. Closed ones stay in m_books until the next Add or end().
std::vector<std::shared_ptr<CalcWorkbook>> CalcApplication::openBooks() const
{
    std::vector<std::shared_ptr<CalcWorkbook>> books;
    for (const auto& book : m_books)
        if (book->isOpen())
            books.push_back(book);
    return books;
}

std::shared_ptr<Workbook> CalcApplication::Add()
{
    if (m_quit)
        return nullptr; // after Quit the application takes no new work
    // A document the user closed, or an office the user ended, is let go here.
    std::erase_if(m_books, [](const auto& book) { return !book->isOpen(); });
    // m_added grows only once a document exists, so a failed attempt reuses its number: after two
    // workbooks, both tries ask for bookName(3). Closing a workbook does not free its number.
    const std::string name = bookName(m_added + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_session || !m_session->alive()) {
            if (m_session)
                m_session->end();
            // Workbooks share ownership of the session, so letting go of the pointer alone might
            // not end it; hence the explicit end() before.
            m_session.reset();
            std::string error;
            if (!start(error))
                return nullptr;
        }
        try {
            auto book = std::make_shared<CalcWorkbook>(m_prompts, m_progress, m_session,
                                                       newDocument(*m_session, name), name);
            ++m_added;
            m_books.push_back(book);
            if (m_visible)
                book->show(true);
            return book;
        } catch (const css::uno::Exception&) {
            // The office went away under us: once more with a fresh one.
            m_session->end();
            m_session.reset();
        }
    }
    return nullptr;
}

std::size_t CalcApplication::Count() const
{
    return openBooks().size();
}

void CalcApplication::setVisible(bool visible)
{
    m_visible = visible && !m_quit;
    for (const auto& book : openBooks())
        book->show(visible);
}

// A cancelled save puts quitting off unless `force` is set; then it counts as unsaved and quitting
// goes on. With PutOff the office keeps running and m_quit stays false.
EndResult CalcApplication::quit(bool force)
{
    bool allSaved = true;
    const bool goesOn = offerToSaveEach(
        m_prompts, openBooks(), [](CalcWorkbook& book) { return book.modified(); },
        [&allSaved, force](CalcWorkbook& book, bool save) {
            // Declined changes are dropped later, when end() discards the workbook.
            if (!save)
                return true;
            const CloseResult closed = book.Close(true, std::string());
            if (closed.cancelled && !force)
                return false;
            allSaved = allSaved && closed.saved;
            return true;
        });
    if (!goesOn)
        return EndResult::PutOff;
    end();
    m_quit = true;
    m_visible = false;
    return allSaved ? EndResult::Ended : EndResult::Unsaved;
}

// Can be called again without effect, as the destructor does after quit: the list is empty and the
// session null by then.
void CalcApplication::end()
{
    for (const auto& book : m_books)
        book->discard();
    m_books.clear();
    if (m_session)
        m_session->end();
    m_session.reset();
}

} // namespace patchsheet::spreadsheet
