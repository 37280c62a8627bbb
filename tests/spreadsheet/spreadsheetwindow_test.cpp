// The built-in application's window, on Qt's offscreen platform.

#include "recordedprompts.h"
#include "spreadsheet/builtin/builtinapplication.h"
#include "spreadsheet/builtin/sheetmodel.h"
#include "spreadsheet/builtin/sheetview.h"
#include "spreadsheet/builtin/spreadsheetwindow.h"
#include "spreadsheet/export.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace patchsheet::spreadsheet {
namespace {

using testing::RecordedPrompts;

// Each test gets its own application, with its prompts recorded in m_prompts. A workbook can be
// added and filled while the application is hidden, but window() is null until setVisible(true),
// so view() may be called only after that. Cell writes reach the grid in batches, so tests run
// processEvents() before they check sizes or contents that changed after the window was shown.
class SpreadsheetWindowTest : public ::testing::Test {
protected:
    SpreadsheetWindowTest() : m_app(m_prompts) {}

    std::shared_ptr<BuiltinWorkbook> add()
    {
        // The cast is unchecked: it relies on the built-in application's Add() returning a
        // BuiltinWorkbook behind the general interface.
        return std::static_pointer_cast<BuiltinWorkbook>(m_app.Workbooks().Add());
    }
    SheetView* view(const std::shared_ptr<BuiltinWorkbook>& book)
    {
        return m_app.window()->viewOf(*book);
    }
    static void set(const std::shared_ptr<BuiltinWorkbook>& book, int row, int column,
                    const std::string& text)
    {
        // Rows and columns count from 1 here but from 0 in the grid's model: set(book, 3, 28,
        // "far") is read back at index(2, 27).
        book->Sheets().Item("Sheet1")->Cells(row, column).setValue(text);
    }

    // Declared before m_app, so that it exists when m_app's constructor takes it and is destroyed
    // only after m_app.
    RecordedPrompts m_prompts;
    BuiltinApplication m_app;
};

TEST_F(SpreadsheetWindowTest, nominalOneTabPerWorkbookNamedAfterIt)
{
    const auto first = add();
    EXPECT_EQ(m_app.window(), nullptr); // a hidden application needs no window
    m_app.setVisible(true);
    ASSERT_NE(m_app.window(), nullptr);
    EXPECT_TRUE(m_app.Visible());
    // Without this attribute, closing the window does not count as closing the last window, which
    // would end the QApplication's event loop.
    EXPECT_FALSE(m_app.window()->testAttribute(Qt::WA_QuitOnClose));
    const auto second = add();
    QTabWidget* tabs = m_app.window()->tabs();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Book1");
    EXPECT_EQ(tabs->tabText(1), "Book2");
    // A new workbook's tab comes to the front, and the window title follows the current tab.
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(m_app.window()->windowTitle(),
              QString::fromUtf8("patchsheet spreadsheet \u2013 Book2"));

    // Removing the tab at index 0 moves Book2 from index 1 to 0. The title must still name Book2.
    first->Close(false, std::string());
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "Book2");
    EXPECT_EQ(m_app.window()->windowTitle(),
              QString::fromUtf8("patchsheet spreadsheet \u2013 Book2"));
}

TEST_F(SpreadsheetWindowTest, nominalTheSheetsOfEachWorkbookAreTabsUnderItsGrid)
{
    // Sheets made before the window and after it, and by an export that spills.
    const auto early = add();
    early->Sheets().Add("Sheet2");
    m_app.setVisible(true);
    EntryList entries;
    // Five entries at two rows a sheet spill over three sheets, as 2 + 2 + 1, so P5 stands alone
    // in the first row of Sheet3.
    for (int i = 1; i <= 5; ++i)
        entries.append("P" + std::to_string(i), "B" + std::to_string(i));
    // Starts out null, so the export has to make its own workbook, which becomes Book2.
    std::shared_ptr<Workbook> held;
    ASSERT_FALSE(exportEntries(m_app, held, entries, {.rowsPerSheet = 2}).noSheet);
    const auto exported = std::static_pointer_cast<BuiltinWorkbook>(held);
    // Lets pending refreshes run, so that the tabs and grids below show what the export wrote.
    QCoreApplication::processEvents();

    QTabWidget* books = m_app.window()->tabs();
    ASSERT_EQ(books->count(), 2) << "one workbook tab each, as before";
    EXPECT_EQ(books->tabText(1), "Book2");
    EXPECT_EQ(books->currentIndex(), 1);
    const auto tabNames = [](const QTabWidget* tabs) {
        QStringList names;
        for (int i = 0; i < tabs->count(); ++i)
            names << tabs->tabText(i);
        return names;
    };
    QTabWidget* earlySheets = m_app.window()->sheetTabsOf(*early);
    QTabWidget* sheets = m_app.window()->sheetTabsOf(*exported);
    // Both pointers are used without a check further down, so a null one has to stop the test
    // here.
    ASSERT_TRUE(earlySheets && sheets);
    EXPECT_EQ(tabNames(earlySheets), (QStringList{"Sheet1", "Sheet2"}));
    EXPECT_EQ(tabNames(sheets), (QStringList{"Sheet1", "Sheet2", "Sheet3"}));
    EXPECT_EQ(sheets->tabPosition(), QTabWidget::South);
    // The page of a workbook's tab is itself a tab widget holding that workbook's sheets: the two
    // levels are nested.
    EXPECT_EQ(books->widget(1), sheets);

    // Sheet1 stays in view; each tab shows its own sheet's rows.
    EXPECT_EQ(sheets->currentIndex(), 0);
    EXPECT_EQ(view(exported)->model()->index(1, 0).data().toString(), "P2");
    // viewOf() gives the grid of the sheet in view, so it is asked again after the switch instead
    // of keeping an earlier pointer. Row 0 now holds P5, and row 1 is empty.
    sheets->setCurrentIndex(2);
    EXPECT_EQ(view(exported)->model()->index(0, 0).data().toString(), "P5");
    EXPECT_EQ(view(exported)->model()->index(0, 1).data().toString(), "B5");
    EXPECT_FALSE(view(exported)->model()->index(1, 0).data().isValid());

    exported->Close(false, std::string());
    EXPECT_EQ(books->count(), 1);
    // `exported` still owns the closed workbook, so it can be passed here even though its tabs are
    // gone.
    EXPECT_EQ(m_app.window()->sheetTabsOf(*exported), nullptr);
}

TEST_F(SpreadsheetWindowTest, nominalGridShowsCellsWithLettersAndNumbers)
{
    const auto book = add();
    m_app.setVisible(true);
    set(book, 1, 1, "P1 ");
    set(book, 3, 28, "far");
    QCoreApplication::processEvents(); // the refresh after a batch of changes
    QAbstractItemModel* model = view(book)->model();
    // The columns reach out to the farthest cell in use, column 28, while the rows stay at the
    // minimum because row 3 lies within it.
    EXPECT_EQ(model->columnCount(), 28);
    EXPECT_EQ(model->rowCount(), SheetModel::kMinRows);
    EXPECT_EQ(model->index(0, 0).data().toString(), "P1 ");
    EXPECT_EQ(model->index(2, 27).data().toString(), "far");
    // An unused cell gives an invalid QVariant, not an empty string.
    EXPECT_FALSE(model->index(1, 1).data().isValid());
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "A");
    // Sections count from 0: 0 to 25 are A to Z, 26 is AA and 27 is AB.
    EXPECT_EQ(model->headerData(27, Qt::Horizontal).toString(), "AB");
    EXPECT_EQ(model->headerData(2, Qt::Vertical).toString(), "3");
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
}

TEST_F(SpreadsheetWindowTest, nominalCtrlCCopiesTheSelectionAsTabSeparatedText)
{
    const auto book = add();
    m_app.setVisible(true);
    set(book, 1, 1, "a");
    set(book, 1, 2, "b");
    set(book, 2, 1, "say \"hi\"");
    set(book, 2, 2, "two\nlines");
    set(book, 3, 2, "outside");
    QCoreApplication::processEvents();
    SheetView* grid = view(book);
    grid->setFocus();
    // Selects rows 1 and 2 of columns A and B, so "outside" in row 3 must stay out of the copied
    // text.
    grid->selectionModel()->select(
        QItemSelection(grid->model()->index(0, 0), grid->model()->index(1, 1)),
        QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    // Tabs part the cells, and a newline ends every row, the last one too. A cell holding quotes
    // or a newline is put in quotes with its inner quotes doubled, so that the newline in
    // "two\nlines" does not read as a new row; plain cells stay bare.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "a\tb\n\"say \"\"hi\"\"\"\t\"two\nlines\"\n");

    // A whole column copies only the rows in use.
    grid->selectionModel()->select(grid->model()->index(0, 1), QItemSelectionModel::ClearAndSelect |
                                                                   QItemSelectionModel::Columns);
    // Row 3 is the last in use, so the copy ends there and not at the bottom of the grid.
    grid->copySelection();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "b\n\"two\nlines\"\noutside\n");
}

TEST_F(SpreadsheetWindowTest, boundaryALongCellShowsItsFirst32767UnitsAndCopiesWhole)
{
    const auto book = add();
    m_app.setVisible(true);
    const std::string emoji = "\xF0\x9F\x98\x80"; // two UTF-16 units
    const std::string exact = std::string(32766, 'a') + "\xC3\xA9";
    const std::string split = std::string(32766, 'b') + emoji + "c";
    const std::string huge = std::string(100000, 'd') + "\xC3\xA9nd";
    for (const auto& [column, text] :
         std::vector<std::pair<int, std::string>>{{1, exact}, {2, split}, {3, huge}})
        set(book, 1, column, text);
    QCoreApplication::processEvents();
    SheetView* grid = view(book);
    const auto shown = [&](int column) {
        return grid->model()->index(0, column).data().toString();
    };
    EXPECT_EQ(shown(0).toStdString(), exact) << "a cell of 32,767 units is shown whole";
    EXPECT_EQ(shown(1).toStdString(), std::string(32766, 'b')) << "a pair is never split";
    EXPECT_EQ(shown(2).size(), 32767);
    EXPECT_EQ(grid->model()->index(0, 2).data(Qt::ToolTipRole).toString().size(), 32767);

    grid->setFocus();
    grid->selectionModel()->select(grid->model()->index(0, 2), QItemSelectionModel::ClearAndSelect);
    grid->copySelection();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), huge + "\n");
    EXPECT_EQ(book->Sheets().Item("Sheet1")->Cells(1, 3).Value(), huge);
}

TEST_F(SpreadsheetWindowTest, nominalClosingTheWindowOnlyHidesIt)
{
    const auto book = add();
    set(book, 1, 1, "kept");
    m_app.setVisible(true);
    m_app.window()->close();
    EXPECT_FALSE(m_app.Visible());
    EXPECT_TRUE(book->isOpen());
    EXPECT_EQ(m_app.Workbooks().Count(), 1u);
    // Added while the window is hidden, this workbook must still have its tab when the window
    // comes back, which makes two.
    add();
    m_app.setVisible(true);
    EXPECT_TRUE(m_app.Visible());
    EXPECT_EQ(m_app.window()->tabs()->count(), 2);
    EXPECT_EQ(view(book)->model()->index(0, 0).data().toString(), "kept");
}

TEST_F(SpreadsheetWindowTest, nominalQuitTakesTheWindowAway)
{
    add();
    m_app.setVisible(true);
    m_app.Quit();
    EXPECT_EQ(m_app.window(), nullptr);
    EXPECT_FALSE(m_app.Visible());
    // Quit is final for the window: showing the application again does not make a new one.
    m_app.setVisible(true);
    EXPECT_EQ(m_app.window(), nullptr);
}

// Only a grid filled from empty is laid out afresh: one that already shows
// cells keeps what the user did with it (a selection, a column's width)
// when more rows come.
TEST_F(SpreadsheetWindowTest, edgeMoreRowsKeepTheSelectionAndWidthsOfAGridInUse)
{
    const auto book = add();
    m_app.setVisible(true);
    set(book, 1, 1, "a");
    // The first cell has to reach the grid before the others are written. Otherwise all the rows
    // would arrive as one batch in an empty grid, which is the case that is laid out afresh.
    QCoreApplication::processEvents();
    SheetView* grid = view(book);
    // Set by hand on a column without cells, so the width can survive only if the layout is left
    // alone.
    grid->setColumnWidth(2, 333);
    grid->selectionModel()->select(grid->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    for (int row = 2; row <= 500; ++row)
        set(book, row, 1, "x");
    QCoreApplication::processEvents();
    ASSERT_EQ(grid->model()->rowCount(), 500);
    EXPECT_EQ(grid->columnWidth(2), 333);
    EXPECT_TRUE(grid->selectionModel()->isSelected(grid->model()->index(0, 0)));
}

TEST_F(SpreadsheetWindowTest, edgeAMillionRowsKeepUniformHeightsAndScrollToTheEnd)
{
    const auto book = add();
    m_app.setVisible(true);
    // The model counts rows as int, so the limit is converted once for the loop and the
    // comparisons.
    const int rows = static_cast<int>(Worksheet::kMaxRows);
    for (int row = 1; row <= rows; ++row)
        set(book, row, 1, "r");
    set(book, rows, 2, "last");
    // One pass after all the writes: the grid takes them as a batch, not row by row.
    QCoreApplication::processEvents();
    SheetView* grid = view(book);
    ASSERT_EQ(grid->model()->rowCount(), rows);
    QHeaderView* header = grid->verticalHeader();
    // In Fixed mode the header does not measure the contents of rows to size them, which matters
    // at this row count.
    EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(header->length(), rows * header->defaultSectionSize()); // every row the same height
    grid->scrollToBottom();
    QCoreApplication::processEvents();
    // Asks which row lies at the lowest visible pixel. It may be up to 40 rows short of the count:
    // with 1,000,000 rows, index 999,960 or more passes. rowAt() gives -1 where there is no row,
    // which fails too.
    EXPECT_EQ(grid->rowAt(grid->viewport()->height() - 1) >= rows - 40, true);
    EXPECT_EQ(grid->model()->index(rows - 1, 1).data().toString(), "last");
}

} // namespace
} // namespace patchsheet::spreadsheet
