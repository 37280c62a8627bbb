/*
 * Checks positions against the sheet's limits, passes texts on to the cell store and counts
 * changes. Single texts and whole blocks come in by separate ways, but each write that reaches the
 * store ends in changed(), which raises the revision and may wake the listener. Blocks are laid
 * out without touching the sheet and put in later.
 */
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

namespace {

// A block of the built-in sheets: the cells as SheetCells keeps them.
struct LaidOutRows : Worksheet::RowBlock {
    SheetCells::Block cells;
};

// The rows of `texts` that lie in the sheet, or none when the first is past it.
std::span<const std::string_view> inSheet(std::int64_t firstRow, std::int64_t columns,
                                          std::span<const std::string_view> texts)
{
    if (firstRow < 1 || firstRow > Worksheet::kMaxRows || columns < 1 ||
        columns > Worksheet::kMaxColumns)
        return {};
    // Texts that do not fill a row are dropped: 10 texts in 3 columns give 3 rows, 9 texts. From
    // the sheet's last row on, only one row fits.
    const auto rows = std::min<std::int64_t>(static_cast<std::int64_t>(texts.size()) / columns,
                                             Worksheet::kMaxRows - firstRow + 1);
    return texts.first(static_cast<std::size_t>(rows * columns));
}

} // namespace

bool BuiltinWorksheet::setRows(std::int64_t firstRow, std::int64_t columns,
                               std::span<const std::string_view> texts,
                               const std::shared_ptr<const void>& keeper)
{
    texts = inSheet(firstRow, columns, texts);
    if (texts.empty())
        return true; // past the sheet, as a cell there would be
    m_cells.setRows(firstRow, columns, texts, keeper);
    changed();
    return true;
}

std::unique_ptr<Worksheet::RowBlock>
BuiltinWorksheet::layOutRows(std::int64_t firstRow, std::int64_t columns, std::int64_t rows,
                             const RowTexts& texts, const std::shared_ptr<const void>& keeper) const
{
    auto block = std::make_unique<LaidOutRows>();
    // Outside the sheet the block stays empty, which putRows accepts without counting a change.
    if (firstRow >= 1 && firstRow <= kMaxRows && columns >= 1 && columns <= kMaxColumns)
        block->cells = SheetCells::layOut(firstRow, columns,
                                          std::min(rows, kMaxRows - firstRow + 1), texts, keeper);
    return block;
}

bool BuiltinWorksheet::putRows(std::unique_ptr<RowBlock> block)
{
    auto* rows = dynamic_cast<LaidOutRows*>(block.get());
    if (!rows)
        return false; // laid out by another application's sheet
    if (rows->cells.rows == 0)
        return true;
    m_cells.setRows(std::move(rows->cells));
    // One change for the whole block, however many cells it has.
    changed();
    return true;
}

void BuiltinWorksheet::changed()
{
    ++m_revision;
    if (m_listenerArmed && m_listener) {
        // Disarmed before the call, so a listener that rearms itself stays armed.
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
    // Armed at once, so the first change is reported without a rearm; an empty listener disarms.
    m_listenerArmed = static_cast<bool>(m_listener);
}

} // namespace patchsheet::spreadsheet
