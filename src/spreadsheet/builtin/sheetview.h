#pragma once

#include <QTableView>

namespace patchsheet::spreadsheet {

class SheetModel;

// A read-only grid over one sheet; Ctrl+C copies the selection as
// tab-separated text. Rows all have one height, so a million rows scroll
// as smoothly as a hundred.
class SheetView : public QTableView {
    Q_OBJECT

public:
    explicit SheetView(SheetModel* model, QWidget* parent = nullptr);

    void copySelection();

protected:
    // Widens the columns that hold data to their text, judged by the first rows.
    void fitUsedColumns();

    void keyPressEvent(QKeyEvent* event) override;

private:
    SheetModel* m_model;
};

} // namespace patchsheet::spreadsheet
