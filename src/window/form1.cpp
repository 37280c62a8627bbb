#include "window/form1.h"

#include "common/wording.h"
#include "loader/module1.h"
#include "reduce/parsereport.h"
#include "reduce/reducer.h"
#include "spreadsheet/export.h"
#include "spreadsheet/lostworkbook.h"
#include "window/buttoncolumn.h"
#include "window/enteraspace.h"
#include "window/qtprogress.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <array>
#include <filesystem>
#include <new>
#include <utility>
#include <vector>

namespace patchsheet {
namespace {

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// The local files a drag carries; anything else (a web link, text) is not a listing.
std::vector<std::string> localFiles(const QMimeData* data)
{
    std::vector<std::string> files;
    if (data == nullptr || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        files.push_back(url.toLocalFile().toStdString());
    }
    return files;
}

} // namespace

// The window is busy from a command's start until its step, and the message
// that follows it, have ended: clicks and drops do nothing meanwhile, and a
// close is put off until then.
class Form1::Busy {
public:
    explicit Busy(Form1& form) : m_form(form), m_outer(!form.m_busy) { m_form.m_busy = true; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    ~Busy()
    {
        if (!m_outer)
            return;
        // Input that waited reaches the window now, still busy, so a click
        // made meanwhile does nothing afterwards either and a close is put
        // off. The dispatcher is woken first: input that the progress
        // dialog's repaints set aside is looked at again only once something
        // wakes it, which may be long after.
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->wakeUp();
        QCoreApplication::processEvents();
        m_form.m_busy = false;
        if (std::exchange(m_form.m_closePending, false))
            QMetaObject::invokeMethod(&m_form, &QWidget::close, Qt::QueuedConnection);
    }

private:
    Form1& m_form;
    bool m_outer; // the one the others run within
};

Form1::Form1(std::unique_ptr<FileDialog> dialog, Prompts& prompts,
             spreadsheet::ApplicationFactory createApplication, QWidget* parent)
    : QWidget(parent), cdlg(std::move(dialog)), m_prompts(prompts),
      m_createApplication(std::move(createApplication)),
      m_ownProgress(std::make_unique<QtProgress>(this)), m_progress(m_ownProgress.get())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Parse XML File"));

    Command2 = makeButton(this, "Command2", "LoadText");
    Command4 = makeButton(this, "Command4", "Parse");
    Command1 = makeButton(this, "Command1", "Export to Excel");
    placeButtons();
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Command4);
    Command1->setFocus();
    setAcceptDrops(true);

    auto* enterAsSpace = new EnterAsSpace(this);
    for (QPushButton* button : {Command1, Command2, Command4})
        button->installEventFilter(enterAsSpace);
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this), &QShortcut::activated, this,
            &Form1::Command2_Click);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated, this,
            &QWidget::close);

    Form1_Load();
}

Form1::~Form1()
{
    // A window destroyed without being closed still lets the application go,
    // with nothing to put that off.
    Form1_QueryUnload(true);
}

// The buttons and the window keep their designed sizes and places unless a
// caption needs more at the font in use.
void Form1::placeButtons()
{
    if (Command1 == nullptr)
        return; // a change before the buttons are made
    const std::array column = {Command2, Command4, Command1};
    resize(placeButtonColumn(column));
}

void Form1::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        placeButtons();
    QWidget::changeEvent(event);
}

void Form1::Form1_Load()
{
    xlApp = spreadsheet::startLink(m_createApplication);
}

bool Form1::Form1_QueryUnload(bool force)
{
    const spreadsheet::EndResult ended = spreadsheet::endLink(
        xlApp, xlBook, cdlg->FileName(),
        [this](const std::string& bookName, const std::string& filename, bool forced) {
            return spreadsheet::offerToSaveLostWorkbook(m_prompts, bookName, filename, List1,
                                                        m_exportOptions.rowsPerSheet, *m_progress,
                                                        forced);
        },
        force);
    if (ended == spreadsheet::EndResult::PutOff)
        return false;
    m_everythingSaved = m_everythingSaved && ended == spreadsheet::EndResult::Ended;
    return true;
}

void Form1::closeEvent(QCloseEvent* event)
{
    if (m_busy) {
        // Not cancelled: put off until the step that runs has ended.
        m_closePending = true;
        event->ignore();
        return;
    }
    // A close asked for during this one's save is absorbed by it: Qt would
    // count it as done at once and take the window away while the save runs.
    QWindow* const window = windowHandle();
    if (window != nullptr)
        window->installEventFilter(this);
    bool ended = false;
    {
        const Busy busy(*this);
        const ProgressStep step(*m_progress, "Saving");
        // The end of the desktop session waits for no one: what is unsaved then is lost.
        ended = Form1_QueryUnload(qApp != nullptr && qApp->isSavingSession());
    }
    if (window != nullptr)
        window->removeEventFilter(this);
    // A Save As the user cancelled puts the close off: the workbooks and the
    // entries stay as they were, and the next close asks again.
    event->setAccepted(ended);
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched == windowHandle()) {
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::Command2_Click()
{
    if (m_busy)
        return;
    cdlg->ShowOpen();
    loadListing(cdlg->FileName());
}

void Form1::Command4_Click()
{
    if (m_busy)
        return;
    ReducePatchStates(Text1);
}

void Form1::ReducePatchStates(std::string_view text)
{
    const Busy busy(*this);
    const std::size_t before = List1.size();
    ReduceReport result;
    try {
        const ProgressStep step(*m_progress, "Parse");
        result = reducePatchStates(text, List1, *m_progress);
    } catch (const std::bad_alloc&) {
        List1.truncate(before);
        m_prompts.message(Prompts::Icon::Stop, "Parse",
                          "There is not enough memory left to reduce this listing, so Parse "
                          "stopped. The entries are as they were before it (" +
                              counted(before, "entry", "entries") + ").");
        return;
    }
    const TextNotes& notes = m_textNotes;
    const bool worth = worthReporting(result, notes.windows1252LineCount, notes.replacedLineCount);
    // Nothing loaded (or a load that failed) is not a listing to tell about.
    const bool notAListing = result.notAListing && notes.read;
    if (!worth && !notAListing)
        return;
    ParseReport report =
        describeReduction(result, notes.windows1252Lines, notes.windows1252LineCount,
                          notes.replacedLines, notes.replacedLineCount);
    const auto withLine = [](std::string details, const std::string& line) {
        return details.empty() ? line : std::move(details) + "\n" + line;
    };
    if (notAListing) {
        std::string details = worth ? std::move(report.details) : std::string();
        if (!notes.readAs.empty())
            details = withLine(std::move(details), "It was read as " + notes.readAs + ".");
        m_prompts.message(Prompts::Icon::Warning, "Parse",
                          "The listing holds no patch element, so no entry was added.", details);
        return;
    }
    // The note opens no box of its own; it comes first in one shown for more.
    if (notes.windows1252)
        report.details = report.details.empty()
                             ? std::string(kReadAsWindows1252)
                             : std::string(kReadAsWindows1252) + "\n" + report.details;
    m_prompts.message(Prompts::Icon::Warning, "Parse", report.text, report.details);
}

void Form1::Command1_Click()
{
    if (m_busy)
        return;
    const Busy busy(*this);
    if (!xlApp) {
        m_prompts.message(Prompts::Icon::Stop, "Export to Excel",
                          "No spreadsheet application is running, so nothing can be exported.");
        return;
    }
    spreadsheet::ExportResult result;
    {
        const ProgressStep step(*m_progress, "Export to Excel");
        result = spreadsheet::exportEntries(*xlApp, xlBook, List1, m_exportOptions, *m_progress);
    }
    const std::string written = std::to_string(result.written) + " of " +
                                counted(List1.size(), "entry was", "entries were") + " written.";
    if (result.applicationEnded) {
        m_prompts.message(Prompts::Icon::Stop, "Export to Excel",
                          "The spreadsheet application ended during the export; the workbook "
                          "went with it.");
    } else if (result.noWorkbook) {
        m_prompts.message(Prompts::Icon::Stop, "Export to Excel",
                          "The spreadsheet application could not create a new workbook.");
    } else if (result.noSheet) {
        m_prompts.message(Prompts::Icon::Stop, "Export to Excel",
                          "The new workbook has no sheet named \"" + result.sheet +
                              "\" any longer. " + written);
    } else if (result.sheetNotAdded) {
        m_prompts.message(Prompts::Icon::Stop, "Export to Excel",
                          "The spreadsheet application could not add a sheet named \"" +
                              result.sheet + "\" to the new workbook. " + written);
    }
}

void Form1::openListings(const std::vector<std::string>& paths)
{
    if (m_busy)
        return; // a drop, like a click, does nothing while a step runs
    const Busy busy(*this);
    if (paths.size() == 1) {
        loadListing(paths.front());
    } else if (paths.size() > 1) {
        m_prompts.message(Prompts::Icon::Information, "Parse XML File",
                          "The window opens one listing at a time, and " +
                              std::to_string(paths.size()) +
                              " were given, so none was loaded. patchsheet-convert converts "
                              "many listings at once.");
    }
}

// The one way a listing comes in, whether LoadText's dialog, the command line
// or a drop gave `path`: the dialog's name, the text and what its decoding
// noticed are replaced together, so Parse tells of this listing and no other.
void Form1::loadListing(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    cdlg->setFileName(ec || path.empty() ? path : absolute.string());
    const Busy busy(*this);
    const ProgressStep step(*m_progress, "LoadText");
    TextNotes notes;
    std::string text = ReadTextFile(cdlg->FileName(), m_prompts, &notes, *m_progress);
    Text1 = std::move(text);
    m_textNotes = std::move(notes);
}

void Form1::dragEnterEvent(QDragEnterEvent* event)
{
    if (!localFiles(event->mimeData()).empty())
        event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* event)
{
    if (m_busy)
        return;
    const std::vector<std::string> files = localFiles(event->mimeData());
    if (files.empty())
        return;
    event->acceptProposedAction();
    openListings(files);
}

} // namespace patchsheet
