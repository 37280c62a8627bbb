// The window's steps tell how far they are: real Form1 offscreen, real
// listings on disk, the built-in spreadsheet, and the real progress dialog
// driven by a test clock.
#include "listings.h"
#include "recordedprompts.h"
#include "scripteddialog.h"
#include "sheetfile/sheetwriter.h"
#include "spreadsheet/builtin/builtinapplication.h"
#include "window/form1.h"
#include "window/qtprogress.h"

#include <QApplication>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace patchsheet {
namespace {

using testing::listing;
using testing::RecordedPrompts;
using testing::ScriptedDialog;

// Enough patches for several reports from every step, few enough for two cores.
constexpr int kPatches = 20000;

// What a step told, as "begin Parse", "8192 of 20000 rows", "end"; each
// report is also handed on to `next` and to `onAdvance`.
class RecordedProgress : public Progress {
public:
    void begin(std::string_view step) override
    {
        records.push_back("begin " + std::string(step));
        if (next)
            next->begin(step);
    }
    void advance(std::size_t done, std::size_t total, Unit unit) override
    {
        records.push_back(std::to_string(done) + " of " + std::to_string(total) +
                          (unit == Unit::Rows ? " rows" : " bytes"));
        if (next)
            next->advance(done, total, unit);
        if (onAdvance)
            onAdvance();
    }
    void end() override
    {
        records.push_back("end");
        if (next)
            next->end();
    }

    std::vector<std::string> records;
    Progress* next = nullptr;
    std::function<void()> onAdvance;
};

class ProgressTest : public ::testing::Test {
public: // the cases below act on the fixture
    ProgressTest()
    {
        m_form =
            std::make_unique<Form1>(std::make_unique<ScriptedDialog>(m_answers), m_prompts, [this] {
                return spreadsheet::makeBuiltinApplication(m_prompts, m_progress);
            });
        m_form->setProgress(m_progress);
        m_form->show();
        m_path = m_dir.filePath(QStringLiteral("listing.xml")).toStdString();
        m_text = listing(0, kPatches);
        std::ofstream(m_path, std::ios::binary) << m_text;
    }

    QPushButton* button(const char* name) { return m_form->findChild<QPushButton*>(name); }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    void loadText()
    {
        m_answers.push_back(m_path);
        click("Command2");
    }
    // The records from `from` on: what the last step told.
    std::vector<std::string> since(std::size_t from) const
    {
        return {m_progress.records.begin() + static_cast<std::ptrdiff_t>(from),
                m_progress.records.end()};
    }

    QTemporaryDir m_dir;
    RecordedPrompts m_prompts;
    std::deque<std::optional<std::string>> m_answers;
    RecordedProgress m_progress;
    std::unique_ptr<Form1> m_form;
    std::string m_path;
    std::string m_text;
};

std::vector<std::string> rowsEvery4096(std::size_t total)
{
    std::vector<std::string> rows;
    for (std::size_t done = kProgressRows; done < total; done += kProgressRows)
        rows.push_back(std::to_string(done) + " of " + std::to_string(total) + " rows");
    return rows;
}

TEST_F(ProgressTest, EveryStepReportsItsNameAndCountsInOrder)
{
    loadText();
    const std::string bytes = std::to_string(m_text.size());
    EXPECT_EQ(m_progress.records, (std::vector<std::string>{
                                      "begin LoadText", bytes + " of " + bytes + " bytes", "end"}));

    std::size_t from = m_progress.records.size();
    click("Command4");
    std::vector<std::string> parse = since(from);
    ASSERT_GE(parse.size(), 4u);
    EXPECT_EQ(parse.front(), "begin Parse");
    EXPECT_EQ(parse.back(), "end");
    // One report per 4096 elements, each further into the text than the last.
    EXPECT_EQ(parse.size() - 2, kPatches / kProgressRows);
    std::size_t last = 0;
    for (std::size_t i = 1; i + 1 < parse.size(); ++i) {
        SCOPED_TRACE(parse[i]);
        std::size_t at = 0;
        char rest[32] = {};
        ASSERT_EQ(std::sscanf(parse[i].c_str(), "%zu of %31[^\n]", &at, rest), 2);
        EXPECT_EQ(std::string(rest), bytes + " bytes");
        EXPECT_GT(at, last);
        EXPECT_LT(at, m_text.size());
        last = at;
    }
    ASSERT_EQ(m_form->entries().size(), std::size_t{kPatches});

    from = m_progress.records.size();
    click("Command1");
    std::vector<std::string> expected = rowsEvery4096(kPatches);
    expected.insert(expected.begin(), "begin Export to Excel");
    expected.push_back("end");
    EXPECT_EQ(since(from), expected);

    from = m_progress.records.size();
    m_prompts.yesNoAnswers.push_back(true); // replace the listing
    m_form->close();
    // Saved where the listing was, in the .xml format its name asks for.
    expected = rowsEvery4096(kPatches);
    expected.insert(expected.begin(), "begin Saving");
    expected.push_back("end");
    EXPECT_EQ(since(from), expected);
    EXPECT_TRUE(m_form->everythingSaved());
}

// Every format's writer counts the rows of all sheets, in order, up to the last.
TEST(WriterProgress, CountsTheRowsOfAllSheets)
{
    QTemporaryDir dir;
    sheetfile::CellStore first;
    sheetfile::CellStore second;
    for (std::int64_t row = 1; row <= 12000; ++row) {
        first.set(row, 1, "Q" + std::to_string(row));
        first.set(row, 2, "MS");
        if (row <= 8000)
            second.set(row, 1, "R" + std::to_string(row));
    }
    const sheetfile::NamedSheet sheets[] = {{"Sheet1", first}, {"Sheet2", second}};
    for (const char* name : {"book.xlsx", "book.xml", "book.csv"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
        RecordedProgress progress;
        sheetfile::WriteOptions options;
        options.progress = &progress;
        std::string error;
        ASSERT_TRUE(sheetfile::writeWorkbookFile(sheets, path, sheetfile::formatForPath(path),
                                                 error, options))
            << error;
        ASSERT_FALSE(progress.records.empty());
        std::size_t last = 0;
        for (const std::string& r : progress.records) {
            SCOPED_TRACE(r);
            std::size_t done = 0;
            char rest[32] = {};
            ASSERT_EQ(std::sscanf(r.c_str(), "%zu of %31[^\n]", &done, rest), 2);
            EXPECT_EQ(std::string(rest), "20000 rows");
            EXPECT_GE(done, last);
            EXPECT_LE(done, 20000u);
            last = done;
        }
        EXPECT_GE(last, 16000u); // into the second sheet
    }
}

// A click, a drop of the listing and a close that arrive while Parse runs:
// each does nothing then, and the close is done once Parse has ended; the
// same again while the real progress dialog shows over the window.
TEST_F(ProgressTest, InputDuringAStepDoesNothing)
{
    loadText();
    struct Case {
        const char* name;
        std::function<void(ProgressTest&)> during;
    };
    const auto post = [](QWidget* to) {
        const QPointF at(to->width() / 2.0, to->height() / 2.0);
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(to, new QMouseEvent(type, at, to->mapToGlobal(at),
                                                            Qt::LeftButton, Qt::LeftButton,
                                                            Qt::NoModifier));
    };
    const Case cases[] = {
        {"click on Parse", [](ProgressTest& t) { t.click("Command4"); }},
        {"click on LoadText",
         [](ProgressTest& t) {
             t.m_answers.push_back(t.m_path);
             t.click("Command2");
         }},
        {"click on Export", [](ProgressTest& t) { t.click("Command1"); }},
        {"click on Parse that waits in the queue",
         [post](ProgressTest& t) { post(t.button("Command4")); }},
        {"openListings", [](ProgressTest& t) { t.m_form->openListings({t.m_path}); }},
    };
    for (const bool dialog : {false, true}) {
        SCOPED_TRACE(dialog ? "with the dialog" : "before the dialog shows");
        // Past half a second at the first report: the dialog shows from then on.
        std::chrono::steady_clock::time_point now{};
        QtProgress shown(m_form.get(), [&] { return now += std::chrono::milliseconds(600); });
        m_progress.next = dialog ? &shown : nullptr;
        const auto dialogShows = [&] {
            return !dialog || (shown.dialog() != nullptr && shown.dialog()->isVisible());
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::size_t before = m_form->entries().size();
            const std::size_t answers = m_answers.size();
            bool done = false;
            m_progress.onAdvance = [&] {
                if (!std::exchange(done, true)) {
                    EXPECT_TRUE(m_form->busy());
                    EXPECT_TRUE(dialogShows());
                    c.during(*this);
                }
            };
            click("Command4");
            m_progress.onAdvance = nullptr;
            QCoreApplication::processEvents();
            EXPECT_TRUE(done);
            EXPECT_FALSE(m_form->busy());
            EXPECT_EQ(m_form->entries().size(), before + kPatches); // one Parse, not two
            EXPECT_EQ(m_form->workbook(), nullptr);                 // no export
            m_answers.resize(answers);                              // no LoadText
            EXPECT_EQ(m_form->loadedText(), m_text);
        }
        m_progress.next = nullptr;
    }

    std::chrono::steady_clock::time_point now{};
    QtProgress shown(m_form.get(), [&] { return now += std::chrono::milliseconds(600); });
    m_progress.next = &shown;
    bool closed = false;
    m_progress.onAdvance = [&] {
        if (!std::exchange(closed, true)) {
            ASSERT_TRUE(shown.dialog() && shown.dialog()->isVisible());
            m_form->close();
            EXPECT_TRUE(m_form->isVisible()); // not yet
        }
    };
    click("Command4");
    m_progress.onAdvance = nullptr;
    m_progress.next = nullptr;
    EXPECT_TRUE(closed);
    QCoreApplication::processEvents(); // the close put off until Parse ended
    EXPECT_FALSE(m_form->isVisible());
}

// The real dialog, with a clock that moves on by `tick` at every look.
TEST_F(ProgressTest, OnlyALongStepShowsTheDialog)
{
    loadText();
    click("Command4");
    struct Case {
        const char* name;
        std::chrono::milliseconds tick;
        const char* command;
        std::vector<std::string> labels; // the dialog's text at every report
    };
    const Case cases[] = {
        {"a short export shows nothing",
         std::chrono::milliseconds(0),
         "Command1",
         {"", "", "", ""}},
        {"an export past half a second shows the rows",
         std::chrono::milliseconds(200),
         "Command1",
         {"", "", "Export to Excel: 12288 of 20000 rows", "Export to Excel: 16384 of 20000 rows"}},
        {"a long parse shows the bytes", std::chrono::milliseconds(600), "Command4", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::chrono::steady_clock::time_point now{};
        QtProgress shown(m_form.get(), [&] { return now += c.tick; });
        m_progress.next = &shown;
        std::vector<std::string> labels;
        std::vector<bool> modal;
        m_progress.onAdvance = [&] {
            EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                     : Qt::ArrowCursor,
                      Qt::WaitCursor);
            QProgressDialog* d = shown.dialog();
            labels.push_back(d && d->isVisible() ? d->labelText().toStdString() : "");
            if (d) {
                // Nothing blocks the window: Qt would drop a close of it.
                EXPECT_EQ(d->windowModality(), Qt::NonModal);
                EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
                EXPECT_EQ(d->parentWidget(), m_form.get());
                EXPECT_TRUE(d->findChildren<QPushButton*>().empty()); // no cancel
                // Above Calc's windows, which Calc raises while it works.
                EXPECT_TRUE(d->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            }
        };
        click(c.command);
        m_progress.onAdvance = nullptr;
        m_progress.next = nullptr;
        if (c.labels.empty()) {
            ASSERT_FALSE(labels.empty());
            for (const std::string& l : labels)
                EXPECT_EQ(l.substr(0, 7), "Parse: ") << l;
            const std::string mb =
                " of " + std::to_string((m_text.size() + 999999) / 1000000) + " MB";
            EXPECT_EQ(labels.back().substr(labels.back().size() - mb.size()), mb);
        } else {
            EXPECT_EQ(labels, c.labels);
        }
        EXPECT_EQ(m_form->findChildren<QProgressDialog*>().size(), 0); // gone with the step
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// A long step reports thousands of times; the shown dialog is repainted with
// the latest count at most every tenth of a second, not at each report (each
// repaint took milliseconds: most of a 13,000,000-row export went on them).
TEST(QtProgressDialog, aShownDialogIsRepaintedAtMostEveryTenthOfASecond)
{
    QWidget window;
    window.show();
    std::chrono::steady_clock::time_point now{};
    QtProgress progress(&window, [&] { return now += std::chrono::milliseconds(30); });
    progress.begin("Export to Excel");
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> painted;
    for (std::size_t done = 1; done <= 60; ++done) {
        progress.advance(done * 1000, 60'000, Progress::Unit::Rows);
        QProgressDialog* d = progress.dialog();
        const std::string label = d ? d->labelText().toStdString() : "";
        if (!label.empty() && (painted.empty() || painted.back().second != label))
            painted.emplace_back(now, label);
    }
    progress.end();
    ASSERT_GE(painted.size(), 10u);
    EXPECT_EQ(painted.front().second, "Export to Excel: 17000 of 60000 rows"); // past 500 ms
    for (std::size_t i = 1; i < painted.size(); ++i)
        EXPECT_GE(painted[i].first - painted[i - 1].first, QtProgress::kRepaintEvery)
            << painted[i].second;
}

TEST(ProgressText, SaysRowsMegabytesOrShare)
{
    struct Case {
        std::size_t done, total;
        Progress::Unit unit;
        const char* text;
    };
    for (const Case& c :
         {Case{4096, 1000000, Progress::Unit::Rows, "4096 of 1000000 rows"},
          Case{8192, 0, Progress::Unit::Rows, "8192 rows"},
          Case{45'500'000, 164'000'001, Progress::Unit::Bytes, "45 of 165 MB"},
          Case{2'000'000, 0, Progress::Unit::Bytes, "2 MB"},
          Case{1'500'000'000, 2'200'000'000, Progress::Unit::Bytes, "1500 of 2200 MB"},
          Case{40, 100, Progress::Unit::Percent, "40%"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(progressText(c.done, c.total, c.unit), c.text);
    }
}

} // namespace
} // namespace patchsheet
