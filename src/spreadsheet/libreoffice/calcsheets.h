#pragma once

#include "spreadsheet/automation.h"
#include "spreadsheet/libreoffice/calcworksheet.h"

#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <map>
#include <memory>
#include <string>

namespace patchsheet::spreadsheet {

// The sheets of a Calc document. A sheet once found is kept, so that the
// export's lookup for every cell does not cross the bridge each time.
class CalcSheets : public Sheets {
public:
    explicit CalcSheets(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document);

    std::shared_ptr<Worksheet> Item(std::string_view name) override;
    std::shared_ptr<Worksheet> Add(std::string_view name) override;
    std::size_t Count() const override;

    bool flush();
    void forget() { m_found.clear(); }

private:
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_document;
    std::map<std::string, std::shared_ptr<CalcWorksheet>, std::less<>> m_found;
};

} // namespace patchsheet::spreadsheet
