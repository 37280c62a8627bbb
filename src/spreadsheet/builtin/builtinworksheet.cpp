#include "spreadsheet/builtin/builtinworksheet.h"

namespace patchsheet::spreadsheet {

void BuiltinWorksheet::setCellText(std::int64_t row, std::int64_t column, std::string_view text)
{
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
        return;
    m_cells.set(row, column, text);
    changed();
}

void BuiltinWorksheet::setSharedCellText(std::int64_t row, std::int64_t column,
                                         std::string_view text,
                                         const std::shared_ptr<const void>& keeper)
{
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
        return;
    m_cells.set(row, column, text, keeper);
    changed();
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
