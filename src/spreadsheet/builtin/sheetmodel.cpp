/*
 * Presents a sheet's cells to a Qt view and copies selections as clipboard text. Cells are read
 * from the sheet on demand; the model itself keeps only the grid's size and whether the sheet was
 * empty. The sheet's change listener queues a refresh, which compares that size with the sheet's
 * and announces the difference to the view.
 */
#include "spreadsheet/builtin/sheetmodel.h"

#include "sheetfile/cellname.h"
#include "sheetfile/cellstore.h"

#include <algorithm>

namespace patchsheet::spreadsheet {
namespace {

void appendClipboardCell(QByteArray& out, std::string_view text)
{
    if (text.find_first_of("\t\r\n\"") == std::string_view::npos) {
        out.append(text.data(), static_cast<qsizetype>(text.size()));
        return;
    }
    // Quotes inside are doubled: a"b goes out as "a""b".
    out += '"';
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// The first kShownUnits UTF-16 units of `text`, a character past U+FFFF never
// split: all that a cell of a spreadsheet shows.
std::string_view shownPart(std::string_view text)
{
    if (text.size() <= SheetModel::kShownUnits)
        return text; // no byte makes more than one unit
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // A four-byte sequence becomes a surrogate pair. After 32,766 ASCII characters it would
        // bring the count to 32,768, so the cut falls before it.
        units += n == 4 ? 2 : 1;
        if (units > SheetModel::kShownUnits)
            break;
        // A sequence broken off at the end of the text must not carry i past it.
        i += std::min(n, text.size() - i);
    }
    return text.substr(0, i);
}

} // namespace

SheetModel::SheetModel(std::shared_ptr<BuiltinWorksheet> sheet, QObject* parent)
    : QAbstractTableModel(parent), m_sheet(std::move(sheet))
{
    m_rows = std::max<int>(kMinRows, static_cast<int>(m_sheet->cells().rowCount()));
    m_columns = std::max<int>(kMinColumns, static_cast<int>(m_sheet->cells().columnCount()));
    // m_rows cannot tell this, as it is 100 for an empty sheet too.
    m_empty = m_sheet->cells().rowCount() == 0;
    // Queued: an export of a million cells brings one refresh, once it is done.
    m_sheet->setChangeListener(
        [this] { QMetaObject::invokeMethod(this, &SheetModel::refresh, Qt::QueuedConnection); });
}

SheetModel::~SheetModel()
{
    // The sheet is shared and may outlive the model, whose address the listener holds.
    m_sheet->setChangeListener({});
}

int SheetModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : m_rows;
}

int SheetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant SheetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    // The model counts from 0, the cells from 1. Cutting before the conversion keeps a huge value
    // from being turned into UTF-16 whole for one cell.
    const std::string_view text =
        shownPart(m_sheet->cells().text(index.row() + 1, index.column() + 1));
    if (text.empty())
        return {};
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant SheetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal)
        return QString::fromStdString(sheetfile::columnLetters(section + 1));
    return section + 1;
}

Qt::ItemFlags SheetModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Separate ranges are merged into one rectangle, so unselected cells between them are copied as
// well. Texts come from the store at full length, not cut as for display.
QByteArray SheetModel::copyText(const QItemSelection& selection) const
{
    if (selection.isEmpty())
        return {};
    int top = selection.front().top(), bottom = selection.front().bottom();
    int left = selection.front().left(), right = selection.front().right();
    for (const QItemSelectionRange& range : selection) {
        top = std::min(top, range.top());
        bottom = std::max(bottom, range.bottom());
        left = std::min(left, range.left());
        right = std::max(right, range.right());
    }
    // Rows and columns past the used range add nothing but empty cells.
    const SheetCells& cells = m_sheet->cells();
    // With 10 used rows, a selection of rows 0 to 99 ends at 9. One that starts at row 50 would
    // end before it begins, so max keeps its first row, as an empty line.
    bottom = std::max(top, std::min<int>(bottom, static_cast<int>(cells.rowCount()) - 1));
    right = std::max(left, std::min<int>(right, static_cast<int>(cells.columnCount()) - 1));
    QByteArray out;
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            if (column > left)
                out += '\t';
            appendClipboardCell(out, cells.text(row + 1, column + 1));
        }
        out += '\n';
    }
    return out;
}

int SheetModel::usedColumnCount() const
{
    // Without the minimum that columnCount() applies, so the view fits only columns up to the last
    // used one.
    return static_cast<int>(m_sheet->cells().columnCount());
}

void SheetModel::refresh()
{
    // Rearmed on each refresh, or later changes would go unnoticed by the grid.
    m_sheet->rearmChangeListener();
    const SheetCells& cells = m_sheet->cells();
    const int rows = std::max<int>(kMinRows, static_cast<int>(cells.rowCount()));
    const int columns = std::max<int>(kMinColumns, static_cast<int>(cells.columnCount()));
    // A sheet filled from empty has no place, selection or width of the
    // user's to keep: a reset lays out a million rows in half the time of
    // their insertion.
    if (m_empty && rows > m_rows) {
        beginResetModel();
        m_rows = rows;
        m_columns = columns;
        m_empty = cells.rowCount() == 0;
        endResetModel();
        // A reset does not emit this itself, and the view fits its column widths on it.
        emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
        return;
    }
    m_empty = cells.rowCount() == 0;
    if (rows > m_rows) {
        // Qt takes the first and last new row, both inclusive: growing from 100 to 250 inserts 100
        // to 249. The count has to change between the begin and end calls.
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        // Here rows is the first row to go: shrinking from 250 to 100 removes 100 to 249.
        beginRemoveRows({}, rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    }
    if (columns > m_columns) {
        beginInsertColumns({}, m_columns, columns - 1);
        m_columns = columns;
        endInsertColumns();
    } else if (columns < m_columns) {
        beginRemoveColumns({}, columns, m_columns - 1);
        m_columns = columns;
        endRemoveColumns();
    }
    // The listener does not say which cells changed, so the whole grid is announced.
    emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
}

} // namespace patchsheet::spreadsheet
