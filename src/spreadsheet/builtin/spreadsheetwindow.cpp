#include "spreadsheetwindow.h"

#include "sheetmodel.h"
#include "sheetview.h"

#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace patchsheet::spreadsheet {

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
    updateTitle();
}

void SpreadsheetWindow::addBook(const std::shared_ptr<BuiltinWorkbook>& book)
{
    auto* view = new SheetView(new SheetModel(book->firstSheet()));
    const QString name = QString::fromStdString(book->Name());
    view->setObjectName(name);
    m_views.emplace_back(book.get(), view);
    m_tabs->setCurrentIndex(m_tabs->addTab(view, name));
    updateTitle();
}

void SpreadsheetWindow::removeBook(const BuiltinWorkbook& book)
{
    const auto it = std::find_if(m_views.begin(), m_views.end(),
                                 [&book](const auto& entry) { return entry.first == &book; });
    if (it == m_views.end())
        return;
    SheetView* view = it->second;
    m_views.erase(it);
    m_tabs->removeTab(m_tabs->indexOf(view));
    delete view;
    updateTitle();
}

SheetView* SpreadsheetWindow::viewOf(const BuiltinWorkbook& book) const
{
    for (const auto& [b, view] : m_views)
        if (b == &book)
            return view;
    return nullptr;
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
