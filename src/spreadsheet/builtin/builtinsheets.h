#pragma once

#include "sheetfile/rowsource.h"
#include "spreadsheet/automation.h"
#include "spreadsheet/builtin/builtinworksheet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace patchsheet::spreadsheet {

// The sheets of a built-in workbook; a new workbook has one, "Sheet1". The
// writers read their rows as they are.
class BuiltinSheets : public Sheets, public sheetfile::RowSource {
public:
    using AddedListener = std::function<void(const std::shared_ptr<BuiltinWorksheet>&)>;

    BuiltinSheets();

    // Names compare without regard to letter case, as in spreadsheet applications.
    std::shared_ptr<Worksheet> Item(std::string_view name) override;
    std::shared_ptr<Worksheet> Add(std::string_view name) override;
    std::size_t Count() const override { return m_sheets.size(); }

    std::size_t sheetCount() const override { return m_sheets.size(); }
    std::string_view sheetName(std::size_t sheet) const override { return m_sheets[sheet]->name(); }
    std::int64_t rowCount(std::size_t sheet) const override
    {
        return m_sheets[sheet]->cells().rowCount();
    }
    std::int64_t columnCount(std::size_t sheet) const override
    {
        return m_sheets[sheet]->cells().columnCount();
    }
    std::uint64_t textBytes(std::size_t sheet) const override
    {
        return m_sheets[sheet]->cells().textBytes();
    }
    void getRows(std::size_t sheet, std::int64_t first, std::int64_t count,
                 std::string_view* out) const override
    {
        m_sheets[sheet]->cells().getRows(first, count, out);
    }

    const std::vector<std::shared_ptr<BuiltinWorksheet>>& all() const { return m_sheets; }
    // Told of every sheet added, so a window can show it.
    void setAddedListener(AddedListener listener) { m_added = std::move(listener); }
    // Counts the sheets added, so an added sheet is a change to save.
    std::uint64_t added() const { return m_sheets.size() - 1; }

private:
    std::vector<std::shared_ptr<BuiltinWorksheet>> m_sheets;
    AddedListener m_added;
};

} // namespace patchsheet::spreadsheet
