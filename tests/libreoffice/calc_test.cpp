// LibreOffice Calc as the spreadsheet application, with the real office,
// headless, an office of its own per test.

#include "calcharness.h"
#include "listings.h"
#include "officeuser.h"
#include "readback.h"
#include "recordedprompts.h"
#include "scripteddialog.h"
#include "spreadsheet/link.h"
#include "window/form1.h"
#include "window/qtprogress.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace patchsheet::testing {
namespace {

namespace fs = std::filesystem;
using spreadsheet::Application;
using spreadsheet::Workbook;

// What a save told the window, report by report: the dialog's text at that
// moment, whether the report came on the window's thread, and how far the
// file was: not begun, being written beside its name, or there. Every report
// is handed on to the real dialog in `shown`; without one, reports are let go.
class SaveProgress : public Progress {
public:
    struct Report {
        Unit unit;
        std::string label; // empty while no dialog is shown
        bool windowThread;
        bool writing; // a file beside `file` is being written
        bool fileThere;
    };

    void begin(std::string_view step) override
    {
        if (shown)
            shown->begin(step);
    }
    void advance(std::size_t done, std::size_t total, Unit unit) override
    {
        if (!shown)
            return;
        shown->advance(done, total, unit);
        const QProgressDialog* dialog = shown->dialog();
        bool writing = false;
        const fs::path target(file);
        for (const auto& entry : fs::directory_iterator(target.parent_path()))
            writing = writing || (entry.path() != target && entry.path().extension() != ".xml");
        // A file without a name yet, which this process writes: "<folder>/#<inode> (deleted)".
        const std::string unnamed = fs::canonical(target.parent_path()).string() + "/#";
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code gone;
            writing =
                writing || fs::read_symlink(entry.path(), gone).string().rfind(unnamed, 0) == 0;
        }
        reports.push_back({unit,
                           dialog && dialog->isVisible() ? dialog->labelText().toStdString() : "",
                           std::this_thread::get_id() == m_window, writing, fs::exists(target)});
    }
    void end() override
    {
        if (shown)
            shown->end();
    }

    QtProgress* shown = nullptr;
    std::string file;
    std::vector<Report> reports;

private:
    std::thread::id m_window = std::this_thread::get_id();
};

// Texts a spreadsheet that converts what it is handed would turn into
// numbers, dates, formulas or booleans, or trim.
const Rows kTextRows = {
    {"00123", "1/2"},
    {"=1+1", "TRUE"},
    {"  leading", "trailing  "},
    {"two\nlines", "tab\there"},
    {"Grüße, \"€\"", "日本語"},
    {"", "second only"},
    {"1e5", "-0"},
    {"50%", "'quoted"},
    {"tab\tin\ntwo lines", "@x"},
};

class CalcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = calcUnavailable(); !why.empty())
            GTEST_SKIP() << "LibreOffice Calc tests skipped: " << why;
        ASSERT_TRUE(m_folder.isValid());
        armWatchdog(300);
        m_prefix = uniquePrefix(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string error;
        m_app = startCalc(m_prompts, m_prefix, error, m_progress);
        ASSERT_TRUE(m_app) << error;
    }

    void TearDown() override
    {
        if (m_app)
            m_app->Quit();
        m_app.reset();
        if (!m_prefix.empty()) {
            EXPECT_TRUE(officeProcesses(m_prefix).empty()) << "an office outlived its test";
        }
    }

    std::string path(const std::string& name) const
    {
        return m_folder.filePath(QString::fromStdString(name)).toStdString();
    }

    // The user's path for `bytes` as a listing: LoadText, Parse, "Export to
    // Excel", then the window closed with the listing replaced by the workbook.
    ReadBack exportOverListing(const std::string& bytes)
    {
        const std::string listing = path("listing.xml");
        std::ofstream(listing, std::ios::binary) << bytes;
        std::deque<std::optional<std::string>> answers = {listing};
        Form1 form(std::make_unique<ScriptedDialog>(answers), m_prompts, [this] { return m_app; });
        form.Command2_Click();
        form.Command4_Click();
        form.Command1_Click();
        m_prompts.yesNoAnswers = {true};
        form.close();
        return readBack(listing);
    }

    static void writeRows(Workbook& book, const Rows& rows)
    {
        const auto sheet = book.Sheets().Item("Sheet1");
        ASSERT_TRUE(sheet);
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                sheet->Cells(static_cast<std::int64_t>(r) + 1, static_cast<std::int64_t>(c) + 1)
                    .setValue(rows[r][c]);
    }

    QTemporaryDir m_folder;
    RecordedPrompts m_prompts;
    SaveProgress m_progress; // what the office's saves tell
    std::string m_prefix;
    std::shared_ptr<Application> m_app;
};

TEST_F(CalcTest, StartAndQuitLeaveNoProcessOrProfile)
{
    const std::vector<pid_t> groups = officeGroups(m_prefix);
    ASSERT_EQ(groups.size(), 1u) << "one office of its own, in its own process group";
    EXPECT_NE(groups.front(), ::getpgrp());
    const auto profiles = [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
            n += entry.path().filename().string().rfind(m_prefix, 0) == 0;
        return n;
    };
    EXPECT_EQ(profiles(), 1) << "a fresh profile folder";

    m_app->Quit();
    m_app.reset();
    EXPECT_TRUE(officeProcesses(m_prefix).empty());
    EXPECT_EQ(::kill(-groups.front(), 0), -1) << "the whole group has ended";
    EXPECT_EQ(profiles(), 0) << "the profile folder is removed";
    EXPECT_TRUE(m_prompts.records.empty());
}

// An office that takes the new profile for one of an older version first
// draws test images for more than half a second (and leaves their log in the
// profile), at start when headless, at the first document otherwise.
TEST_F(CalcTest, FreshProfileSkipsTheGraphicsSelfTest)
{
    ASSERT_TRUE(m_app->Workbooks().Add());
    int profiles = 0;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
        if (entry.path().filename().string().rfind(m_prefix, 0) != 0)
            continue;
        ++profiles;
        EXPECT_TRUE(fs::exists(entry.path() / "user" / "registrymodifications.xcu"));
        EXPECT_FALSE(fs::exists(entry.path() / "user" / "GraphicsRenderTests.log"));
    }
    EXPECT_EQ(profiles, 1);
}

TEST_F(CalcTest, AddGivesNumberedBooksWithOneSheetNamedSheet1)
{
    EXPECT_FALSE(m_app->Visible());
    EXPECT_EQ(m_app->Workbooks().Count(), 0u);
    const auto first = m_app->Workbooks().Add();
    const auto second = m_app->Workbooks().Add();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Name(), "Book1");
    EXPECT_EQ(second->Name(), "Book2");
    EXPECT_EQ(m_app->Workbooks().Count(), 2u);
    EXPECT_EQ(countDocuments(officePipe(m_prefix)), 2);

    EXPECT_EQ(first->Sheets().Count(), 1u);
    const auto sheet = first->Sheets().Item("Sheet1");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->Name(), "Sheet1") << "whatever language Calc speaks";
    EXPECT_FALSE(first->Sheets().Item("Sheet2"));
    EXPECT_TRUE(first->isOpen());
}

TEST_F(CalcTest, TextCellsStayTextAndWritesGoOverInOrder)
{
    const auto book = m_app->Workbooks().Add();
    ASSERT_TRUE(book);
    writeRows(*book, kTextRows);
    const auto sheet = book->Sheets().Item("Sheet1");
    for (std::size_t r = 0; r < kTextRows.size(); ++r)
        for (std::size_t c = 0; c < 2; ++c)
            EXPECT_EQ(
                sheet->Cells(static_cast<std::int64_t>(r) + 1, static_cast<std::int64_t>(c) + 1)
                    .Value(),
                kTextRows[r][c])
                << "row " << r + 1 << ", column " << c + 1;

    // A cell written twice keeps the later text; cells off the sheet are ignored;
    // a lone cell far from the others still lands.
    sheet->Cells(1, 1).setValue("first");
    sheet->Cells(1, 1).setValue("second");
    sheet->Cells(0, 1).setValue("off the sheet");
    sheet->Cells(spreadsheet::Worksheet::kMaxRows + 1, 1).setValue("off the sheet");
    sheet->Cells(500, 7).setValue("alone");
    EXPECT_EQ(sheet->Cells(1, 1).Value(), "second");
    EXPECT_EQ(sheet->Cells(500, 7).Value(), "alone");
    EXPECT_EQ(sheet->Cells(0, 1).Value(), "");
}

TEST_F(CalcTest, LineBreaksComeBackAsLineFeeds)
{
    // Calc holds a line break as a paragraph end: a CR, alone or before an
    // LF, comes back as an LF, in the cell and in every saved format.
    const auto book = m_app->Workbooks().Add();
    const auto sheet = book->Sheets().Item("Sheet1");
    sheet->Cells(1, 1).setValue(" a\tb\r\nc");
    sheet->Cells(2, 1).setValue("x\ry");
    EXPECT_EQ(sheet->Cells(1, 1).Value(), " a\tb\nc");
    EXPECT_EQ(sheet->Cells(2, 1).Value(), "x\ny");
    const std::string target = path("breaks.xml");
    ASSERT_TRUE(book->Close(true, target).saved);
    EXPECT_EQ(readBack(target).rows, (Rows{{" a\tb\nc"}, {"x\ny"}}));
}

TEST_F(CalcTest, ManyRowsGoOverCompletely)
{
    // More cells than wait at once, so they go over in several blocks.
    Rows rows;
    for (int i = 1; i <= 50'000; ++i)
        rows.push_back({std::string("P").append(std::to_string(i)),
                        std::to_string(i % 7 == 0 ? 0 : i).append(" ")});
    const auto book = m_app->Workbooks().Add();
    ASSERT_TRUE(book);
    writeRows(*book, rows);
    const std::string target = path("many.csv");
    const auto result = book->Close(true, target);
    ASSERT_TRUE(result.saved);
    const ReadBack back = readBack(target);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.rows, trimmed(rows));
}

struct FormatCase {
    const char* name;
    const char* file;
};

// What `rows` saved as `file` read back as: in a CSV, text that a spreadsheet
// would run as a formula carries a leading apostrophe.
Rows expectedBack(Rows rows, const std::string& file)
{
    if (file.size() >= 4 && file.compare(file.size() - 4, 4, ".csv") == 0)
        for (auto& row : rows)
            for (auto& cell : row)
                if (!cell.empty() &&
                    std::string("=+-@\t\r").find(cell.front()) != std::string::npos)
                    cell.insert(cell.begin(), '\'');
    return trimmed(std::move(rows));
}

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.file;
}

class CalcSaveTest : public CalcTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(CalcSaveTest, SavedFileReadsBackAsText)
{
    const auto book = m_app->Workbooks().Add();
    ASSERT_TRUE(book);
    writeRows(*book, kTextRows);
    const std::string target = path(GetParam().file);
    const spreadsheet::CloseResult result = book->Close(true, target);
    EXPECT_TRUE(result.saved);
    EXPECT_EQ(result.path, target);
    EXPECT_FALSE(book->isOpen());
    EXPECT_TRUE(m_prompts.records.empty()) << "a new file needs no question";

    const ReadBack back = readBack(target);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.rows, expectedBack(kTextRows, target));
    EXPECT_TRUE(back.allText);
    if (!back.sheets.empty()) {
        EXPECT_EQ(back.sheets, std::vector<std::string>{"Sheet1"});
    }
    for (const auto& entry : fs::directory_iterator(m_folder.path().toStdString()))
        EXPECT_EQ(entry.path().string(), target) << "nothing left beside the saved file";
}

TEST_P(CalcSaveTest, ReplacesAnExistingFileOnlyAfterYes)
{
    const std::string target = path(GetParam().file);
    std::ofstream(target) << "the listing";
    {
        const auto book = m_app->Workbooks().Add();
        writeRows(*book, kTextRows);
        // No, then a cancelled Save As: the workbook stays unsaved, the file untouched.
        m_prompts.yesNoAnswers = {false};
        EXPECT_FALSE(book->Close(true, target).saved);
        std::ifstream in(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the listing");
    }
    const auto book = m_app->Workbooks().Add();
    writeRows(*book, kTextRows);
    m_prompts.yesNoAnswers = {true};
    EXPECT_TRUE(book->Close(true, target).saved);
    const ReadBack back = readBack(target);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.rows, expectedBack(kTextRows, target));
    const auto questions = m_prompts.ofKind(RecordedPrompts::Kind::YesNo);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].text.rfind("Replace the file \"" + fs::path(target).filename().string() +
                                          "\" with the workbook (",
                                      0),
              0u)
        << questions[0].text;
}

INSTANTIATE_TEST_SUITE_P(Formats, CalcSaveTest,
                         ::testing::Values(FormatCase{"xlsx", "book.xlsx"},
                                           FormatCase{"xml2003", "book.xml"},
                                           FormatCase{"csv", "book.csv"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CalcTest, WriteThatFailsLeadsToSaveAs)
{
    const auto book = m_app->Workbooks().Add();
    writeRows(*book, kTextRows);
    // A directory in the way of the target, whoever runs the test.
    const std::string blocked = path("blocked.xlsx");
    fs::create_directory(blocked);
    const std::string elsewhere = path("elsewhere.xlsx");
    m_prompts.saveAsAnswers = {elsewhere};
    const auto result = book->Close(true, blocked);
    EXPECT_TRUE(result.saved);
    EXPECT_EQ(result.path, elsewhere);
    EXPECT_TRUE(fs::is_directory(blocked));
    EXPECT_FALSE(m_prompts.ofKind(RecordedPrompts::Kind::Message).empty());
    EXPECT_EQ(readBack(elsewhere).rows, trimmed(kTextRows));
}

// An .xlsx as openpyxl gives it: the first column of the first sheet, escapes
// as they are written, and whether its texts are kept in a shared string table
// (as Calc's own filter keeps them; patchsheet's writer writes them in the
// cells, beside a table that is empty).
struct OpenpyxlView {
    bool sharedStrings = false;
    std::vector<std::string> values;
};
OpenpyxlView openpyxlView(const std::string& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys, zipfile, openpyxl\n"
                                 "book = zipfile.ZipFile(sys.argv[1])\n"
                                 "names = book.namelist()\n"
                                 "table = book.read('xl/sharedStrings.xml') "
                                 "if 'xl/sharedStrings.xml' in names else b''\n"
                                 "sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                 "print(json.dumps({'shared': b'<si>' in table,\n"
                                 "  'values': [c.value for c in sheet['A']]}))\n"),
                  QString::fromStdString(path)});
    OpenpyxlView view;
    if (!python.waitForFinished(60'000) || python.exitCode() != 0) {
        ADD_FAILURE() << "openpyxl could not read " << path << ": "
                      << python.readAllStandardError().toStdString();
        return view;
    }
    const QJsonObject json = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    view.sharedStrings = json.value(QStringLiteral("shared")).toBool();
    for (const QJsonValue& value : json.value(QStringLiteral("values")).toArray())
        view.values.push_back(value.toString().toStdString());
    return view;
}

// A text that a reader takes for an escaped character ("_x" or "_X", four
// hexadecimal digits, "_") sends the .xlsx save through patchsheet's own writer, which
// escapes it, without a question: LibreOffice reads back every text exactly.
// Calc's filter writes "_x005F_x0041_" as it is, read back as "_x0041_".
// openpyxl decodes no escape in the cells, so it shows the escaped form.
TEST_F(CalcTest, TextsThatReadAsEscapesReadBackExactly)
{
    struct Case {
        const char* name;
        std::string text;
        bool ownWriter;         // else Calc's filter
        std::string byOpenpyxl; // what openpyxl shows
    };
    const Case cases[] = {
        {"an escaped escape", "_x005F_x0041_", true, "_x005F_x005F_x005F_x0041_"},
        {"an escape", "_x0041_", true, "_x005F_x0041_"},
        {"an escape with a capital X", "_X0041_", true, "_x005F_X0041_"},
        {"lower-case digits inside a text", "ab_x00e9_cd", true, "ab_x005F_x00e9_cd"},
        {"no closing underscore", "_x0041", false, "_x0041"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto book = m_app->Workbooks().Add();
        ASSERT_TRUE(book);
        writeRows(*book, {{c.text}, {"plain"}});
        const std::string target = path(std::to_string(&c - cases) + ".xlsx");
        m_prompts.records.clear();
        ASSERT_TRUE(book->Close(true, target).saved);
        EXPECT_TRUE(m_prompts.records.empty()) << "nothing changes, so nothing is asked";

        const ReadBack office = officeReadBack(target);
        ASSERT_TRUE(office.ok) << office.error;
        EXPECT_EQ(office.rows, (Rows{{c.text}, {"plain"}}));
        const OpenpyxlView view = openpyxlView(target);
        EXPECT_EQ(view.sharedStrings, !c.ownWriter);
        EXPECT_EQ(view.values, (std::vector<std::string>{c.byOpenpyxl, "plain"}));
    }
}

TEST_F(CalcTest, DocumentClosedByTheUserIsSkipped)
{
    const auto book = m_app->Workbooks().Add();
    ASSERT_TRUE(book);
    writeRows(*book, kTextRows);
    ASSERT_EQ(closeEveryDocument(officePipe(m_prefix)), 1);

    EXPECT_FALSE(book->isOpen());
    EXPECT_EQ(m_app->Workbooks().Count(), 0u);
    const std::string target = path("gone.xlsx");
    EXPECT_FALSE(book->Close(true, target).saved);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(m_prompts.records.empty()) << "nothing to ask about a workbook that is gone";

    // The next export gets a new document in the same office.
    const auto next = m_app->Workbooks().Add();
    ASSERT_TRUE(next);
    writeRows(*next, kTextRows);
    EXPECT_EQ(next->Sheets().Item("Sheet1")->Cells(1, 1).Value(), "00123");
    EXPECT_EQ(officeGroups(m_prefix).size(), 1u);
}

// A workbook the user closed in Calc ("Don't Save") while Calc still answered
// is not taken for lost when Calc ends afterwards (as it does once its last
// window closes), so the close does not offer it again; one that went with
// a Calc that ended is (LostOfficeTest).
TEST_F(CalcTest, DocumentClosedByTheUserIsNotLostWhenTheOfficeEndsAfter)
{
    const auto book = m_app->Workbooks().Add();
    ASSERT_TRUE(book);
    writeRows(*book, kTextRows);
    ASSERT_EQ(closeEveryDocument(officePipe(m_prefix)), 1);
    for (const pid_t group : officeGroups(m_prefix))
        ::kill(-group, SIGKILL);
    for (int i = 0; i < 100 && !officeGroups(m_prefix).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(officeGroups(m_prefix).empty());
    EXPECT_FALSE(book->isOpen());
    EXPECT_FALSE(book->isLost());
    std::shared_ptr<Workbook> xlBook = book;
    std::shared_ptr<Application> xlApp = m_app;
    EXPECT_EQ(spreadsheet::endLink(xlApp, xlBook, path("listing.xml"),
                                   [](const std::string&, const std::string&, bool) {
                                       ADD_FAILURE() << "offered again";
                                       return spreadsheet::EndResult::Unsaved;
                                   }),
              spreadsheet::EndResult::Ended);
    EXPECT_TRUE(m_prompts.records.empty());
}

TEST_F(CalcTest, OfficeKilledMidRunIsStartedAfresh)
{
    const auto book = m_app->Workbooks().Add();
    ASSERT_TRUE(book);
    writeRows(*book, kTextRows);
    EXPECT_EQ(book->Sheets().Item("Sheet1")->Cells(1, 1).Value(), "00123");
    const std::vector<pid_t> before = officeGroups(m_prefix);
    ASSERT_EQ(before.size(), 1u);
    ::kill(-before.front(), SIGKILL);
    for (int i = 0; i < 100 && !officeProcesses(m_prefix).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // What the window does next: write on, close with save, export again.
    book->Sheets().Item("Sheet1")->Cells(9, 1).setValue("into the void");
    EXPECT_FALSE(book->isOpen());
    EXPECT_FALSE(book->Close(true, path("void.xlsx")).saved);
    EXPECT_TRUE(m_prompts.records.empty());

    const auto next = m_app->Workbooks().Add();
    ASSERT_TRUE(next) << "a fresh office for the next export";
    EXPECT_EQ(next->Name(), "Book2");
    writeRows(*next, kTextRows);
    EXPECT_EQ(next->Sheets().Item("Sheet1")->Cells(2, 1).Value(), "=1+1");
    const std::vector<pid_t> after = officeGroups(m_prefix);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after.front(), before.front());
}

TEST_F(CalcTest, OfficeKilledBetweenExportsThroughTheWindow)
{
    // The user's path: load a listing, parse, export; LibreOffice dies; export
    // again and close the window, agreeing to replace the listing.
    const std::string listing = path("listing.xml");
    std::ofstream(listing)
        << "<BMSSpecialImport>\r\n"
           "<Patch name=\"P1\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"b1\" state=\"s\"/>\r\n"
           "<Patch name=\"00123\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"1/2\" state=\"s\"/>\r\n"
           "</BMSSpecialImport>\r\n";
    std::deque<std::optional<std::string>> answers = {listing};
    Form1 form(std::make_unique<ScriptedDialog>(answers), m_prompts, [this] { return m_app; });
    form.Command2_Click();
    form.Command4_Click();
    form.Command1_Click();
    ASSERT_TRUE(form.workbook() && form.workbook()->isOpen());

    const std::vector<pid_t> before = officeGroups(m_prefix);
    ASSERT_EQ(before.size(), 1u);
    ::kill(-before.front(), SIGKILL);
    for (int i = 0; i < 100 && !officeProcesses(m_prefix).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    form.Command1_Click();
    ASSERT_TRUE(form.workbook() && form.workbook()->isOpen()) << "a fresh office for the export";
    m_prompts.yesNoAnswers = {true};
    form.close();
    EXPECT_FALSE(form.application());
    const ReadBack back = readBack(listing);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.rows, (Rows{{"P1 ", "b1 "}, {"00123 ", "1/2 "}}));
    EXPECT_TRUE(m_prompts.ofKind(RecordedPrompts::Kind::Message).empty());
}

// Prompts that end the office the moment the save asks whether to replace
// the listing: LibreOffice gone in the middle of the save.
class OfficeKillingPrompts : public RecordedPrompts {
public:
    using RecordedPrompts::askYesNo;
    bool askYesNo(std::string_view title, std::string_view text, std::string_view details) override
    {
        if (kill && text.starts_with("Replace the ")) {
            kill();
            kill = nullptr;
        }
        return RecordedPrompts::askYesNo(title, text, details);
    }
    std::function<void()> kill;
};

// The fault matrix's rows for an office that goes away: the window says so
// and offers its entries, saved by its own writer under the listing's name
// with the same questions; the exit status says whether what the user agreed
// to save was saved.
struct LostOfficeCase {
    const char* name;
    bool duringTheSave; // killed at the replace question, else right after the export
    std::deque<bool> yesNo;
    std::deque<std::optional<std::string>> saveAs;
    bool listingReplaced;
    bool everythingSaved;
    std::vector<std::string> asked; // titled transcript after the close
    bool putOff = false;            // the first close put off by a cancelled Save As
};

void PrintTo(const LostOfficeCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kOffer =
    "yesno Spreadsheet application: The spreadsheet application has ended, and the workbook "
    "\"Book1\" went with it unsaved. patchsheet still holds its 2 entries and can save them "
    "itself. Do you want to save them?";
const std::string kReplaceListing =
    "yesno Save: Replace the listing \"listing.xml\" with its workbook (XML Spreadsheet 2003)?";

// Ends the office at the first report of its own .xlsx store (past the save's
// first tenth, which reading the cells fills), noting first what stands under
// `folder` (the target's) at that moment.
class OfficeKillingProgress : public Progress {
public:
    void begin(std::string_view) override {}
    void advance(std::size_t done, std::size_t, Unit unit) override
    {
        if (unit != Unit::Percent || done <= 10 || !kill)
            return;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            seen.push_back(fs::relative(entry.path(), folder).string());
        kill();
        kill = nullptr;
    }
    void end() override {}

    fs::path folder;
    std::vector<std::string> seen;
    std::function<void()> kill;
};

// Calc's own .xlsx save goes into a folder made for it beside the target,
// where Calc puts its lock file; killed in the middle of it, Calc leaves
// neither its lock file nor its temporaries behind, and the old file stays.
// A short name: see LostOfficeTest.
TEST_F(CalcTest, KilledInItsSaveLeavesNothing)
{
    OfficeKillingProgress progress;
    const std::string own = m_prefix + "-own";
    std::string error;
    std::shared_ptr<Application> app = startCalc(m_prompts, own, error, progress);
    ASSERT_TRUE(app) << error;
    progress.folder = path("saves");
    fs::create_directories(progress.folder);
    const std::string target = (progress.folder / "book.xlsx").string();
    std::ofstream(target) << "the old workbook";
    Rows rows;
    for (int i = 1; i <= 20'000; ++i)
        rows.push_back({"P" + std::to_string(i), "B" + std::to_string(i)});
    const auto book = app->Workbooks().Add();
    ASSERT_TRUE(book);
    writeRows(*book, rows);
    progress.kill = [own] {
        for (const pid_t group : officeGroups(own))
            ::kill(-group, SIGKILL);
        for (int i = 0; i < 100 && !officeProcesses(own).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    m_prompts.yesNoAnswers = {true};
    const spreadsheet::CloseResult result = book->Close(true, target);
    EXPECT_FALSE(result.saved);
    EXPECT_TRUE(result.lost);
    ASSERT_FALSE(progress.kill) << "the office's store reported nothing, so it was not killed";

    // While Calc stored: the old file, the folder made for the save, and in
    // it Calc's file under the target's name and Calc's lock file.
    std::string made;
    for (const std::string& name : progress.seen)
        if (name.rfind(".book.xlsx.", 0) == 0 && name.find('/') == std::string::npos)
            made = name;
    ASSERT_EQ(made.size(), std::string(".book.xlsx.XXXXXX").size())
        << ::testing::PrintToString(progress.seen);
    for (const std::string& name : {std::string("book.xlsx"), made + "/.~lock.book.xlsx#"})
        EXPECT_NE(std::find(progress.seen.begin(), progress.seen.end(), name), progress.seen.end())
            << name << " in " << ::testing::PrintToString(progress.seen);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(progress.folder))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"book.xlsx"});
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old workbook");
    EXPECT_TRUE(officeProcesses(own).empty());
}

// Short names: the office's pipe is named after the test, and a pipe name is short.
class LostOfficeTest : public CalcTest, public ::testing::WithParamInterface<LostOfficeCase> {};

TEST_P(LostOfficeTest, OffersEntries)
{
    const LostOfficeCase& c = GetParam();
    const std::string listing = path("listing.xml");
    const std::string text =
        "<BMSSpecialImport>\r\n"
        "<Patch name=\"P1\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"b1\" state=\"s\"/>\r\n"
        "<Patch name=\"00123\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"1/2\" state=\"s\"/>\r\n"
        "</BMSSpecialImport>\r\n";
    std::ofstream(listing, std::ios::binary) << text;
    // An office that asks through these prompts, so that its own replace
    // question can end it.
    OfficeKillingPrompts prompts;
    const std::string own = m_prefix + "-own";
    std::string error;
    std::shared_ptr<Application> app = startCalc(prompts, own, error);
    ASSERT_TRUE(app) << error;
    const auto killOffice = [own] {
        for (const pid_t group : officeGroups(own))
            ::kill(-group, SIGKILL);
        for (int i = 0; i < 100 && !officeProcesses(own).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    std::deque<std::optional<std::string>> answers = {listing};
    Form1 form(std::make_unique<ScriptedDialog>(answers), prompts, [&app] { return app; });
    form.Command2_Click();
    form.Command4_Click();
    form.Command1_Click();
    ASSERT_TRUE(form.workbook() && form.workbook()->isOpen());
    if (c.duringTheSave)
        prompts.kill = killOffice;
    else
        killOffice();
    prompts.yesNoAnswers = c.yesNo;
    for (const auto& answer : c.saveAs)
        prompts.saveAsAnswers.push_back(answer ? std::optional(path(*answer)) : std::nullopt);
    // A cancelled Save As puts the close off, and the next close offers the entries again.
    EXPECT_EQ(form.close(), !c.putOff);
    if (c.putOff) {
        EXPECT_EQ(form.entries().size(), 2u);
        EXPECT_TRUE(form.workbook()) << "the lost workbook was let go";
        EXPECT_TRUE(form.close());
    }

    std::vector<std::string> asked = prompts.titledTranscript();
    const std::string folder = m_folder.path().toStdString();
    for (std::string& line : asked)
        if (const std::size_t at = line.find(folder); at != std::string::npos)
            line.replace(at, folder.size(), "$D");
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(form.everythingSaved(), c.everythingSaved);
    if (c.listingReplaced) {
        const ReadBack back = readBack(listing);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.rows, (Rows{{"P1 ", "b1 "}, {"00123 ", "1/2 "}}));
    } else {
        std::ifstream in(listing, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    }
    EXPECT_TRUE(officeProcesses(own).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LostOfficeTest,
    ::testing::Values(
        LostOfficeCase{
            "after_export_yes", false, {true, true}, {}, true, true, {kOffer, kReplaceListing}},
        LostOfficeCase{"after_export_no", false, {false}, {}, false, true, {kOffer}},
        LostOfficeCase{"after_export_cancel",
                       false,
                       {true, false, true, true},
                       {std::nullopt},
                       true,
                       true,
                       {kOffer, kReplaceListing, "saveas Save \"Book1\" As: $D/listing.xml", kOffer,
                        kReplaceListing},
                       true},
        LostOfficeCase{"during_save",
                       true,
                       {true, true, true},
                       {},
                       true,
                       true,
                       {kReplaceListing, kOffer, kReplaceListing}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CalcTest, IrregularUtf16ListingThroughTheWindow)
{
    // UTF-16 with its byte order mark: a name without its closing quote on line 3,
    // an element with six values on line 4; the others read as they are.
    const std::string text =
        "<PTMPatchStates version=\"1.0\" count=\"4\">\n"
        "<Patch name=\"P1\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"b1\" state=\"s\"/>\n"
        "<Patch name=\"P2 guid=\"g\" guid_bulletin=\"h\" bulletin=\"b2\" state=\"s\"/>\n"
        "<Patch name=\"P3\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"b3\" state=\"s\" x=\"y\"/>\n"
        "<Patch name=\"P4\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"b4\" state=\"s\"/>\n"
        "</PTMPatchStates>\n";
    std::string bytes = "\xFF\xFE";
    for (const char c : text)
        bytes += std::string{c, '\0'};
    const ReadBack back = exportOverListing(bytes);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.rows, (Rows{{"P1 ", "b1 "}, {"P3 ", "b3 "}, {"P4 ", "b4 "}}));
    const auto messages = m_prompts.ofKind(RecordedPrompts::Kind::Message);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Parse");
    EXPECT_EQ(messages[0].details,
              "Line 3: patch element left out: it has 1 value, and an entry needs at least 4; a "
              "quote is left open, and was ended at the end of the line; its start tag is not "
              "closed with \">\" before the next tag; its values were read up to it.\n"
              "Line 3: \"g\" stands without a value and was skipped.\n"
              "Line 4: patch element with 6 values: those past the fifth were ignored.");
}

TEST_F(CalcTest, XmlListingInUtf16WithoutAMarkThroughTheWindow)
{
    // What XML does not read gives no row; single quotes, other names, end tags
    // and child elements read as the window reads them with the built-in sheet.
    const std::string text =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE x [ <!ENTITY e '<Patch name=\"E\" a=\"1\" b=\"2\" "
        "c=\"3\" d=\"4\"/>'> ]>\n<PTMPatchStates count=\"abc\">\n<Patches>\n"
        "<!-- <Patch name=\"OLD\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"b\" state=\"s\"/> "
        "-->\n"
        "<Patch name='P1' id='g' kb='h' bulletin='b1' severity='s'></Patch>\n"
        "<Patch name=\"P2\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"b2\" state=\"s\"><Detail "
        "a=\"1\"/></Patch>\n"
        "<![CDATA[<Patch name=\"C\" a=\"1\" b=\"2\" c=\"3\" d=\"4\"/>]]>\n"
        "</Patches>\n</PTMPatchStates>\n";
    std::string bytes;
    for (const char c : text)
        bytes += std::string{c, '\0'};
    const ReadBack back = exportOverListing(bytes);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.rows, (Rows{{"P1 ", "b1 "}, {"P2 ", "b2 "}}));
    const auto messages = m_prompts.ofKind(RecordedPrompts::Kind::Message);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Parse");
    EXPECT_EQ(messages[0].details, "Header: count=\"abc\" is not a number.\n"
                                   "Line 5: a comment holds 1 \"<Patch\" tag; it gives no entry.\n"
                                   "Line 8: a CDATA section holds 1 \"<Patch\" tag; it gives no "
                                   "entry.");
}

TEST_F(CalcTest, QuitOffersWorkbooksOfEarlierExports)
{
    const auto first = m_app->Workbooks().Add();
    const auto second = m_app->Workbooks().Add();
    const auto untouched = m_app->Workbooks().Add();
    writeRows(*first, kTextRows);
    writeRows(*second, {{"newest", "rows"}});
    ASSERT_TRUE(second->Close(true, path("second.xlsx")).saved);

    const std::string firstPath = path("first.xlsx");
    m_prompts.yesNoAnswers = {true};
    m_prompts.saveAsAnswers = {firstPath};
    m_app->Quit();
    m_app.reset();

    const auto questions = m_prompts.ofKind(RecordedPrompts::Kind::YesNo);
    ASSERT_EQ(questions.size(), 1u) << "only the workbook with unsaved rows";
    EXPECT_EQ(questions[0].text, "Do you want to save the changes you made to \"Book1\"?");
    EXPECT_EQ(readBack(firstPath).rows, trimmed(kTextRows));
}

TEST_F(CalcTest, VisibleShowsAndHides)
{
    const auto book = m_app->Workbooks().Add();
    writeRows(*book, kTextRows);
    m_app->setVisible(true);
    EXPECT_TRUE(m_app->Visible());
    m_app->setVisible(false);
    EXPECT_FALSE(m_app->Visible());
    EXPECT_TRUE(book->isOpen());
    EXPECT_EQ(book->Sheets().Item("Sheet1")->Cells(4, 2).Value(), "tab\there");
}

} // namespace
} // namespace patchsheet::testing

namespace patchsheet::testing {
namespace {

struct SaveProgressCase {
    const char* name;
    const char* file;
    bool throughTheOffice; // Calc's own filter writes it, else the built-in writer
};

void PrintTo(const SaveProgressCase& c, std::ostream* os)
{
    *os << c.file;
}

class CalcSaveProgressTest : public CalcTest,
                             public ::testing::WithParamInterface<SaveProgressCase> {};

// The save at the close through the window, with the real dialog: the rows
// read out of Calc for the check are counted, then the write tells how far it
// is from within itself (the office's store its share of the work, the
// built-in writer its rows), on the window's thread, before the file is
// there; the file then reads back as the entries.
TEST_P(CalcSaveProgressTest, CountsOnTheWindowThread)
{
    const SaveProgressCase& c = GetParam();
    constexpr int kPatches = 20000; // more rows than Calc hands over at once
    const std::string listingPath = path("listing.xml");
    std::ofstream(listingPath, std::ios::binary) << listing(0, kPatches);
    std::deque<std::optional<std::string>> answers = {listingPath};
    Form1 form(std::make_unique<ScriptedDialog>(answers), m_prompts, [this] { return m_app; });
    form.setProgress(m_progress);
    form.Command2_Click();
    form.Command4_Click();
    form.Command1_Click();
    ASSERT_EQ(form.entries().size(), std::size_t{kPatches});
    Rows expected;
    for (std::size_t i = 0; i < form.entries().size(); ++i)
        expected.push_back(
            {std::string(form.entries()[i].left), std::string(form.entries()[i].right)});

    // A clock that moves on at every look, so the dialog comes up at once.
    std::chrono::steady_clock::time_point now{};
    QtProgress shown(&form, [&] { return now += std::chrono::seconds(1); });
    m_progress.shown = &shown;
    m_progress.file = path(c.file);
    m_prompts.yesNoAnswers = {false}; // keep the listing: Save As the workbook
    m_prompts.saveAsAnswers = {m_progress.file};
    form.close();
    m_progress.shown = nullptr;

    // One bar for the whole save that only moves forward: first the check
    // reads Calc's cells (its first tenth), then the file is written beside its name.
    std::size_t read = 0;
    std::size_t written = 0;
    int lastPercent = -1;
    for (const SaveProgress::Report& r : m_progress.reports) {
        SCOPED_TRACE(r.label);
        EXPECT_TRUE(r.windowThread);
        EXPECT_FALSE(r.fileThere) << "reported while the save still ran";
        EXPECT_EQ(r.unit, Progress::Unit::Percent);
        int share = -1;
        ASSERT_EQ(std::sscanf(r.label.c_str(), "Saving: %d%%", &share), 1);
        EXPECT_GE(share, lastPercent) << "the bar went back";
        EXPECT_LE(share, 100);
        lastPercent = share;
        if (r.writing) {
            EXPECT_GE(share, 10);
            ++written;
        } else {
            EXPECT_EQ(written, 0u) << "the cells are read before the write";
            EXPECT_LE(share, 10);
            ++read;
        }
    }
    EXPECT_GE(read, 1u);
    EXPECT_GE(written, 2u);
    EXPECT_GT(lastPercent, 10) << (c.throughTheOffice ? "the office's own figure" : "the rows");
    EXPECT_TRUE(form.findChildren<QProgressDialog*>().empty()) << "gone with the step";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(form.everythingSaved());
    const ReadBack back = readBack(m_progress.file);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.rows, trimmed(expected));
}

INSTANTIATE_TEST_SUITE_P(Formats, CalcSaveProgressTest,
                         ::testing::Values(SaveProgressCase{"xlsx", "book.xlsx", true},
                                           SaveProgressCase{"csv", "book.csv", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace patchsheet::testing
