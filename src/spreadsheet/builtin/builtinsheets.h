#pragma once

#include "automation.h"
#include "builtinworksheet.h"

#include <memory>
#include <vector>

namespace patchsheet::spreadsheet {

// The sheets of a built-in workbook; a new workbook has one, "Sheet1".
class BuiltinSheets : public Sheets {
public:
    BuiltinSheets();

    // Names compare without regard to letter case, as in spreadsheet applications.
    std::shared_ptr<Worksheet> Item(std::string_view name) override;
    std::size_t Count() const override { return m_sheets.size(); }

    const std::vector<std::shared_ptr<BuiltinWorksheet>>& all() const { return m_sheets; }

private:
    std::vector<std::shared_ptr<BuiltinWorksheet>> m_sheets;
};

} // namespace patchsheet::spreadsheet
