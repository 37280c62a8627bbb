/*
 * Finds, adds and counts the sheets of one Calc document over the UNO bridge. Item() keeps the
 * sheets it finds in m_found, Add() inserts a sheet and gets it through Item(), and flush() passes
 * over that same map. UNO exceptions are caught here and become null or 0.
 */
#include "spreadsheet/libreoffice/calcsheets.h"

#include "spreadsheet/libreoffice/unostrings.h"

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>

namespace patchsheet::spreadsheet {

using css::uno::Reference;

CalcSheets::CalcSheets(const Reference<css::sheet::XSpreadsheetDocument>& document)
    : m_document(document)
{}

std::shared_ptr<Worksheet> CalcSheets::Item(std::string_view name)
{
    // A name asked for before is answered without a call to the office.
    if (const auto found = m_found.find(name); found != m_found.end())
        return found->second;
    try {
        const Reference<css::sheet::XSpreadsheets> sheets = m_document->getSheets();
        const OUString key = fromUtf8(name);
        if (!sheets->hasByName(key))
            return nullptr;
        const Reference<css::sheet::XSpreadsheet> sheet(sheets->getByName(key),
                                                        css::uno::UNO_QUERY_THROW);
        // Calc, like Excel, ignores letter case in sheet names: "sheet1" is
        // the sheet named "Sheet1", and the same object either way.
        const std::string actual =
            toUtf8(css::uno::Reference<css::container::XNamed>(sheet, css::uno::UNO_QUERY_THROW)
                       ->getName());
        // The object is filed under the sheet's real name first, then under the spelling asked
        // for: "sheet1" leaves the entries "Sheet1" and "sheet1" with one shared object. Two
        // objects for one sheet would each hold their own state. The reference stays valid through
        // the emplace below, as std::map does not move its elements.
        std::shared_ptr<CalcWorksheet>& item = m_found[actual];
        if (!item)
            item = std::make_shared<CalcWorksheet>(
                css::uno::Reference<css::frame::XModel>(m_document, css::uno::UNO_QUERY), sheet,
                actual);
        m_found.emplace(std::string(name), item);
        return item;
    } catch (const css::uno::Exception&) {
        return nullptr; // the document or the office is gone
    }
}

std::shared_ptr<Worksheet> CalcSheets::Add(std::string_view name)
{
    try {
        const Reference<css::sheet::XSpreadsheets> sheets = m_document->getSheets();
        const OUString key = fromUtf8(name);
        // An empty or taken name is turned down before Calc is asked to insert it.
        if (name.empty() || sheets->hasByName(key))
            return nullptr;
        const Reference<css::container::XIndexAccess> indexed(sheets, css::uno::UNO_QUERY_THROW);
        // Positions count from 0, so the count is the place after the last: with one sheet, the
        // new one goes to 1.
        sheets->insertNewByName(key, static_cast<sal_Int16>(indexed->getCount())); // after the last
    } catch (const css::uno::Exception&) {
        return nullptr; // the document or the office is gone, or Calc refused the name
    }
    // Item() makes the object and files it under the name Calc reports.
    return Item(name);
}

std::size_t CalcSheets::Count() const
{
    try {
        const Reference<css::container::XIndexAccess> sheets(m_document->getSheets(),
                                                             css::uno::UNO_QUERY_THROW);
        return static_cast<std::size_t>(sheets->getCount());
    } catch (const css::uno::Exception&) {
        return 0;
    }
}

bool CalcSheets::flush()
{
    bool ok = true;
    // flush() stands before `ok`, so one failure does not keep the remaining sheets from being
    // flushed. A sheet filed under two spellings is visited twice.
    for (auto& [name, sheet] : m_found)
        ok = sheet->flush() && ok;
    return ok;
}

} // namespace patchsheet::spreadsheet
