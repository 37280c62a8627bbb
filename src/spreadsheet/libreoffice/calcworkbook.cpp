#include "spreadsheet/libreoffice/calcworkbook.h"

#include "sheetfile/cellcheck.h"
#include "sheetfile/sheetwriter.h"
#include "sheetfile/textcodec.h"
#include "spreadsheet/libreoffice/unoproperties.h"
#include "spreadsheet/libreoffice/unostrings.h"

#include <algorithm>
#include <atomic>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XLayoutManager.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XEventListener.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/task/XStatusIndicator.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <cppuhelper/implbase1.hxx>
#include <osl/file.hxx>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace patchsheet::spreadsheet {

// One bar for a whole save, in percent, that only moves forward: the cells
// read out of Calc fill its first tenth, the write the rest.
class SaveProgress final : public Progress {
public:
    explicit SaveProgress(Progress& shown) : m_shown(shown) {}

    void begin(std::string_view) override {}
    void advance(std::size_t done, std::size_t total, Unit) override
    {
        if (total == 0)
            return;
        const double share =
            static_cast<double>(std::min(done, total)) / static_cast<double>(total);
        show(m_from + (m_to - m_from) * share);
    }
    void end() override {}

    // The write begins; what it tells fills the rest of the bar.
    void writing()
    {
        m_from = std::max(m_shown01, kRead);
        m_to = 1.0;
        show(m_from);
    }
    // A part of the write that counts from 0 again fills what is left.
    void startOver() { m_from = m_shown01; }

private:
    static constexpr double kRead = 0.1;

    void show(double share)
    {
        if (share < m_shown01)
            return;
        m_shown01 = share;
        m_shown.advance(static_cast<std::size_t>(share * 100), 100, Unit::Percent);
    }

    Progress& m_shown;
    double m_from = 0.0;
    double m_to = kRead;
    double m_shown01 = 0.0; // the share shown, 0 to 1
};
namespace {

using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

// What the office tells of a store while it runs, handed to the window's
// Progress as a share of the work: Calc's filter counts no rows, and reports
// only a few steps of its own. Over the bridge the office's calls come back on
// the thread that waits in storeToURL, the window's, as UNO keeps a call's
// thread identity across processes. A call on any other thread must not touch
// the window, and handing its figure over would not help, as the window's
// thread waits in storeToURL until the store is done: such a call is dropped.
// Told by the office when the document goes, as it does when the user closes
// it in Calc; an office that ends or crashes tells nothing.
class ClosedInOffice : public cppu::WeakImplHelper1<css::lang::XEventListener> {
public:
    explicit ClosedInOffice(std::shared_ptr<std::atomic<bool>> closed) : m_closed(std::move(closed))
    {}
    void SAL_CALL disposing(const css::lang::EventObject&) override { m_closed->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> m_closed;
};

class StoreProgress : public cppu::WeakImplHelper1<css::task::XStatusIndicator> {
public:
    explicit StoreProgress(SaveProgress& progress)
        : m_progress(progress), m_thread(std::this_thread::get_id())
    {}

    // Calc's filter starts over several times in one store: each run goes
    // on from where the bar stands.
    void SAL_CALL start(const OUString&, sal_Int32 range) override
    {
        if (std::this_thread::get_id() == m_thread)
            m_progress.startOver();
        m_range = std::max<sal_Int32>(range, 0);
        report(0);
    }
    void SAL_CALL setValue(sal_Int32 value) override { report(value); }
    void SAL_CALL reset() override { report(0); }
    // The office's own words, in its own language: the dialog keeps the step's name.
    void SAL_CALL setText(const OUString&) override {}
    void SAL_CALL end() override {}

private:
    void report(sal_Int32 value)
    {
        if (std::this_thread::get_id() != m_thread || m_range == 0)
            return;
        const sal_Int32 done = std::clamp<sal_Int32>(value, 0, m_range);
        m_progress.advance(static_cast<std::size_t>(static_cast<sal_Int64>(done) * 100 / m_range),
                           100, Progress::Unit::Percent);
    }

    SaveProgress& m_progress;
    const std::thread::id m_thread;
    sal_Int32 m_range = 0;
};

// Calc's own filter for .xlsx; .xml and .csv go through the built-in writer
// (see store()). The office reports its progress to `indicator`.
css::uno::Sequence<css::beans::PropertyValue>
storeArguments(const Reference<css::task::XStatusIndicator>& indicator)
{
    return properties({{"FilterName", css::uno::Any(OUString("Calc MS Excel 2007 XML"))},
                       {"Overwrite", css::uno::Any(true)},
                       {"StatusIndicator", css::uno::Any(indicator)}});
}

const char* const kShownElements[] = {
    "private:resource/menubar/menubar",
    "private:resource/toolbar/standardbar",
    "private:resource/toolbar/formatobjectbar",
    "private:resource/statusbar/statusbar",
};

// A sheet of the document and the last row and column it uses, counted from 0.
struct UsedSheet {
    Reference<css::sheet::XSpreadsheet> sheet;
    std::string name;
    sal_Int32 lastRow = 0;
    sal_Int32 lastColumn = 0;
};

UsedSheet usedSheet(const Reference<css::sheet::XSpreadsheet>& sheet)
{
    const Reference<css::sheet::XSheetCellCursor> cursor = sheet->createCursor();
    const Reference<css::sheet::XUsedAreaCursor> used(cursor, UNO_QUERY_THROW);
    used->gotoEndOfUsedArea(false);
    const Reference<css::sheet::XCellRangeAddressable> end(cursor, UNO_QUERY_THROW);
    const Reference<css::container::XNamed> named(sheet, UNO_QUERY_THROW);
    return {sheet, toUtf8(named->getName()), end->getRangeAddress().EndRow,
            end->getRangeAddress().EndColumn};
}

// Copies the used area of `used` into `cells`, a block of rows per call,
// telling `progress` the rows read so far of all `allRows`, `rowsBefore` of
// them in the sheets before. `escapes` becomes true once a text holds what
// reads as an escaped character: Calc's filter escapes some of these but
// writes "_x005F_x0041_" as it is, which every reader then reads as "_x0041_".
void readCells(const UsedSheet& used, sheetfile::CellStore& cells, Progress& progress,
               std::size_t rowsBefore, std::size_t allRows, bool& escapes)
{
    const Reference<css::sheet::XSpreadsheet>& sheet = used.sheet;
    const sal_Int32 lastRow = used.lastRow;
    const sal_Int32 lastColumn = used.lastColumn;
    constexpr sal_Int32 kRowsAtOnce = 16384;
    for (sal_Int32 first = 0; first <= lastRow; first += kRowsAtOnce) {
        if (first > 0)
            progress.advance(rowsBefore + static_cast<std::size_t>(first), allRows,
                             Progress::Unit::Rows);
        const sal_Int32 last = std::min(lastRow, first + kRowsAtOnce - 1);
        const Reference<css::sheet::XCellRangeData> range(
            sheet->getCellRangeByPosition(0, first, lastColumn, last), UNO_QUERY_THROW);
        const css::uno::Sequence<css::uno::Sequence<css::uno::Any>> data = range->getDataArray();
        for (sal_Int32 r = 0; r < data.getLength(); ++r) {
            for (sal_Int32 c = 0; c < data[r].getLength(); ++c) {
                OUString text;
                double number = 0;
                if (data[r][c] >>= text) {
                    // A cell of several lines hands its tabs over as Calc's
                    // field mark (U+0001); asked for its text, it gives them back.
                    if (text.indexOf(u'\x0001') >= 0)
                        text = Reference<css::text::XTextRange>(
                                   sheet->getCellByPosition(c, first + r), UNO_QUERY_THROW)
                                   ->getString();
                    if (!text.isEmpty()) {
                        const std::string utf8 = toUtf8(text);
                        escapes = escapes || sheetfile::holdsOfficeEscape(utf8);
                        cells.set(first + r + 1, c + 1, utf8);
                    }
                } else if (data[r][c] >>= number) {
                    cells.set(first + r + 1, c + 1, toUtf8(OUString::number(number)));
                }
            }
        }
    }
}

} // namespace

CalcWorkbook::CalcWorkbook(Prompts& prompts, Progress& progress,
                           std::shared_ptr<OfficeSession> session,
                           const Reference<css::sheet::XSpreadsheetDocument>& document,
                           std::string name)
    : m_prompts(prompts), m_progress(progress), m_session(std::move(session)), m_document(document),
      m_name(std::move(name)), m_sheets(document)
{
    try {
        const Reference<css::lang::XComponent> component(m_document, UNO_QUERY_THROW);
        component->addEventListener(new ClosedInOffice(m_closedInOffice));
    } catch (const css::uno::Exception&) {
        // Gone already: the next look finds it closed.
    }
}

CalcWorkbook::~CalcWorkbook()
{
    flush();
}

bool CalcWorkbook::isOpen() const
{
    if (m_closed || !m_session->alive())
        return false;
    try {
        // A document the user closed is disposed: asking it anything throws.
        const Reference<css::frame::XModel> model(m_document, UNO_QUERY_THROW);
        return model->getCurrentController().is();
    } catch (const css::uno::RuntimeException&) {
        return false;
    }
}

bool CalcWorkbook::modified()
{
    flush();
    try {
        const Reference<css::util::XModifiable> modifiable(m_document, UNO_QUERY_THROW);
        return modifiable->isModified();
    } catch (const css::uno::RuntimeException&) {
        return false;
    }
}

void CalcWorkbook::show(bool visible)
{
    flush();
    try {
        const Reference<css::frame::XModel> model(m_document, UNO_QUERY_THROW);
        const Reference<css::frame::XFrame> frame = model->getCurrentController()->getFrame();
        if (visible) {
            // A document loaded hidden and then shown draws only its grid.
            const Reference<css::beans::XPropertySet> frameProperties(frame, UNO_QUERY_THROW);
            Reference<css::frame::XLayoutManager> layout;
            frameProperties->getPropertyValue("LayoutManager") >>= layout;
            if (layout.is()) {
                for (const char* element : kShownElements) {
                    const OUString name = OUString::createFromAscii(element);
                    layout->createElement(name);
                    layout->showElement(name);
                }
                layout->setVisible(true);
            }
        }
        frame->getContainerWindow()->setVisible(visible);
        if (visible)
            frame->activate();
    } catch (const css::uno::Exception&) {
        // Gone meanwhile: nothing to show.
    }
}

bool CalcWorkbook::isLost() const
{
    // Ended (killed, crashed) with the workbook in it: its cells went with it.
    // One the user closed in Calc while it answered ("Don't Save") is not
    // lost, even when Calc ended after its last window closed.
    return !m_closed && !m_closedInOffice->load() && !m_session->alive();
}

void CalcWorkbook::dropCells()
{
    m_taken.clear();
    m_cells.clear();
}

bool CalcWorkbook::takeCells()
{
    dropCells();
    m_cellsHoldEscapes = false;
    try {
        const Reference<css::container::XIndexAccess> sheets(m_document->getSheets(),
                                                             UNO_QUERY_THROW);
        std::vector<UsedSheet> used;
        std::size_t allRows = 0;
        for (sal_Int32 index = 0; index < sheets->getCount(); ++index) {
            used.push_back(usedSheet(
                Reference<css::sheet::XSpreadsheet>(sheets->getByIndex(index), UNO_QUERY_THROW)));
            allRows += static_cast<std::size_t>(used.back().lastRow) + 1;
        }
        // Reading a million rows out of Calc takes about a second: counted too.
        std::size_t rowsBefore = 0;
        for (const UsedSheet& sheet : used) {
            SheetCells& taken = m_cells.emplace_back();
            taken.name = sheet.name;
            readCells(sheet, taken.cells, m_save != nullptr ? *m_save : m_progress, rowsBefore,
                      allRows, m_cellsHoldEscapes);
            rowsBefore += static_cast<std::size_t>(sheet.lastRow) + 1;
        }
    } catch (const css::uno::Exception&) {
        dropCells();
        return false;
    }
    m_taken.reserve(m_cells.size());
    for (const SheetCells& sheet : m_cells)
        m_taken.push_back({sheet.name, sheet.cells});
    return true;
}

bool CalcWorkbook::writeThroughBuiltinWriter(const std::string& path, FileFormat format, bool mend,
                                             std::string& error)
{
    // Calc's own XML 2003 filter drops tabs and miscounts runs of blanks, and its
    // CSV filter neither marks UTF-8 nor keeps formula-like text from being run
    // as a formula, so the cells Calc holds are written by the writer the
    // built-in application uses: the same name gives the same file. So are
    // cells to mend, which Calc's .xlsx filter would cut its own way, unasked,
    // and texts that read as escaped characters, which it does not always escape.
    if (m_cells.empty()) {
        error = "LibreOffice Calc stopped while it was handing over the cells";
        return false;
    }
    sheetfile::WriteOptions options;
    options.cutLongCells = mend;
    options.progress = m_save != nullptr ? static_cast<Progress*>(m_save) : &m_progress;
    return sheetfile::writeWorkbookFile(m_taken, path, format, error, options);
}

namespace {

// Calc writes the file itself (so it needs a named one); else patchsheet's writer does.
bool calcStoresItself(FileFormat format, bool mend, bool cellsHoldEscapes)
{
    return format == FileFormat::Xlsx && !mend && !cellsHoldEscapes;
}

} // namespace

bool CalcWorkbook::store(const std::string& path, FileFormat format, bool mend, std::string& error)
{
    if (!isOpen()) {
        error = "LibreOffice Calc has closed the workbook";
        return false;
    }
    SaveProgress whole(m_progress);
    SaveProgress& progress = m_save != nullptr ? *m_save : whole;
    progress.writing();
    // Cells to mend are written as checked, not as Calc's filter would cut them;
    // texts like "_x0041_" are escaped so that they read back as they are.
    if (!calcStoresItself(format, mend, m_cellsHoldEscapes))
        return writeThroughBuiltinWriter(path, format, mend, error);
    OUString url;
    if (osl::FileBase::getFileURLFromSystemPath(fromUtf8(path), url) != osl::FileBase::E_None) {
        error = "the name cannot be handed to LibreOffice Calc";
        return false;
    }
    try {
        const Reference<css::frame::XStorable> storable(m_document, UNO_QUERY_THROW);
        storable->storeToURL(url, storeArguments(new StoreProgress(progress)));
        return true;
    } catch (const css::io::IOException& e) {
        error = "LibreOffice Calc could not write it" +
                (e.Message.isEmpty() ? std::string() : " (" + toUtf8(e.Message) + ")");
    } catch (const css::uno::Exception&) {
        error = "LibreOffice Calc stopped while writing it";
    }
    return false;
}

CloseResult CalcWorkbook::close(bool saveChanges, const std::string& filename, Replacing replacing)
{
    CloseResult result;
    if (!isOpen()) {
        result.lost = isLost();
        m_closed = true;
        return result;
    }
    flush();
    if (saveChanges) {
        SaveProgress whole(m_progress);
        m_save = &whole;
        WorkbookSaver saver;
        // The same check as the built-in application's, on Calc's cells as they are now.
        saver.check = [this](FileFormat format) {
            takeCells();
            return sheetfile::checkCells(m_taken, format);
        };
        saver.write = [this](const std::string& path, FileFormat format, bool mend,
                             std::string& error) { return store(path, format, mend, error); };
        saver.gone = [this] { return !m_session->alive(); };
        // Asked after the check, which tells whether the cells hold escapes.
        saver.needsName = [this](FileFormat format, bool mend) {
            return calcStoresItself(format, mend, m_cellsHoldEscapes);
        };
        result = closeResultOf(saveWorkbook(m_prompts, m_name, filename, saver, replacing));
        m_save = nullptr;
        dropCells();
        if (result.cancelled)
            return result;
    }
    discard();
    return result;
}

void CalcWorkbook::discard()
{
    if (m_closed)
        return;
    m_closed = true;
    m_sheets.forget();
    try {
        const Reference<css::util::XCloseable> closeable(m_document, UNO_QUERY_THROW);
        closeable->close(true);
    } catch (const css::uno::Exception&) {
        // Already closed, or vetoed by the office: either way it is no longer ours.
    }
}

} // namespace patchsheet::spreadsheet
