#pragma once

#include "spreadsheet/builtin/builtinworkbook.h"

#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

class QTabWidget;

namespace patchsheet::spreadsheet {

class SheetView;

// The built-in application's window: one tab per open workbook, named after
// it, and under the grid of each, one tab per sheet of that workbook. Closing
// the window only hides it, and never ends the program: that is the main
// window's decision.
class SpreadsheetWindow : public QWidget {
    Q_OBJECT

public:
    explicit SpreadsheetWindow(QWidget* parent = nullptr);
    ~SpreadsheetWindow() override;

    // Shows `book` in a new tab, its sheets as tabs of their own, and brings
    // that tab to the front. Sheets added to it later get a tab as they come.
    void addBook(const std::shared_ptr<BuiltinWorkbook>& book);
    void removeBook(const BuiltinWorkbook& book);

    QTabWidget* tabs() const { return m_tabs; }
    // The sheet tabs of `book`, or null when it has no tab.
    QTabWidget* sheetTabsOf(const BuiltinWorkbook& book) const;
    // The grid of the sheet in view in `book`'s tab.
    SheetView* viewOf(const BuiltinWorkbook& book) const;

private:
    struct BookTab {
        std::shared_ptr<BuiltinWorkbook> book;
        QTabWidget* sheets;
    };
    void updateTitle();

    QTabWidget* m_tabs;
    std::vector<BookTab> m_books;
};

} // namespace patchsheet::spreadsheet
