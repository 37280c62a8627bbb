#pragma once

#include "builtinworkbook.h"

#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

class QTabWidget;

namespace patchsheet::spreadsheet {

class SheetView;

// The built-in application's window: one tab per open workbook, named after
// it. Closing the window only hides it, and never ends the program: that is
// the main window's decision.
class SpreadsheetWindow : public QWidget {
    Q_OBJECT

public:
    explicit SpreadsheetWindow(QWidget* parent = nullptr);

    // Shows `book` in a new tab and brings that tab to the front.
    void addBook(const std::shared_ptr<BuiltinWorkbook>& book);
    void removeBook(const BuiltinWorkbook& book);

    QTabWidget* tabs() const { return m_tabs; }
    SheetView* viewOf(const BuiltinWorkbook& book) const;

private:
    void updateTitle();

    QTabWidget* m_tabs;
    std::vector<std::pair<const BuiltinWorkbook*, SheetView*>> m_views;
};

} // namespace patchsheet::spreadsheet
