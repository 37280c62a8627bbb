#pragma once

#include "spreadsheet/builtin/builtinworksheet.h"

#include <QAbstractTableModel>
#include <QItemSelection>
#include <memory>

namespace patchsheet::spreadsheet {

// A sheet as a read-only table for the view, read straight from the cell
// store: column letters and row numbers as headers, no copy of the cells.
class SheetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The grid shows at least this much, like an empty sheet does.
    static constexpr int kMinRows = 100;
    static constexpr int kMinColumns = 26;
    // A cell shows its first 32,767 UTF-16 units, what a spreadsheet's cell
    // holds; a longer value is kept whole for the clipboard and every save.
    static constexpr std::size_t kShownUnits = 32767;

    explicit SheetModel(std::shared_ptr<BuiltinWorksheet> sheet, QObject* parent = nullptr);
    ~SheetModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The cells of the selection's bounding rectangle as tab-separated text in
    // UTF-8, one line per row; a cell holding a tab, line break or quote is
    // quoted, as spreadsheet applications put it on the clipboard.
    QByteArray copyText(const QItemSelection& selection) const;

    // How many columns hold data.
    int usedColumnCount() const;

    // Brings the grid up to date with the sheet; called once after a batch of changes.
    void refresh();

private:
    std::shared_ptr<BuiltinWorksheet> m_sheet;
    int m_rows = 0;
    int m_columns = 0;
    bool m_empty = true; // the sheet held no cell at the last refresh
};

} // namespace patchsheet::spreadsheet
