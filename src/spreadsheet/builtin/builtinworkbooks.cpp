/*
 * Holds the open workbooks, numbers them as they are made and tells the listeners when one comes
 * or goes.
 */
#include "spreadsheet/builtin/builtinworkbooks.h"

#include "spreadsheet/bookname.h"

#include <algorithm>

namespace patchsheet::spreadsheet {

BuiltinWorkbooks::~BuiltinWorkbooks()
{
    // A book held elsewhere may outlive this list; detaching drops its callback, which captured
    // `this`.
    for (const auto& book : m_open)
        book->detach();
}

std::shared_ptr<Workbook> BuiltinWorkbooks::Add()
{
    if (m_refusing)
        return nullptr;
    // The count only rises: with Book1 closed and Book2 open, the next is Book3.
    auto book =
        std::make_shared<BuiltinWorkbook>(bookName(++m_made), m_prompts, m_progress,
                                          [this](BuiltinWorkbook& closed) { remove(closed); });
    m_open.push_back(book);
    if (m_added)
        m_added(book);
    return book;
}

void BuiltinWorkbooks::setListeners(Listener added, Listener closed)
{
    m_added = std::move(added);
    m_closed = std::move(closed);
}

void BuiltinWorkbooks::remove(BuiltinWorkbook& book)
{
    const auto it = std::find_if(m_open.begin(), m_open.end(),
                                 [&book](const auto& open) { return open.get() == &book; });
    if (it == m_open.end())
        return;
    const std::shared_ptr<BuiltinWorkbook> kept = *it; // alive until the listener is done
    // Erased before the listener runs, so it sees a list without the book.
    m_open.erase(it);
    if (m_closed)
        m_closed(kept);
}

} // namespace patchsheet::spreadsheet
