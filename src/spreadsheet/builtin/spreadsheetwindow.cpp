/*
 * Shows open workbooks as nested tabs: an outer tab widget with one page per workbook, and on each
 * page an inner tab widget with one page per sheet. m_books pairs a workbook with its inner
 * widget, and lookups compare the workbook's address, not its name. The listener set on a
 * workbook's sheets holds a bare pointer to that inner widget, so it has to be cleared before the
 * widget goes.
 */
#include "spreadsheet/builtin/spreadsheetwindow.h"

#include "spreadsheet/builtin/sheetmodel.h"
#include "spreadsheet/builtin/sheetview.h"

#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace patchsheet::spreadsheet {
namespace {

void addSheetTab(QTabWidget* sheets, const std::shared_ptr<BuiltinWorksheet>& sheet)
{
    auto* view = new SheetView(new SheetModel(sheet));
    const QString name = QString::fromStdString(sheet->name());
    view->setObjectName(name);
    sheets->addTab(view, name);
}

} // namespace

SpreadsheetWindow::SpreadsheetWindow(QWidget* parent)
    : QWidget(parent), m_tabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("SpreadsheetWindow"));
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    m_tabs->setDocumentMode(true);
    m_tabs->setTabPosition(QTabWidget::South); // where spreadsheet applications keep their tabs
    connect(m_tabs, &QTabWidget::currentChanged, this, &SpreadsheetWindow::updateTitle);
    resize(720, 480);
    // No tab exists yet, so currentChanged has not fired and the first title is set here.
    updateTitle();
}

SpreadsheetWindow::~SpreadsheetWindow()
{
    // The workbooks outlive the window; they must not call into it.
    for (const BookTab& tab : m_books)
        tab.book->sheets().setAddedListener({});
}

void SpreadsheetWindow::addBook(const std::shared_ptr<BuiltinWorkbook>& book)
{
    auto* sheets = new QTabWidget;
    const QString name = QString::fromStdString(book->Name());
    sheets->setObjectName(name);
    sheets->setDocumentMode(true);
    sheets->setTabPosition(QTabWidget::South);
    for (const auto& sheet : book->sheets().all())
        addSheetTab(sheets, sheet);
    // The sheet in view stays in view while an export adds sheets behind it.
    book->sheets().setAddedListener(
        [sheets](const std::shared_ptr<BuiltinWorksheet>& sheet) { addSheetTab(sheets, sheet); });
    m_books.push_back({book, sheets});
    m_tabs->setCurrentIndex(m_tabs->addTab(sheets, name));
    updateTitle();
}

void SpreadsheetWindow::removeBook(const BuiltinWorkbook& book)
{
    const auto it = std::find_if(m_books.begin(), m_books.end(),
                                 [&book](const BookTab& tab) { return tab.book.get() == &book; });
    if (it == m_books.end())
        return;
    // Copied out first because erase invalidates `it`. The erase may also drop the last reference
    // to the workbook, so `book` is not used after it.
    QTabWidget* sheets = it->sheets;
    it->book->sheets().setAddedListener({});
    m_books.erase(it);
    m_tabs->removeTab(m_tabs->indexOf(sheets));
    // removeTab takes the page out of the tab widget without deleting it, so it is deleted here,
    // along with the sheet views in it.
    delete sheets;
    updateTitle();
}

QTabWidget* SpreadsheetWindow::sheetTabsOf(const BuiltinWorkbook& book) const
{
    for (const BookTab& tab : m_books)
        if (tab.book.get() == &book)
            return tab.sheets;
    return nullptr;
}

SheetView* SpreadsheetWindow::viewOf(const BuiltinWorkbook& book) const
{
    const QTabWidget* sheets = sheetTabsOf(book);
    // The cast relies on addSheetTab filling these widgets with SheetViews. A workbook without
    // sheets has no current widget, so it gives null too.
    return sheets ? static_cast<SheetView*>(sheets->currentWidget()) : nullptr;
}

void SpreadsheetWindow::updateTitle()
{
    const int current = m_tabs->currentIndex();
    QString title = QStringLiteral("patchsheet spreadsheet");
    if (current >= 0)
        title += QStringLiteral(" \u2013 ") + m_tabs->tabText(current);
    setWindowTitle(title);
}

} // namespace patchsheet::spreadsheet
