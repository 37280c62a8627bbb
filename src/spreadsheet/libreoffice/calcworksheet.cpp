/*
 * Moves texts between the program and one Calc sheet with few calls across the bridge. Single
 * cells gather in m_pending until the batch is full, the event loop is idle, or a read, a row
 * export or the destructor calls flush, which sorts them into rectangles; whole rows skip that
 * queue. Both paths end in writeBlock, which adds to m_cellsSent, the count shown in the status
 * bar. UNO exceptions from the sheet are caught here and become false, an empty string or the
 * stored name.
 */
#include "spreadsheet/libreoffice/calcworksheet.h"

#include "spreadsheet/libreoffice/unostrings.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/task/XStatusIndicatorFactory.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <com/sun/star/uno/Sequence.hxx>

namespace patchsheet::spreadsheet {
namespace {

using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;

// Enough cells per block to keep the calls few, few enough to keep each message small.
constexpr std::size_t kBlockCells = 32768;
// An export larger than this goes over while it runs, not all at the end.
constexpr std::size_t kMaxPending = 65536;

// Rows and columns count from 1 and both limits are inclusive; the UNO positions below count from
// 0, hence the - 1 in each of them.
bool inSheet(std::int64_t row, std::int64_t column)
{
    return row >= 1 && row <= Worksheet::kMaxRows && column >= 1 &&
           column <= Worksheet::kMaxColumns;
}

} // namespace

CalcWorksheet::CalcWorksheet(const Reference<css::frame::XModel>& document,
                             const Reference<css::sheet::XSpreadsheet>& sheet, std::string name)
    : m_document(document), m_sheet(sheet), m_name(std::move(name))
{}

CalcWorksheet::~CalcWorksheet()
{
    // Waiting values go over before the indicator ends. Both calls catch UNO exceptions, so a Calc
    // that is gone does not throw out of the destructor. A flush still posted later finds
    // m_lifetime expired and does nothing.
    flush();
    showProgress(false);
}

std::string CalcWorksheet::Name() const
{
    try {
        // Asking the sheet picks up a rename made in Calc; the name given at construction serves
        // once the sheet no longer answers.
        const Reference<css::container::XNamed> named(m_sheet, css::uno::UNO_QUERY_THROW);
        return toUtf8(named->getName());
    } catch (const css::uno::RuntimeException&) {
        return m_name;
    }
}

void CalcWorksheet::setCellText(std::int64_t row, std::int64_t column, std::string_view text)
{
    if (!inSheet(row, column))
        return;
    m_pending.push_back({row, column, std::string(text)});
    // This path posts no flush: under a QCoreApplication the first cell of the batch already
    // posted one, which also ends the progress shown here.
    if (m_pending.size() >= kMaxPending) {
        flush();
        showProgress(true);
        return;
    }
    flushWhenIdle();
}

bool CalcWorksheet::setRows(std::int64_t firstRow, std::int64_t columns,
                            std::span<const std::string_view> texts,
                            const std::shared_ptr<const void>& keeper)
{
    (void)keeper; // Calc copies what it is handed
    if (columns < 1 || texts.empty())
        return true;
    // Cells set before go over first, so the last value written to a cell wins.
    if (!flush())
        return false;
    // The division drops a trailing partial row, and rows past the sheet's end are cut: with
    // firstRow at kMaxRows, at most one row is left.
    const std::int64_t allRows = std::min<std::int64_t>(
        static_cast<std::int64_t>(texts.size()) / columns, kMaxRows - firstRow + 1);
    const std::int64_t width = std::min(columns, kMaxColumns);
    if (firstRow < 1 || allRows < 1)
        return true;
    // At 100 columns a step is 327 rows (32768 / 100), so 1000 rows go over as 327, 327, 327 and
    // 19. The floor of 1 keeps the loop advancing if a row is wider than a block.
    const std::int64_t step =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(kBlockCells) / width);
    try {
        for (std::int64_t done = 0; done < allRows; done += step) {
            const std::int64_t height = std::min(step, allRows - done);
            writeBlock(firstRow + done, 1, width, height, [&](std::int64_t r, std::int64_t c) {
                // The index strides by columns, not width, so cells cut off at the right edge are
                // skipped and each row still begins at its own first text.
                return texts[static_cast<std::size_t>((done + r) * columns + c)];
            });
        }
    } catch (const css::uno::Exception&) {
        // Blocks written before the failure stay in the sheet.
        return false;
    }
    // A long export shows the cells sent so far.
    if (m_cellsSent >= kMaxPending) {
        showProgress(true);
        flushWhenIdle();
    }
    return true;
}

void CalcWorksheet::flushWhenIdle()
{
    // The last values of an export go over as soon as the program is idle
    // again, so the rows appear in Calc without waiting for the next call.
    if (!m_flushPosted && QCoreApplication::instance() != nullptr) {
        // However many cells arrive, one flush at most is queued. The flag drops again before that
        // flush runs, so later cells can post the next.
        m_flushPosted = true;
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [this, alive = std::weak_ptr<int>(m_lifetime)] {
                               if (!alive.expired()) {
                                   m_flushPosted = false;
                                   flush();
                                   showProgress(false);
                               }
                           });
    }
}

std::string CalcWorksheet::cellText(std::int64_t row, std::int64_t column) const
{
    if (!inSheet(row, column))
        return {};
    // Without this a read would miss a cell just set. The result can be ignored, since a sheet
    // that is gone makes the read below throw too.
    flush();
    try {
        const Reference<css::table::XCell> cell = m_sheet->getCellByPosition(
            static_cast<sal_Int32>(column - 1), static_cast<sal_Int32>(row - 1));
        const Reference<css::text::XTextRange> text(cell, css::uno::UNO_QUERY_THROW);
        return toUtf8(text->getString());
    } catch (const css::uno::Exception&) {
        return {};
    }
}

bool CalcWorksheet::flush() const
{
    if (m_pending.empty())
        return true;
    std::vector<PendingCell> cells;
    // The queue is emptied before anything is sent, so a failed flush does not keep its values for
    // another try.
    cells.swap(m_pending);
    // The last value written to a cell wins, as it would have cell by cell.
    std::stable_sort(cells.begin(), cells.end(), [](const PendingCell& a, const PendingCell& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    // These point into cells, which must not change from here on. Duplicates stand in the order
    // they were set, so replacing back() keeps the latest.
    std::vector<const PendingCell*> unique;
    unique.reserve(cells.size());
    for (const PendingCell& cell : cells) {
        if (!unique.empty() && unique.back()->row == cell.row &&
            unique.back()->column == cell.column)
            unique.back() = &cell;
        else
            unique.push_back(&cell);
    }

    // Rows that fill the same run of columns one after the other make one block.
    try {
        std::vector<std::vector<const std::string*>> block;
        std::int64_t blockRow = 0, blockColumn = 0, blockWidth = 0;
        auto writeRun = [&] {
            if (!block.empty())
                writeBlock(
                    blockRow, blockColumn, blockWidth, static_cast<std::int64_t>(block.size()),
                    [&](std::int64_t r, std::int64_t c) -> std::string_view {
                        return *block[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
                    });
            block.clear();
        };
        // Each pass takes one run of adjoining columns, then stacks it on the block or starts a
        // new one. Cells (1,1), (1,2), (2,1), (2,2) and (3,1) give a block of two rows by two
        // columns, then a single cell in row 3, because its width differs.
        std::size_t i = 0;
        while (i < unique.size()) {
            const std::int64_t row = unique[i]->row;
            const std::int64_t column = unique[i]->column;
            std::vector<const std::string*> run{&unique[i]->text};
            std::size_t j = i + 1;
            while (j < unique.size() && unique[j]->row == row &&
                   unique[j]->column == column + static_cast<std::int64_t>(run.size())) {
                run.push_back(&unique[j]->text);
                ++j;
            }
            const auto width = static_cast<std::int64_t>(run.size());
            const bool continues = !block.empty() && column == blockColumn && width == blockWidth &&
                                   row == blockRow + static_cast<std::int64_t>(block.size()) &&
                                   (block.size() + 1) * run.size() <= kBlockCells;
            if (!continues) {
                // The old block must go out before its position and width are overwritten, since
                // writeRun reads them by reference. On the first pass it is empty and nothing is
                // sent.
                writeRun();
                blockRow = row;
                blockColumn = column;
                blockWidth = width;
            }
            block.push_back(std::move(run));
            i = j;
        }
        // No further run follows to push the last block out.
        writeRun();
    } catch (const css::uno::Exception&) {
        return false;
    }
    return true;
}

void CalcWorksheet::showProgress(bool more) const
{
    try {
        if (!more) {
            if (m_progress.is())
                m_progress->end();
            // Once cleared, a later long export creates a fresh indicator.
            m_progress.clear();
            return;
        }
        if (!m_progress.is()) {
            const Reference<css::task::XStatusIndicatorFactory> factory(
                m_document->getCurrentController()->getFrame(), css::uno::UNO_QUERY_THROW);
            m_progress = factory->createStatusIndicator();
            m_progress->start("patchsheet is writing the rows", 0);
        }
        m_progress->setText("patchsheet is writing the rows: " +
                            OUString::number(static_cast<sal_Int64>(m_cellsSent)) +
                            " cells so far");
    } catch (const css::uno::Exception&) {
        m_progress.clear(); // no window to show it in
    }
}

// Here text(r, c) takes a row and column counted from 0 within the block. Exceptions pass through
// to flush and setRows, which turn them into false.
template <class Text>
void CalcWorksheet::writeBlock(std::int64_t firstRow, std::int64_t firstColumn,
                               std::int64_t blockWidth, std::int64_t blockHeight, Text text) const
{
    const auto width = static_cast<sal_Int32>(blockWidth);
    const auto height = static_cast<sal_Int32>(blockHeight);
    Sequence<Sequence<Any>> data(height);
    Sequence<Any>* out = data.getArray();
    for (sal_Int32 r = 0; r < height; ++r) {
        out[r].realloc(width);
        Any* cells = out[r].getArray();
        // A string value stays text, where a formula would turn "00123" into 123.
        for (sal_Int32 c = 0; c < width; ++c)
            cells[c] <<= fromUtf8(text(r, c));
    }
    // Both corners are inclusive, and setDataArray needs a range of exactly the array's size:
    // firstRow 5 with height 3 covers positions 4 to 6.
    const Reference<css::table::XCellRange> range = m_sheet->getCellRangeByPosition(
        static_cast<sal_Int32>(firstColumn - 1), static_cast<sal_Int32>(firstRow - 1),
        static_cast<sal_Int32>(firstColumn - 1) + width - 1,
        static_cast<sal_Int32>(firstRow - 1) + height - 1);
    const Reference<css::sheet::XCellRangeData> target(range, css::uno::UNO_QUERY_THROW);
    target->setDataArray(data);
    // Counted only once Calc has accepted the block. The sum is never reset, so after a long
    // export even a short setRows shows progress.
    m_cellsSent += static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

} // namespace patchsheet::spreadsheet
