// A close asked for the way a window manager asks it (WM_DELETE_WINDOW sent
// through the X server; under-x.sh starts a private one), at chosen moments of
// a step and of the message after it, on the built-in application and on the
// real LibreOffice Calc. Qt drops such a close of a window that a modal box
// blocks, where a close() called in the program passes; so only a close from
// outside shows whether one is lost. The real window, its real message boxes
// and progress dialog; the boxes are answered by clicking their buttons.
#include "calcharness.h"
#include "listings.h"
#include "program.h"
#include "readback.h"
#include "scripteddialog.h"
#include "spreadsheet/builtin/builtinapplication.h"
#include "window/form1.h"
#include "window/qtprogress.h"
#include "window/qtprompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace patchsheet {
namespace {

using testing::ReadBack;
using testing::Rows;
using testing::ScriptedDialog;

// Nine progress reports and three blocks of rows: an export long enough to
// have an early report, a last one and an end apart from each other.
constexpr int kPatches = 40000;
// Sheet2 from the 20,000th entry on: the first sheet is what is read back.
constexpr std::int64_t kRowsPerSheet = 20000;

// Asks `window` to close as a window manager does. With `deliver`, Qt takes
// the close in at once, as a step that handles every waiting event would.
void closeFromOutside(QWidget& window, bool deliver)
{
    const testing::ProgramRun closer = testing::runProgram(
        {"/usr/bin/python3", PATCHSHEET_SOURCE_DIR "/tests/support/close-window.py",
         std::to_string(window.winId())});
    ASSERT_TRUE(closer.finished && closer.status == 0) << closer.why << closer.err;
    if (deliver)
        QGuiApplication::sync();
}

// The real progress dialog, shown from the first report on, and a hook at
// every report and at the end of each outermost step.
class HookedProgress : public Progress {
public:
    HookedProgress() : m_shown(nullptr, [this] { return m_now += std::chrono::milliseconds(600); })
    {}
    void setWindow(QWidget* window) { m_shown.setWindow(window); }
    void begin(std::string_view step) override
    {
        if (m_depth++ == 0)
            m_step = step;
        m_shown.begin(step);
    }
    void advance(std::size_t done, std::size_t total, Unit unit) override
    {
        m_shown.advance(done, total, unit);
        if (onAdvance)
            onAdvance(m_step, done, total);
    }
    void end() override
    {
        m_shown.end();
        if (--m_depth == 0 && onEnd)
            onEnd(m_step);
    }

    std::function<void(const std::string& step, std::size_t done, std::size_t total)> onAdvance;
    std::function<void(const std::string& step)> onEnd;

private:
    std::chrono::steady_clock::time_point m_now{};
    QtProgress m_shown;
    int m_depth = 0;
    std::string m_step;
};

// The real boxes, each answered by a click once it shows: OK, or Yes to a
// question. What was asked is kept as "message Title: text" and "yesno
// Title: text"; `whileUp` runs once a box is up, before it is answered.
class ClickingPrompts : public Prompts {
public:
    void message(Icon icon, std::string_view title, std::string_view text) override
    {
        message(icon, title, text, {});
    }
    void message(Icon icon, std::string_view title, std::string_view text,
                 std::string_view details) override
    {
        asked.push_back("message " + std::string(title) + ": " + std::string(text));
        const Clicker clicker(*this, text, QMessageBox::Ok);
        m_real.message(icon, title, text, details);
    }
    bool askYesNo(std::string_view title, std::string_view text) override
    {
        asked.push_back("yesno " + std::string(title) + ": " + std::string(text));
        const Clicker clicker(*this, text, QMessageBox::Yes);
        return m_real.askYesNo(title, text);
    }
    std::optional<std::string> askSaveFileName(std::string_view title,
                                               std::string_view proposedPath) override
    {
        asked.push_back("saveas " + std::string(title) + ": " + std::string(proposedPath));
        return std::nullopt; // no Save As is expected here
    }

    std::vector<std::string> asked;
    std::function<void()> whileUp; // one-shot

private:
    // Looks for the box that shows `text` and clicks `button` on it.
    class Clicker {
    public:
        Clicker(ClickingPrompts& prompts, std::string_view text, QMessageBox::StandardButton button)
        {
            const QString wanted =
                QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
            m_timer.setInterval(20);
            QObject::connect(&m_timer, &QTimer::timeout, [&prompts, wanted, button, this] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    auto* box = qobject_cast<QMessageBox*>(w);
                    if (box == nullptr || !box->isVisible() || box->text() != wanted)
                        continue;
                    m_timer.stop();
                    if (const std::function<void()> up = std::exchange(prompts.whileUp, nullptr))
                        up();
                    box->button(button)->click();
                    return;
                }
            });
            m_timer.start();
        }

    private:
        QTimer m_timer;
    };

    QtPrompts m_real;
};

enum class App { Builtin, Calc };
enum class Moment {
    Early,      // at the step's first report
    LastReport, // at its last report, taken in at once
    End,        // as the step ends
    Message,    // while the message after the step is up
    OwnSave,    // a second close during the close's own save
};

struct Case {
    const char* name;
    App app;
    const char* command; // "Command1" Export, "Command4" Parse
    Moment moment;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kReplace =
    "yesno Save: Replace the listing \"listing.xml\" with its workbook (XML Spreadsheet 2003)?";

class CloseTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        if (GetParam().app == App::Calc) {
            if (const std::string why = testing::calcUnavailable(); !why.empty())
                GTEST_SKIP() << "LibreOffice Calc cases skipped: " << why;
            testing::armWatchdog(600);
        }
        ASSERT_TRUE(m_dir.isValid());
        m_listing = m_dir.filePath(QStringLiteral("listing.xml")).toStdString();
    }

    void TearDown() override
    {
        if (!m_prefix.empty()) {
            EXPECT_TRUE(testing::officeProcesses(m_prefix).empty())
                << "an office outlived its test";
        }
    }

    std::shared_ptr<spreadsheet::Application> makeApplication()
    {
        if (GetParam().app == App::Builtin)
            return spreadsheet::makeBuiltinApplication(m_prompts, m_progress);
        m_prefix = testing::uniquePrefix(GetParam().name);
        std::string error;
        std::shared_ptr<spreadsheet::Application> app =
            testing::startCalc(m_prompts, m_prefix, error, m_progress);
        EXPECT_TRUE(app) << error;
        return app;
    }

    // Calc's own process killed, as a crash or a user would end it: the
    // process that started it, the one patchsheet watches, ends only after.
    void killOffice()
    {
        std::vector<pid_t> calc;
        for (const pid_t pid : testing::officeProcesses(m_prefix)) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "soffice.bin")
                calc.push_back(pid);
        }
        ASSERT_FALSE(calc.empty());
        for (const pid_t pid : calc)
            ::kill(pid, SIGKILL);
    }

    static Rows rowsOf(const EntryList& entries, std::size_t count)
    {
        Rows rows;
        for (std::size_t k = 0; k < count; ++k)
            rows.push_back({std::string(entries[k].left), std::string(entries[k].right)});
        return rows;
    }

    QTemporaryDir m_dir;
    std::string m_listing;
    std::string m_prefix;
    ClickingPrompts m_prompts;
    HookedProgress m_progress;
};

TEST_P(CloseTest, IsCarriedOutWithItsQuestions)
{
    const Case& c = GetParam();
    std::string text = testing::listing(0, kPatches);
    if (c.moment == Moment::Message && std::string(c.command) == "Command4")
        text.replace(text.find("count=\""), 7, "count=\"1"); // a count Parse tells of
    std::ofstream(m_listing, std::ios::binary) << text;

    std::deque<std::optional<std::string>> answers;
    auto form = std::make_unique<Form1>(std::make_unique<ScriptedDialog>(answers), m_prompts,
                                        [this] { return makeApplication(); });
    ASSERT_TRUE(form->application());
    m_progress.setWindow(form.get());
    form->setProgress(m_progress);
    form->setExportOptions({kRowsPerSheet});
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->openListings({m_listing});
    const std::string step = std::string(c.command) == "Command1" ? "Export to Excel" : "Parse";
    if (step == "Export to Excel")
        form->Command4_Click();
    ASSERT_TRUE(m_prompts.asked.empty());

    const std::size_t lastReport = (kPatches - 1) / kProgressRows * kProgressRows;
    bool asked = false;
    const auto ask = [&](bool deliver) {
        if (!std::exchange(asked, true))
            closeFromOutside(*form, deliver);
    };
    std::vector<std::string> expected = {kReplace};
    switch (c.moment) {
    case Moment::Early:
        m_progress.onAdvance = [&](const std::string& s, std::size_t, std::size_t) {
            if (s == step)
                ask(false);
        };
        break;
    case Moment::LastReport:
        m_progress.onAdvance = [&](const std::string& s, std::size_t done, std::size_t) {
            if (s == step && done == lastReport)
                ask(true);
        };
        break;
    case Moment::End:
        m_progress.onEnd = [&](const std::string& s) {
            if (s == step)
                ask(false);
        };
        break;
    case Moment::Message:
        // What ends the export with a message: the office killed, or a sheet
        // named as the export's next one made in its way.
        m_progress.onAdvance = [&](const std::string& s, std::size_t, std::size_t) {
            if (step == "Parse" || s != step || std::exchange(asked, true))
                return;
            if (c.app == App::Calc)
                killOffice();
            else
                form->workbook()->Sheets().Add("Sheet2");
        };
        m_prompts.whileUp = [&] { closeFromOutside(*form, true); };
        if (c.app == App::Calc) {
            expected = {"message Export to Excel: The spreadsheet application ended during the "
                        "export; the workbook went with it.",
                        "yesno Spreadsheet application: The spreadsheet application has ended, "
                        "and the workbook \"Book1\" went with it unsaved. patchsheet still holds "
                        "its 40000 entries and can save them itself. Do you want to save them?",
                        kReplace};
        } else {
            expected = {"message Export to Excel: The spreadsheet application could not add a "
                        "sheet named \"Sheet2\" to the new workbook. 20000 of 40000 entries were "
                        "written.",
                        kReplace};
        }
        break;
    case Moment::OwnSave:
        m_progress.onEnd = [&](const std::string& s) {
            if (s == step)
                ask(false);
        };
        // A second close while the close's own save writes the workbook.
        m_progress.onAdvance = [&, again = true](const std::string& s, std::size_t,
                                                 std::size_t) mutable {
            if (s != "Saving" || !std::exchange(again, false))
                return;
            closeFromOutside(*form, true);
            EXPECT_TRUE(form->isVisible() && form->windowHandle()->handle() != nullptr)
                << "a close during the close's save cut it short";
        };
        break;
    }

    // The click and the close from the program's own event loop, which ends,
    // as the program does, once its last window has closed.
    QTimer::singleShot(0, form.get(), [&] {
        QTest::mouseClick(form->findChild<QAbstractButton*>(c.command), Qt::LeftButton);
    });
    QTimer lost;
    lost.setSingleShot(true);
    QObject::connect(&lost, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    lost.start(60000);
    ASSERT_EQ(QApplication::exec(), 0) << "the close was lost";
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(c.moment == Moment::Message || asked) << "no close was asked for";
    if (step == "Parse") {
        expected.clear(); // nothing exported, so nothing to save
        if (c.moment == Moment::Message) {
            ASSERT_FALSE(m_prompts.asked.empty());
            EXPECT_EQ(m_prompts.asked[0].rfind("message Parse: ", 0), 0u) << m_prompts.asked[0];
            m_prompts.asked.erase(m_prompts.asked.begin());
        }
    }
    EXPECT_EQ(m_prompts.asked, expected);
    EXPECT_FALSE(form->application()); // the link has ended
    if (!expected.empty()) {
        const ReadBack back = testing::readBack(m_listing);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.rows, rowsOf(form->entries(), static_cast<std::size_t>(kRowsPerSheet)));
    }
    form.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CloseTest,
    ::testing::Values(Case{"builtin_export_early", App::Builtin, "Command1", Moment::Early},
                      Case{"builtin_export_last", App::Builtin, "Command1", Moment::LastReport},
                      Case{"builtin_export_end", App::Builtin, "Command1", Moment::End},
                      Case{"builtin_export_message", App::Builtin, "Command1", Moment::Message},
                      Case{"builtin_own_save", App::Builtin, "Command1", Moment::OwnSave},
                      Case{"parse_early", App::Builtin, "Command4", Moment::Early},
                      Case{"parse_message", App::Builtin, "Command4", Moment::Message},
                      Case{"calc_export_early", App::Calc, "Command1", Moment::Early},
                      Case{"calc_export_last", App::Calc, "Command1", Moment::LastReport},
                      Case{"calc_export_end", App::Calc, "Command1", Moment::End},
                      Case{"calc_export_message", App::Calc, "Command1", Moment::Message}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace patchsheet
