#include "spreadsheet/builtin/builtinworksheet.h"

#include <algorithm>

namespace patchsheet::spreadsheet {

void BuiltinWorksheet::setCellText(std::int64_t row, std::int64_t column, std::string_view text)
{
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
        return;
    m_cells.set(row, column, text);
    changed();
}

bool BuiltinWorksheet::setRows(std::int64_t firstRow, std::int64_t columns,
                               std::span<const std::string_view> texts,
                               const std::shared_ptr<const void>& keeper)
{
    if (firstRow < 1 || firstRow > kMaxRows || columns < 1 || columns > kMaxColumns)
        return true; // past the sheet, as a cell there would be
    const auto rows = std::min<std::int64_t>(static_cast<std::int64_t>(texts.size()) / columns,
                                             kMaxRows - firstRow + 1);
    m_cells.setRows(firstRow, columns, texts.first(static_cast<std::size_t>(rows * columns)),
                    keeper);
    changed();
    return true;
}

void BuiltinWorksheet::changed()
{
    ++m_revision;
    if (m_listenerArmed && m_listener) {
        m_listenerArmed = false;
        m_listener();
    }
}

std::string BuiltinWorksheet::cellText(std::int64_t row, std::int64_t column) const
{
    return std::string(m_cells.text(row, column));
}

void BuiltinWorksheet::setChangeListener(std::function<void()> listener)
{
    m_listener = std::move(listener);
    m_listenerArmed = static_cast<bool>(m_listener);
}

} // namespace patchsheet::spreadsheet
