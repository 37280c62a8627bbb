#pragma once

#include "spreadsheet/automation.h"
#include "spreadsheet/builtin/sheetcells.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace patchsheet::spreadsheet {

// A sheet of the built-in application: a name and the texts of its cells.
class BuiltinWorksheet : public Worksheet {
public:
    explicit BuiltinWorksheet(std::string name) : m_name(std::move(name)) {}

    std::string Name() const override { return m_name; }
    const std::string& name() const { return m_name; }
    void setCellText(std::int64_t row, std::int64_t column, std::string_view text) override;
    // Refers to the kept texts instead of copying them.
    bool setRows(std::int64_t firstRow, std::int64_t columns,
                 std::span<const std::string_view> texts,
                 const std::shared_ptr<const void>& keeper) override;
    bool laysOutRows() const override { return true; }
    std::unique_ptr<RowBlock> layOutRows(std::int64_t firstRow, std::int64_t columns,
                                         std::int64_t rows, const RowTexts& texts,
                                         const std::shared_ptr<const void>& keeper) const override;
    bool putRows(std::unique_ptr<RowBlock> block) override;
    std::string cellText(std::int64_t row, std::int64_t column) const override;

    const SheetCells& cells() const { return m_cells; }
    // Counts every change, so a workbook can tell whether it was changed since its save.
    std::uint64_t revision() const { return m_revision; }

    // `listener` is called on the first change after each rearm, not on every
    // cell, so a view refreshes once after a whole export rather than per cell.
    void setChangeListener(std::function<void()> listener);
    void rearmChangeListener() { m_listenerArmed = true; }

private:
    void changed();

    std::string m_name;
    SheetCells m_cells;
    std::uint64_t m_revision = 0;
    std::function<void()> m_listener;
    bool m_listenerArmed = false;
};

} // namespace patchsheet::spreadsheet
