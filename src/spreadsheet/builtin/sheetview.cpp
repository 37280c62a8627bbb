#include "spreadsheet/builtin/sheetview.h"

#include "spreadsheet/builtin/sheetmodel.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <algorithm>

namespace patchsheet::spreadsheet {
namespace {

constexpr int kFitRows = 300;

} // namespace

SheetView::SheetView(SheetModel* model, QWidget* parent) : QTableView(parent), m_model(model)
{
    model->setParent(this);
    setModel(model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setWordWrap(false);
    // Fixed sizes: the view never measures a million rows to lay them out.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setDefaultSectionSize(fontMetrics().averageCharWidth() * 18);
    // Sizing to contents looks at a few hundred rows, never at all of a million:
    // the columns' header says how many rows a column's width is fitted to.
    horizontalHeader()->setResizeContentsPrecision(kFitRows);
    connect(model, &QAbstractItemModel::dataChanged, this, &SheetView::fitUsedColumns);
}

void SheetView::fitUsedColumns()
{
    const int narrowest = horizontalHeader()->defaultSectionSize();
    const int widest = fontMetrics().averageCharWidth() * 60;
    for (int column = 0; column < m_model->usedColumnCount(); ++column) {
        const int fitted = std::clamp(sizeHintForColumn(column), narrowest, widest);
        if (fitted > columnWidth(column))
            setColumnWidth(column, fitted);
    }
}

void SheetView::copySelection()
{
    // UTF-8 as the cells hold it: a long value is not copied again in UTF-16.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), m_model->copyText(selectionModel()->selection()));
    QApplication::clipboard()->setMimeData(data);
}

void SheetView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

} // namespace patchsheet::spreadsheet
