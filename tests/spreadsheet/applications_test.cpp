// The object model and the link and export flows through a real Form1, run
// against every registered spreadsheet application (see applications.h).

#include "applications.h"
#include "files.h"
#include "listings.h"
#include "presetdialog.h"
#include "readback.h"
#include "recordedprompts.h"
#include "reduce/reducer.h"
#include "sheetfile/fileformat.h"
#include "spreadsheet/builtin/builtinapplication.h"
#include "window/filedialog.h"
#include "window/form1.h"

#include <QApplication>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace patchsheet {
namespace {

namespace fs = std::filesystem;
using spreadsheet::Application;
using spreadsheet::Workbook;
using testing::contentOf;
using testing::NamedApplication;
using testing::PresetDialog;
using testing::readBack;
using testing::RecordedPrompts;
using testing::Rows;

// Being a namespace-scope object, this registers before main(), ahead of the point where
// GoogleTest expands the suite's parameters. The name ends up as the last part of the test names,
// as in Applications/ApplicationTest.<test>/builtin.
const testing::RegisterApplication kBuiltin("builtin", [](Prompts& prompts) {
    return spreadsheet::makeBuiltinApplication(prompts);
});

// The files under `root`, leaving out what an application keeps in the home folder.
std::vector<std::string> namesUnder(const fs::path& root)
{
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).string();
        // The match is anchored at position 0 and includes the slash, so the entry "home" itself
        // stays in the result while "home/..." is dropped. That is why the expected lists in the
        // tests contain "home".
        if (name.rfind("home/", 0) != 0)
            names.push_back(name);
    }
    // Directory iteration has no set order; sorting lets the tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// A patch-state listing and the rows its export must give. Values that a
// converting spreadsheet would turn into numbers, dates or booleans come first.
struct Listing {
    // The bytes written to disk as the listing. The rows below are kept next to it so that a test
    // never has to parse the text itself to know what to expect.
    std::string text;
    Rows rows;
};

Listing makeListing(int count)
{
    // As written in the listing; a reference is read as the character it stands for.
    const std::vector<std::pair<std::string, std::string>> tricky = {
        {"00123", "1/2"},
        {"TRUE", "+1"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "a&amp;b"},
        {"-5", "@x"},
    };
    Listing l;
    std::string elements;
    for (int i = 0; i < count; ++i) {
        const bool special = i < static_cast<int>(tricky.size());
        const std::string name = special ? tricky[i].first : "P" + std::to_string(i);
        const std::string bulletin = special ? tricky[i].second : "MS" + std::to_string(i);
        elements += testing::patchElement(name, i, bulletin);
        const std::string cell = bulletin == "a&amp;b" ? "a&b" : bulletin;
        l.rows.push_back({name + " ", cell + " "});
    }
    l.text = testing::listingAround(elements);
    return l;
}

// The real application with one fault no application here can be made to
// show: its workbooks' sheets refuse Add, or lose every sheet but Sheet1 as
// soon as it is added, or have no sheet at all. Everything else goes to the
// application itself.
enum class SheetFault { AddRefused, AddedSheetLost, LostAfterAnItem, NoSheet };

class FaultySheets : public spreadsheet::Sheets {
public:
    FaultySheets(spreadsheet::Sheets& real, SheetFault fault) : m_real(real), m_fault(fault) {}
    std::shared_ptr<spreadsheet::Worksheet> Item(std::string_view name) override
    {
        if (m_fault == SheetFault::AddedSheetLost && name != "Sheet1")
            return nullptr;
        if (m_fault == SheetFault::LostAfterAnItem && m_items++ > 0)
            return nullptr;
        if (m_fault == SheetFault::NoSheet)
            return nullptr;
        return m_real.Item(name);
    }
    std::shared_ptr<spreadsheet::Worksheet> Add(std::string_view name) override
    {
        return m_fault == SheetFault::AddRefused ? nullptr : m_real.Add(name);
    }
    std::size_t Count() const override { return m_real.Count(); }

private:
    spreadsheet::Sheets& m_real;
    SheetFault m_fault;
    int m_items = 0;
};

class FaultyWorkbook : public Workbook {
public:
    FaultyWorkbook(std::shared_ptr<Workbook> real, SheetFault fault)
        : m_real(std::move(real)), m_sheets(m_real->Sheets(), fault)
    {}
    std::string Name() const override { return m_real->Name(); }
    spreadsheet::Sheets& Sheets() override { return m_sheets; }
    spreadsheet::CloseResult close(bool saveChanges, const std::string& filename,
                                   spreadsheet::Replacing replacing) override
    {
        return m_real->Close(saveChanges, filename, replacing);
    }
    bool isOpen() const override { return m_real->isOpen(); }
    bool isLost() const override { return m_real->isLost(); }

private:
    std::shared_ptr<Workbook> m_real;
    FaultySheets m_sheets;
};

// Wraps each new workbook in its own FaultyWorkbook, which gives every workbook a separate Item
// counter.
class FaultyWorkbooks : public spreadsheet::Workbooks {
public:
    FaultyWorkbooks(spreadsheet::Workbooks& real, SheetFault fault) : m_real(real), m_fault(fault)
    {}
    std::shared_ptr<Workbook> Add() override
    {
        std::shared_ptr<Workbook> book = m_real.Add();
        // A null from the real Add is passed on as null. Wrapping it would dereference it in
        // FaultyWorkbook's constructor, and expectQuit depends on seeing the null after Quit.
        return book ? std::make_shared<FaultyWorkbook>(std::move(book), m_fault) : nullptr;
    }
    std::size_t Count() const override { return m_real.Count(); }

private:
    spreadsheet::Workbooks& m_real;
    SheetFault m_fault;
};

class FaultyApplication : public Application {
public:
    FaultyApplication(std::shared_ptr<Application> real, SheetFault fault)
        : m_real(std::move(real)), m_workbooks(m_real->Workbooks(), fault)
    {}
    void setVisible(bool visible) override { m_real->setVisible(visible); }
    bool Visible() const override { return m_real->Visible(); }
    spreadsheet::Workbooks& Workbooks() override { return m_workbooks; }
    spreadsheet::EndResult quit(bool force) override { return m_real->Quit(force); }

private:
    std::shared_ptr<Application> m_real;
    FaultyWorkbooks m_workbooks;
};

} // namespace
} // namespace patchsheet

namespace patchsheet::testing {
// Test output names the application rather than dumping its bytes.
void PrintTo(const NamedApplication& application, std::ostream* out)
{
    *out << application.name;
}
} // namespace patchsheet::testing

namespace patchsheet {
namespace {

class ApplicationTest : public ::testing::TestWithParam<NamedApplication> {
protected:
    ApplicationTest() : m_root(m_dir.path().toStdString())
    {
        fs::create_directory(m_root / "home");
        // The value is copied into a string because the pointer from getenv may not survive the
        // setenv that follows. The null check is needed since a std::string cannot be built from a
        // null pointer.
        m_oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", (m_root / "home").c_str(), 1);
    }
    ~ApplicationTest() override
    {
        // The window goes first, while HOME still points into the temporary folder, so whatever it
        // does on its way out happens there.
        m_form.reset();
        ::setenv("HOME", m_oldHome.c_str(), 1);
    }
    void SetUp() override
    {
        // The trial application reports to m_probe, not m_prompts, so anything it might ask while
        // starting cannot show up in the transcripts the tests compare. Skipping in SetUp keeps
        // the test body from running, which is why the bodies use the factory's result without a
        // null check.
        if (!GetParam().make(m_probe))
            GTEST_SKIP() << GetParam().name << " is not available here";
    }

    std::string at(const std::string& relative) const { return (m_root / relative).string(); }

    // A Form1 whose Open dialog picks `picked` (empty: never used).
    Form1& form(const std::string& picked = std::string())
    {
        m_form = std::make_unique<Form1>(std::make_unique<PresetDialog>(picked), m_prompts, [this] {
            m_app = GetParam().make(m_prompts);
            return m_app;
        });
        m_form->show();
        return *m_form;
    }
    // A Form1 that has loaded, parsed and exported the listing at `path`.
    Form1& exported(const std::string& path)
    {
        Form1& window = form(path);
        window.Command2_Click();
        window.Command4_Click();
        window.Command1_Click();
        return window;
    }
    // Loads the listing at `path` and exports it to the application whose sheets
    // show `fault`.
    void exportWithFault(const std::string& path, SheetFault fault,
                         const spreadsheet::ExportOptions& options = {})
    {
        m_form =
            std::make_unique<Form1>(std::make_unique<PresetDialog>(path), m_prompts, [this, fault] {
                m_app = std::make_shared<FaultyApplication>(GetParam().make(m_prompts), fault);
                return m_app;
            });
        m_form->setExportOptions(options);
        m_form->Command2_Click();
        m_form->Command4_Click();
        m_form->Command1_Click();
    }
    std::string writeListing(const std::string& name, const Listing& listing)
    {
        std::ofstream(at(name), std::ios::binary) << listing.text;
        return at(name);
    }
    void expectRows(const std::string& path, const Rows& rows)
    {
        const testing::ReadBack back = readBack(path);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_TRUE(back.allText);
        ASSERT_EQ(back.rows.size(), testing::trimmed(rows).size());
        for (std::size_t i = 0; i < back.rows.size(); ++i)
            EXPECT_EQ(back.rows[i], rows[i]) << "row " << i + 1;
    }
    // The prompts as "kind text", the folder written as $D.
    std::vector<std::string> asked() const { return m_prompts.transcript(m_root.string()); }
    // The question before the close replaces the listing `name` with its workbook.
    static std::string replaceQuestion(const std::string& name)
    {
        const std::string format = name.ends_with(".xml")   ? "XML Spreadsheet 2003"
                                   : name.ends_with(".csv") ? "CSV"
                                                            : "Excel workbook";
        return "yesno Replace the listing \"" + name + "\" with its workbook (" + format + ")?";
    }
    // After Quit the application takes no new work.
    void expectQuit()
    {
        ASSERT_TRUE(m_app);
        EXPECT_FALSE(m_app->Visible());
        EXPECT_EQ(m_app->Workbooks().Count(), 0u);
        EXPECT_EQ(m_app->Workbooks().Add(), nullptr);
    }

    // The declaration order matters. m_root is built from m_dir, and destruction runs in reverse:
    // the window goes before the application, the application before the prompts it was given by
    // reference, and the folder is removed last.
    QTemporaryDir m_dir;
    fs::path m_root;
    std::string m_oldHome;
    RecordedPrompts m_prompts;
    RecordedPrompts m_probe;
    std::shared_ptr<Application> m_app;
    std::unique_ptr<Form1> m_form;
};

// ---- the object model ----

TEST_P(ApplicationTest, nominalWorkbooksAreNamedInTurnAndHoldSheet1)
{
    const std::shared_ptr<Application> app = GetParam().make(m_prompts);
    const std::shared_ptr<Workbook> first = app->Workbooks().Add();
    const std::shared_ptr<Workbook> second = app->Workbooks().Add();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Name(), "Book1");
    EXPECT_EQ(second->Name(), "Book2");
    EXPECT_EQ(app->Workbooks().Count(), 2u);
    EXPECT_EQ(first->Sheets().Count(), 1u);
    const std::shared_ptr<spreadsheet::Worksheet> sheet = first->Sheets().Item("Sheet1");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->Name(), "Sheet1");
    // A second handle to the same sheet, asked for in another case. The write through one handle
    // and the read through the other show that both reach the same cells rather than copies.
    const std::shared_ptr<spreadsheet::Worksheet> again = first->Sheets().Item("sheet1");
    ASSERT_TRUE(again); // names ignore letter case
    sheet->Cells(1, 1).setValue("first");
    EXPECT_EQ(again->Cells(1, 1).Value(), "first");
    EXPECT_EQ(first->Sheets().Item("Sheet2"), nullptr);
    // The write to Book1 must not show in Book2, and a cell never written reads as an empty
    // string, not as an error.
    EXPECT_EQ(second->Sheets().Item("Sheet1")->Cells(1, 1).Value(), "");
    app->Quit();
}

TEST_P(ApplicationTest, nominalCellsHoldExactlyTheTextTheyAreHanded)
{
    const std::shared_ptr<Application> app = GetParam().make(m_prompts);
    const std::shared_ptr<Workbook> book = app->Workbooks().Add();
    const std::shared_ptr<spreadsheet::Worksheet> sheet = book->Sheets().Item("Sheet1");
    const std::vector<std::string> texts = {"00123",
                                            "1/2",
                                            "=1+1",
                                            "TRUE",
                                            "P1 ",
                                            " a\tb\r\nc",
                                            "Gr\xC3\xBC\xC3\x9F"
                                            "e",
                                            "50%",
                                            "1e5",
                                            "'quoted"};
    // Rows count from 1 and the vector from 0, hence the + 1. The texts go into column 2 so that
    // the later check on Cells(1, 1) can show that nothing strayed into column 1.
    for (std::size_t i = 0; i < texts.size(); ++i)
        sheet->Cells(static_cast<std::int64_t>(i) + 1, 2).setValue(texts[i]);
    // What the application shows for each text: the text itself, but for
    // how it holds a line break.
    auto held = [](std::string text) {
        if (GetParam().lineBreaks == testing::LineBreaks::AsLineFeeds) {
            // A CR followed by an LF is replaced as a pair, any other CR alone. In " a\tb\r\nc"
            // the CR is at index 4, so two characters become one LF. The size check comes first so
            // that a CR at the very end is not read past.
            for (std::size_t at = text.find('\r'); at != std::string::npos;
                 at = text.find('\r', at))
                text.replace(at, at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1, 1, '\n');
        }
        return text;
    };
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(sheet->Cells(static_cast<std::int64_t>(i) + 1, 2).Value(), held(texts[i]))
            << "text " << i;
    EXPECT_EQ(sheet->Cells(1, 1).Value(), "");
    book->Close(false, std::string());
    app->Quit();
}

TEST_P(ApplicationTest, nominalCloseWithoutSavingWritesNothingAndAsksNothing)
{
    const std::shared_ptr<Application> app = GetParam().make(m_prompts);
    const std::shared_ptr<Workbook> book = app->Workbooks().Add();
    book->Sheets().Item("Sheet1")->Cells(1, 1).setValue("x");
    // A file name is passed on purpose: with saveChanges false it must be ignored, so "never.xlsx"
    // may not appear in the folder listing below.
    const spreadsheet::CloseResult result = book->Close(false, at("never.xlsx"));
    EXPECT_FALSE(result.saved);
    EXPECT_FALSE(book->isOpen());
    EXPECT_EQ(app->Workbooks().Count(), 0u);
    app->Quit();
    EXPECT_TRUE(m_prompts.records.empty());
    EXPECT_EQ(namesUnder(m_root), std::vector<std::string>{"home"});
}

TEST_P(ApplicationTest, nominalQuitOffersOnlyWorkbooksWithUnsavedChanges)
{
    const std::shared_ptr<Application> app = GetParam().make(m_prompts);
    const std::shared_ptr<Workbook> changed = app->Workbooks().Add();   // Book1
    const std::shared_ptr<Workbook> untouched = app->Workbooks().Add(); // Book2
    const std::shared_ptr<Workbook> saved = app->Workbooks().Add();     // Book3
    changed->Sheets().Item("Sheet1")->Cells(1, 1).setValue("a");
    saved->Sheets().Item("Sheet1")->Cells(1, 1).setValue("c");
    // This close both saves Book3 and takes it out of the open workbooks, so Quit has nothing to
    // ask about it.
    ASSERT_TRUE(saved->Close(true, at("book3.csv")).saved);
    m_prompts.yesNoAnswers = {true};
    // Quit suggests Book1.xlsx in the home folder, but the answer names a .csv. The file is
    // expected under the picked name, not the suggested one.
    m_prompts.saveAsAnswers = {at("book1.csv")};
    app->Quit();
    EXPECT_EQ(asked(), (std::vector<std::string>{
                           "yesno Do you want to save the changes you made to \"Book1\"?",
                           "saveas $D/home/Book1.xlsx"}));
    expectRows(at("book1.csv"), {{"a"}});
    EXPECT_FALSE(changed->isOpen());
    EXPECT_FALSE(untouched->isOpen());
}

// Values that a writer or a reader easily changes, each saved in every format
// and read back by LibreOffice headless: exactly the text, but for how each
// application and LibreOffice's readers hold a line break, and for the
// characters a format cannot hold, which the save names and mends after Yes.
struct SpecialValue {
    const char* name;
    std::string text;
};
// The order is part of the tests: entry i is written to row i + 1, so the control character, NUL
// and noncharacter land in B16, B17 and B18, the cells the expected questions name. The
// noncharacter must stay last, because the first save leaves it out by taking one value fewer. The
// NUL entry gives its length, 6, since a plain literal would end at the NUL.
const std::vector<SpecialValue> kSpecialValues = {
    {"literal office escape", "_x0041_"},
    {"escaped office escape", "_x005F_x0041_"},
    {"formula", "=1+1"},
    {"plus", "+1"},
    {"minus", "-5"},
    {"at", "@x"},
    {"markup", "<a href=\"x\">&amp;</a>"},
    {"CDATA end", "a]]>b"},
    {"tab inside", "a\tb"},
    {"tab first", "\tfirst"},
    {"line feed", "line\nfeed"},
    {"CRLF", "cr\r\nlf"},
    {"lone CR", "lone\rcr"},
    {"blanks around", "  both  "},
    {"non-ASCII", "Gr\xC3\xBC\xC3\x9F"
                  "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
    {"control character", "bell\x07"},
    {"NUL", std::string("nul\0in", 6)},
    {"noncharacter", "non\xEF\xBF\xBE"},
};

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: an empty string is found at every position and the
// loop would not end.
std::string replaced(std::string s, const std::string& from, const std::string& to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// What LibreOffice reads back of `text` saved by `application` in `format`.
std::string readByLibreOffice(const NamedApplication& application, sheetfile::FileFormat format,
                              std::string text)
{
    using sheetfile::FileFormat;
    // U+FFFD in UTF-8, the character that stands in for one the format cannot hold. The steps
    // below follow the value's path: first what the application does to line breaks, then the mend
    // at saving, then what LibreOffice's reader does.
    const std::string fffd = "\xEF\xBF\xBD";
    if (application.lineBreaks == testing::LineBreaks::AsLineFeeds)
        text = replaced(replaced(text, "\r\n", "\n"), "\r", "\n");
    if (format != FileFormat::Csv)
        text = replaced(text, "\xEF\xBF\xBE", fffd); // mended after Yes
    switch (format) {
    case FileFormat::Xlsx:
        // Only the pair is folded here. A lone CR is expected back unchanged, unless the
        // application had already turned it into a line feed above.
        return replaced(text, "\r\n", "\n"); // LibreOffice holds a CRLF as a line feed
    case FileFormat::Xml2003:
        // The one-character strings are built with an explicit length because a NUL passed as a C
        // string would be empty. So "bell\x07" is expected as "bell" followed by U+FFFD.
        for (char c : {'\x07', '\0'})
            text = replaced(text, std::string(1, c), fffd); // mended after Yes
        return text;
    case FileFormat::Csv:
        // The apostrophe guard is part of the file; LibreOffice's CSV import
        // keeps a line break as a line feed and drops NUL.
        if (std::string("=+-@\t\r").find(text.front()) != std::string::npos)
            text.insert(text.begin(), '\'');
        // The pair has to go before the lone CR; the other way round, a CRLF would become two line
        // feeds. With the NUL removed, "nul\0in" is expected as "nulin", while "\tfirst" has
        // gained its apostrophe and keeps the tab after it.
        return replaced(replaced(replaced(text, "\r\n", "\n"), "\r", "\n"), std::string(1, '\0'),
                        "");
    }
    return text;
}

TEST_P(ApplicationTest, nominalSpecialValuesReadBackThroughLibreOfficeInEveryFormat)
{
    // This test reads back through LibreOffice alone, so without it there is nothing to compare
    // and the test is skipped with the reason given.
    if (const std::string why = testing::officeUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    using sheetfile::FileFormat;
    const std::shared_ptr<Application> app = GetParam().make(m_prompts);
    // The first save holds what every format holds, so that it asks nothing
    // (Calc's own .xlsx filter would write it, but for the escape-like texts,
    // which send it through patchsheet's writer); the others add a
    // noncharacter and go through the question and the mend.
    struct Save {
        FileFormat format;
        const char* name;
        std::size_t values;
        const char* named; // what the question names; empty: no question
    };
    const std::size_t all = kSpecialValues.size();
    // With 18 values, the first save writes 17 and expects silence. The .xlsx question names only
    // B18, so the control character and the NUL must pass without one there, whereas .xml asks
    // about all three cells. The .csv entry takes every value and expects no question.
    const Save saves[] = {
        {FileFormat::Xlsx, "held.xlsx", all - 1, ""},
        {FileFormat::Xlsx, "special.xlsx", all, "Cell B18 holds U+FFFE or U+FFFF"},
        {FileFormat::Xml2003, "special.xml", all, "Cells B16, B17 and B18 hold control characters"},
        {FileFormat::Csv, "special.csv", all, ""}};
    for (const Save& save : saves) {
        SCOPED_TRACE(save.name);
        const std::shared_ptr<Workbook> book = app->Workbooks().Add();
        const std::shared_ptr<spreadsheet::Worksheet> sheet = book->Sheets().Item("Sheet1");
        for (std::size_t i = 0; i < save.values; ++i) {
            // Column 1 holds a label, so each row is expected to read back as exactly two cells,
            // with the value under test in the second.
            sheet->Cells(static_cast<std::int64_t>(i) + 1, 1).setValue(kSpecialValues[i].name);
            sheet->Cells(static_cast<std::int64_t>(i) + 1, 2).setValue(kSpecialValues[i].text);
        }
        // The prompts are shared by all four saves, so the records are cleared to count only this
        // save's questions. The Yes is set afresh each time, whether or not it will be used.
        m_prompts.records.clear();
        m_prompts.yesNoAnswers = {true};
        ASSERT_TRUE(book->Close(true, at(save.name)).saved);
        // Only what the format cannot hold is asked about, and only then.
        const auto questions = m_prompts.ofKind(RecordedPrompts::Kind::YesNo);
        if (std::string(save.named).empty()) {
            EXPECT_TRUE(questions.empty());
        } else {
            // One question has to cover all the affected cells together; a separate question for
            // each cell would fail here.
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_NE(questions[0].text.find(save.named), std::string::npos) << questions[0].text;
        }

        const testing::ReadBack back = testing::officeReadBack(at(save.name));
        ASSERT_TRUE(back.ok) << back.error;
        ASSERT_EQ(back.rows.size(), save.values);
        for (std::size_t i = 0; i < save.values; ++i) {
            ASSERT_EQ(back.rows[i].size(), 2u) << kSpecialValues[i].name;
            EXPECT_EQ(back.rows[i][1],
                      readByLibreOffice(GetParam(), save.format, kSpecialValues[i].text))
                << kSpecialValues[i].name;
        }
    }
    app->Quit();
}

// A cell longer than .xlsx holds is named before the save, never cut unasked:
// No leads to Save As (a .csv holds it whole), Yes cuts it at the limit.
TEST_P(ApplicationTest, nominalACellTooLongForXlsxIsNamedAndCutOnlyAfterYes)
{
    const std::shared_ptr<Application> app = GetParam().make(m_prompts);
    const std::string longText = std::string(40'000, 'L') + "end";
    const std::string question =
        "yesno Not every cell can be saved as it is in \"long.xlsx\":\nCell B1 holds more than "
        "the 32767 characters a cell of an .xlsx file can hold; it would be cut after the "
        "32767th.\n\nDo you want to save it with these cells changed so? Choose No to pick "
        "another name or format in Save As: a .csv file holds every value.";
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        const std::shared_ptr<Workbook> book = app->Workbooks().Add();
        book->Sheets().Item("Sheet1")->Cells(1, 2).setValue(longText);
        m_prompts.records.clear();
        m_prompts.yesNoAnswers = {yes};
        m_prompts.saveAsAnswers = {at("long.csv")};
        const spreadsheet::CloseResult result = book->Close(true, at("long.xlsx"));
        ASSERT_TRUE(result.saved);
        if (yes) {
            EXPECT_EQ(asked(), std::vector<std::string>{question});
            expectRows(at("long.xlsx"), {{"", std::string(32'767, 'L')}});
        } else {
            EXPECT_EQ(asked(), (std::vector<std::string>{question, "saveas $D/long.xlsx"}));
            EXPECT_FALSE(fs::exists(at("long.xlsx")));
            expectRows(at("long.csv"), {{"", longText}});
        }
    }
    app->Quit();
}

// ---- the link and the export, through the window ----

TEST_P(ApplicationTest, flowNoExportThenCloseSavesNothingAndQuits)
{
    const Listing listing = makeListing(3);
    const std::string path = writeListing("listing.xml", listing);
    Form1& window = form(path);
    // These two clicks load the listing; without Command1 no workbook is added. Closing must then
    // leave the file as it was, byte for byte, and still quit the application.
    window.Command2_Click();
    window.Command4_Click();
    window.close();
    EXPECT_TRUE(m_prompts.records.empty());
    EXPECT_EQ(contentOf(path), listing.text);
    EXPECT_EQ(namesUnder(m_root), (std::vector<std::string>{"home", "listing.xml"}));
    expectQuit();
}

TEST_P(ApplicationTest, flowExportWithNoFileEverLoadedGoesToSaveAs)
{
    Form1& window = form();
    window.Command1_Click();
    EXPECT_TRUE(m_app->Visible());
    // With no listing loaded there is no path to save to, so the close suggests the workbook's own
    // name in the home folder. The workbook is saved although it has no rows, and must still
    // contain Sheet1.
    m_prompts.saveAsAnswers = {at("picked.xlsx")};
    window.close();
    EXPECT_EQ(asked(), std::vector<std::string>{"saveas $D/home/Book1.xlsx"});
    expectRows(at("picked.xlsx"), {});
    EXPECT_EQ(readBack(at("picked.xlsx")).sheets, std::vector<std::string>{"Sheet1"});
    expectQuit();
}

TEST_P(ApplicationTest, flowLoadExportCloseReplacesTheListingAfterYes)
{
    const Listing listing = makeListing(60);
    const std::string path = writeListing("listing.xml", listing);
    ::chmod(path.c_str(), 0640);
    Form1& window = exported(path);
    ASSERT_EQ(window.entries().size(), 60u);
    m_prompts.yesNoAnswers = {true};
    window.close();

    EXPECT_EQ(asked(), std::vector<std::string>{replaceQuestion("listing.xml")});
    expectRows(path, listing.rows);
    EXPECT_TRUE(window.everythingSaved());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(namesUnder(m_root), (std::vector<std::string>{"home", "listing.xml"}));
    expectQuit();
}

TEST_P(ApplicationTest, flowNoThenCancelInSaveAsPutsTheCloseOffAndTheNextAsksAgain)
{
    const Listing listing = makeListing(5);
    const std::string path = writeListing("listing.xml", listing);
    Form1& window = exported(path);
    m_prompts.yesNoAnswers = {false};
    m_prompts.saveAsAnswers = {std::nullopt};
    EXPECT_FALSE(window.close());

    EXPECT_EQ(asked(),
              (std::vector<std::string>{replaceQuestion("listing.xml"), "saveas $D/listing.xml"}));
    EXPECT_EQ(contentOf(path), listing.text);
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(window.workbook() && window.workbook()->isOpen());
    EXPECT_EQ(window.entries().size(), 5u);
    EXPECT_EQ(m_app->Workbooks().Count(), 1u);

    m_prompts.records.clear();
    m_prompts.yesNoAnswers = {true};
    EXPECT_TRUE(window.close());
    EXPECT_EQ(asked(), std::vector<std::string>{replaceQuestion("listing.xml")});
    expectRows(path, listing.rows);
    EXPECT_TRUE(window.everythingSaved());
    expectQuit();
}

// An earlier workbook's Save As cancelled puts the close off too; the newest,
// saved by then, is not asked for again.
TEST_P(ApplicationTest, flowACancelledSaveAsOfAnEarlierWorkbookAsksOnlyForItNextTime)
{
    const Listing listing = makeListing(4);
    const std::string path = writeListing("listing.xml", listing);
    Form1& window = exported(path);
    window.Command1_Click();
    m_prompts.yesNoAnswers = {true, true};
    m_prompts.saveAsAnswers = {std::nullopt};
    EXPECT_FALSE(window.close());
    const std::string offerBook1 = "yesno Do you want to save the changes you made to \"Book1\"?";
    EXPECT_EQ(asked(), (std::vector<std::string>{replaceQuestion("listing.xml"), offerBook1,
                                                 "saveas $D/home/Book1.xlsx"}));
    expectRows(path, listing.rows);
    EXPECT_EQ(m_app->Workbooks().Count(), 1u);

    m_prompts.records.clear();
    m_prompts.yesNoAnswers = {true};
    m_prompts.saveAsAnswers = {at("first.xlsx")};
    EXPECT_TRUE(window.close());
    EXPECT_EQ(asked(), (std::vector<std::string>{offerBook1, "saveas $D/home/Book1.xlsx"}));
    expectRows(at("first.xlsx"), listing.rows);
    EXPECT_TRUE(window.everythingSaved());
    expectQuit();
}

// A window that goes without a close it could put off (destroyed, as at the
// desktop session's end) loses what the user then leaves unsaved.
TEST_P(ApplicationTest, robustnessAnEndThatCannotWaitLosesWhatACancelLeftUnsaved)
{
    const Listing listing = makeListing(3);
    const std::string path = writeListing("listing.xml", listing);
    exported(path);
    m_prompts.yesNoAnswers = {false};
    m_prompts.saveAsAnswers = {std::nullopt};
    m_form.reset();
    EXPECT_EQ(asked(),
              (std::vector<std::string>{replaceQuestion("listing.xml"), "saveas $D/listing.xml"}));
    EXPECT_EQ(contentOf(path), listing.text);
    expectQuit();
}

TEST_P(ApplicationTest, flowTwoExportsSaveTheSecondAndOfferTheFirstAtQuit)
{
    const Listing listing = makeListing(8);
    const std::string path = writeListing("listing.xml", listing);
    Form1& window = exported(path);
    window.Command1_Click();
    ASSERT_EQ(window.workbook()->Name(), "Book2");
    m_prompts.yesNoAnswers = {true, true};
    m_prompts.saveAsAnswers = {at("first.xlsx")};
    window.close();

    EXPECT_EQ(asked(), (std::vector<std::string>{
                           replaceQuestion("listing.xml"),
                           "yesno Do you want to save the changes you made to \"Book1\"?",
                           "saveas $D/home/Book1.xlsx"}));
    expectRows(path, listing.rows);
    expectRows(at("first.xlsx"), listing.rows);
    expectQuit();
}

// The workbook keeps what Export wrote whatever becomes of the entries:
// parsed again (the list moves to more room), cut back and appended over,
// then gone before the workbook is saved.
TEST_P(ApplicationTest, nominalExportedCellsOutliveTheEntries)
{
    const Listing listing = makeListing(6);
    // Held by pointer so that the list can be destroyed while the workbook is still open.
    auto entries = std::make_unique<EntryList>();
    reducePatchStates(listing.text, *entries);
    const std::shared_ptr<Application> app = GetParam().make(m_prompts);
    std::shared_ptr<Workbook> book;
    const spreadsheet::ExportResult result = spreadsheet::exportEntries(*app, book, *entries);
    ASSERT_TRUE(book);
    EXPECT_EQ(result.written, listing.rows.size());
    reducePatchStates(listing.text, *entries);
    entries->truncate(2);
    // After the cut to two entries this one takes the third place. Cells that merely pointed into
    // the list's storage could now show "overwritten" or read freed memory.
    entries->append("overwritten", "too");
    entries.reset();
    // Row 6, column 2 is rows[5][1], "MS5 ": cells count from 1, the expected rows from 0. It lies
    // past the cut, so the list no longer had it even before it was destroyed.
    EXPECT_EQ(book->Sheets().Item("Sheet1")->Cells(6, 2).Value(), listing.rows[5][1]);
    ASSERT_TRUE(book->Close(true, at("kept.xlsx")).saved);
    expectRows(at("kept.xlsx"), listing.rows);
    app->Quit();
}

TEST_P(ApplicationTest, edgeAnEmptyListStillAddsAndShowsAWorkbook)
{
    const Listing listing = makeListing(0);
    const std::string path = writeListing("listing.xml", listing);
    Form1& window = exported(path);
    ASSERT_TRUE(window.workbook());
    EXPECT_TRUE(m_app->Visible());
    EXPECT_EQ(window.workbook()->Sheets().Item("Sheet1")->Cells(1, 1).Value(), "");
    m_prompts.yesNoAnswers = {true};
    window.close();

    // Nothing was written, so Quit has nothing to offer.
    EXPECT_EQ(asked(), std::vector<std::string>{replaceQuestion("listing.xml")});
    expectRows(path, {});
    expectQuit();
}

// Export spills past a sheet's last row (three rows here) into Sheet2, Sheet3,
// …; every saved format keeps every row, in order: .xlsx and .xml as sheets,
// read back by openpyxl or Python's XML parser and by LibreOffice, and .csv
// as one run of rows.
TEST_P(ApplicationTest, flowEntriesPastTheLastRowGoOnInTheNextSheetsAndAreAllSaved)
{
    const Listing listing = makeListing(8);
    // Eight rows at three to a sheet give 3, 3 and 2, so the last sheet is only partly filled.
    const std::vector<Rows> bySheet = {
        {listing.rows.begin(), listing.rows.begin() + 3},
        {listing.rows.begin() + 3, listing.rows.begin() + 6},
        {listing.rows.begin() + 6, listing.rows.end()},
    };
    const std::vector<std::string> names = {"Sheet1", "Sheet2", "Sheet3"};
    for (const char* extension : {".xlsx", ".xml", ".csv"}) {
        SCOPED_TRACE(extension);
        m_prompts.records.clear();
        // The same listing text is written whatever the extension; the extension matters when the
        // close saves over that path.
        const std::string path = writeListing(std::string("listing") + extension, listing);
        Form1& window = form(path);
        window.setExportOptions({.rowsPerSheet = 3});
        window.Command2_Click();
        window.Command4_Click();
        window.Command1_Click();
        EXPECT_TRUE(m_prompts.records.empty()) << "an export that spills is silent too";
        spreadsheet::Sheets& sheets = window.workbook()->Sheets();
        ASSERT_EQ(sheets.Count(), 3u);
        // The eighth entry, index 7, is the second row of the third sheet. The row after it must
        // be empty, which shows that the export stopped there.
        EXPECT_EQ(sheets.Item("Sheet3")->Cells(2, 2).Value(), listing.rows[7][1]);
        EXPECT_EQ(sheets.Item("Sheet3")->Cells(3, 1).Value(), "");
        m_prompts.yesNoAnswers = {true};
        window.close();
        EXPECT_EQ(asked(),
                  std::vector<std::string>{replaceQuestion("listing" + std::string(extension))});
        if (std::string(extension) == ".csv") {
            // The guard against formulas: a leading apostrophe.
            Rows guarded = listing.rows;
            // Looks at each cell's first character, so "-5 " becomes "'-5 " and "+1 " becomes "'+1
            // ", while "00123 " stays as it is.
            for (auto& row : guarded)
                for (auto& cell : row)
                    if (std::string_view("=+-@").find(cell.front()) != std::string_view::npos)
                        cell.insert(0, 1, '\'');
            expectRows(path, guarded);
            // A .csv has no sheets, so the comparison sheet by sheet below does not apply to it.
            continue;
        }
        for (std::size_t i = 0; i < bySheet.size(); ++i) {
            const testing::ReadBack back = readBack(path, static_cast<int>(i));
            ASSERT_TRUE(back.ok) << back.error;
            EXPECT_EQ(back.sheets, names);
            EXPECT_EQ(back.rows, bySheet[i]) << names[i];
        }
        const testing::OfficeReadBack office = testing::readBackThroughLibreOffice(path);
        ASSERT_TRUE(office.ok) << office.error;
        EXPECT_EQ(office.sheets, names);
        EXPECT_EQ(office.rows, bySheet);
    }
}

// An export that cannot go on in the next sheet says how far it came, and the
// close still saves the rows written.
TEST_P(ApplicationTest, robustnessANextSheetRefusedOrLostStopsTheExportWithAMessage)
{
    const struct {
        const char* intent;
        SheetFault fault;
        std::string message;
    } cases[] = {
        {"Add refused", SheetFault::AddRefused,
         "message Export to Excel: The spreadsheet application could not add a sheet named "
         "\"Sheet2\" to the new workbook. 3 of 5 entries were written."},
        {"added sheet lost", SheetFault::AddedSheetLost,
         "message Export to Excel: The new workbook has no sheet named \"Sheet2\" any longer. 3 of "
         "5 "
         "entries were written."},
    };
    const Listing listing = makeListing(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.intent);
        m_prompts.records.clear();
        const std::string path = writeListing("listing.xlsx", listing);
        exportWithFault(path, c.fault, {.rowsPerSheet = 3});
        EXPECT_EQ(m_prompts.titledTranscript(), std::vector<std::string>{c.message});
        ASSERT_EQ(m_prompts.records.size(), 1u);
        EXPECT_EQ(m_prompts.records[0].icon, Prompts::Icon::Stop);
        m_prompts.records.clear();
        m_prompts.yesNoAnswers = {true};
        m_form->close();
        EXPECT_EQ(asked(), std::vector<std::string>{replaceQuestion("listing.xlsx")});
        const testing::ReadBack back = readBack(path);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.rows, Rows(listing.rows.begin(), listing.rows.begin() + 3));
    }
}

// A workbook whose first sheet is gone takes no entry, and the message counts
// them in the singular for one.
TEST_P(ApplicationTest, robustnessAFirstSheetGoneWritesNothingAndCountsTheEntries)
{
    const struct {
        int entries;
        std::string written;
    } cases[] = {
        {1, "0 of 1 entry was written."},
        {2, "0 of 2 entries were written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        m_prompts.records.clear();
        const std::string path = writeListing("listing.csv", makeListing(c.entries));
        exportWithFault(path, SheetFault::NoSheet);
        EXPECT_EQ(m_prompts.titledTranscript(),
                  std::vector<std::string>{"message Export to Excel: The new workbook has no "
                                           "sheet named \"Sheet1\" any longer. " +
                                           c.written});
        m_prompts.yesNoAnswers = {true};
        m_form->close();
    }
}

// The rows go over in blocks of 16,384, the sheet looked up for each: one
// gone after the first block stops the export, which counts that block.
TEST_P(ApplicationTest, robustnessASheetLostAfterABlockCountsTheRowsOfTheBlocksWritten)
{
    const Listing listing = makeListing(16'390);
    const std::string path = writeListing("listing.csv", listing);
    exportWithFault(path, SheetFault::LostAfterAnItem);
    EXPECT_EQ(m_prompts.titledTranscript(),
              std::vector<std::string>{"message Export to Excel: The new workbook has no sheet "
                                       "named \"Sheet1\" any longer. 16384 of 16390 entries "
                                       "were written."});
    m_prompts.records.clear();
    m_prompts.yesNoAnswers = {true};
    m_form->close();
    const testing::ReadBack back = readBack(path);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.rows.size(), 16'384u);
    EXPECT_EQ(back.rows.back(), listing.rows[16'383]);
}

TEST_P(ApplicationTest, edgeAddOfASheetNameTakenOrEmptyGivesNothing)
{
    const std::shared_ptr<Application> app = GetParam().make(m_prompts);
    const std::shared_ptr<Workbook> book = app->Workbooks().Add();
    const std::shared_ptr<spreadsheet::Worksheet> added = book->Sheets().Add("Sheet2");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->Name(), "Sheet2");
    added->Cells(1, 1).setValue("on the second sheet");
    EXPECT_EQ(book->Sheets().Item("sheet2")->Cells(1, 1).Value(), "on the second sheet");
    EXPECT_EQ(book->Sheets().Item("Sheet1")->Cells(1, 1).Value(), "");
    // Taken despite the different case, since sheet names are matched without regard to it.
    // Neither refused name may leave a sheet behind, so the count stays at 2.
    EXPECT_EQ(book->Sheets().Add("sheet1"), nullptr);
    EXPECT_EQ(book->Sheets().Add(""), nullptr);
    EXPECT_EQ(book->Sheets().Count(), 2u);
    book->Close(false, std::string());
    app->Quit();
}

// GoogleTest evaluates the parameter list during its initialization in main(), not here, so
// applications registered from other source files are included whatever the order of static
// initialization. The names have to differ, because GoogleTest rejects duplicate parameter names.
INSTANTIATE_TEST_SUITE_P(Applications, ApplicationTest,
                         ::testing::ValuesIn(testing::registeredApplications()),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace patchsheet
