#include "filedialog.h"
#include "form1.h"
#include "recordedprompts.h"
#include "scripteddialog.h"

#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace patchsheet {
namespace {

using testing::RecordedPrompts;
using testing::ScriptedDialog;

std::string element(int i)
{
    const std::string k = std::to_string(i);
    return "<Patch name=\"Q" + k + "_WXP\" guid=\"{g" + k + "}\" guid_bulletin=\"{h" + k +
           "}\" bulletin=\"MS" + k + "\" state=\"Installed\" />\r\n";
}

std::string listing(int first, int count)
{
    std::string s = "<BMSSpecialImport>\r\n<PTMPatchStates version=\"1.0\" count=\"" +
                    std::to_string(count) + "\">\r\n";
    for (int i = first; i < first + count; ++i)
        s += element(i);
    return s + "</PTMPatchStates>\r\n</BMSSpecialImport>\r\n";
}

class Form1Test : public ::testing::Test {
protected:
    Form1Test()
    {
        auto dialog = std::make_unique<ScriptedDialog>(m_answers);
        m_dialog = dialog.get();
        // No spreadsheet application: these tests are about loading and parsing.
        m_form = std::make_unique<Form1>(std::move(dialog), m_prompts, [] {
            return std::shared_ptr<spreadsheet::Application>();
        });
    }

    std::string file(const std::string& name, const std::string& bytes)
    {
        const std::string p = m_dir.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    QPushButton* button(const char* name) { return m_form->findChild<QPushButton*>(name); }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    void loadText(std::optional<std::string> answer)
    {
        m_answers.push_back(std::move(answer));
        click("Command2");
    }
    void parse() { click("Command4"); }

    QTemporaryDir m_dir;
    RecordedPrompts m_prompts;
    std::deque<std::optional<std::string>> m_answers;
    ScriptedDialog* m_dialog = nullptr;
    std::unique_ptr<Form1> m_form;
};

TEST_F(Form1Test, LayoutAsDesigned)
{
    EXPECT_EQ(m_form->windowTitle(), "Parse XML File");
    EXPECT_EQ(m_form->size(), QSize(193, 143));

    struct Button {
        const char* name;
        const char* caption;
        QRect geometry;
    };
    for (const Button& b : {Button{"Command2", "LoadText", {48, 16, 97, 33}},
                            Button{"Command4", "Parse", {48, 56, 97, 33}},
                            Button{"Command1", "Export to Excel", {48, 96, 97, 33}}}) {
        SCOPED_TRACE(b.name);
        QPushButton* w = button(b.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->text(), b.caption);
        EXPECT_EQ(w->geometry(), b.geometry);
    }
    EXPECT_EQ(m_form->findChildren<QPushButton*>().size(), 3);
}

TEST_F(Form1Test, FocusStartsOnExportAndTabsThroughLoadTextAndParse)
{
    m_form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
    EXPECT_EQ(QApplication::focusWidget(), button("Command1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button("Command2"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button("Command4"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button("Command1"));
}

TEST_F(Form1Test, ParseBeforeAnyLoadAddsNothing)
{
    parse();
    EXPECT_TRUE(m_form->entries().empty());
    EXPECT_TRUE(m_prompts.records.empty());
}

TEST_F(Form1Test, LoadTextThenParseOfATypicalListing)
{
    const std::string text = listing(0, 6000);
    loadText(file("listing.xml", text));
    EXPECT_EQ(m_form->loadedText(), text);
    parse();
    EXPECT_EQ(m_form->loadedText(), text); // Parse leaves the text as it was
    ASSERT_EQ(m_form->entries().size(), 6000u);
    EXPECT_EQ(m_form->entries()[0].text(), "Q0_WXP %MS0 ");
    EXPECT_EQ(m_form->entries()[5999].text(), "Q5999_WXP %MS5999 ");
    EXPECT_TRUE(m_prompts.records.empty());
}

TEST_F(Form1Test, EveryParseAppendsAnotherSet)
{
    loadText(file("a.xml", listing(0, 2)));
    parse();
    parse();
    loadText(file("b.xml", listing(10, 1)));
    parse();
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < m_form->entries().size(); ++i)
        texts.push_back(m_form->entries()[i].text());
    EXPECT_EQ(texts, (std::vector<std::string>{"Q0_WXP %MS0 ", "Q1_WXP %MS1 ", "Q0_WXP %MS0 ",
                                               "Q1_WXP %MS1 ", "Q10_WXP %MS10 "}));
}

TEST_F(Form1Test, FailedLoadEmptiesTheTextAndKeepsTheEntries)
{
    loadText(file("a.xml", listing(0, 3)));
    parse();
    loadText(m_dir.filePath("missing.xml").toStdString());
    EXPECT_EQ(m_form->loadedText(), "");
    EXPECT_EQ(m_form->entries().size(), 3u);
    ASSERT_EQ(m_prompts.records.size(), 1u);
    EXPECT_EQ(m_prompts.records[0].title, "Sorry");
    parse();
    EXPECT_EQ(m_form->entries().size(), 3u);
}

TEST_F(Form1Test, CancelledDialogReadsTheNameItHeld)
{
    const std::string p = file("a.xml", listing(0, 1));
    loadText(p);
    loadText(std::nullopt);
    EXPECT_EQ(m_dialog->shown, 2);
    EXPECT_EQ(m_form->loadedText(), listing(0, 1));
    EXPECT_TRUE(m_prompts.records.empty());
}

TEST_F(Form1Test, CancelBeforeAnyChoiceIsFileNotFound)
{
    loadText(std::nullopt);
    EXPECT_EQ(m_form->loadedText(), "");
    ASSERT_EQ(m_prompts.records.size(), 1u);
    EXPECT_EQ(m_prompts.records[0].title, "Sorry");
}

TEST_F(Form1Test, IncompleteListingWarnsWithTheNumberAdded)
{
    loadText(file("cut.xml", listing(0, 2) + "<Patch name=\"Q9\" guid=\"{g9}\""));
    parse();
    EXPECT_EQ(m_form->entries().size(), 2u);
    ASSERT_EQ(m_prompts.records.size(), 1u);
    EXPECT_EQ(m_prompts.records[0].icon, Prompts::Icon::Warning);
    EXPECT_EQ(m_prompts.records[0].text,
              "The listing ends in an incomplete patch element, which was left out. 2 entries "
              "were added.");
}

// Listings given on the command line or dropped onto the window.
TEST_F(Form1Test, GivenListingsLoadAsLoadTextWould)
{
    const std::string good = file("given.xml", listing(0, 3));
    const std::string missing = m_dir.filePath("missing.xml").toStdString();
    struct Case {
        const char* intent;
        std::vector<std::string> paths;
        std::string fileName; // the dialog's name afterwards
        std::string text;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"nominal: one listing is loaded and names the file", {good}, good, listing(0, 3), {}},
        {"robustness: a missing listing gets LoadText's message",
         {missing},
         missing,
         "",
         {"message File not found. Check if the file is Currently exists."}},
        {"robustness: two listings load none and say why",
         {good, good},
         "",
         "",
         {"message The window opens one listing at a time, and 2 were given, so none was "
          "loaded. patchsheet-convert converts many listings at once."}},
        {"nominal: none given leaves the window as it starts", {}, "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intent);
        m_prompts.records.clear();
        m_dialog->setFileName("");
        m_form->openListings(c.paths);
        EXPECT_EQ(m_dialog->FileName(), c.fileName);
        EXPECT_EQ(m_form->loadedText(), c.text);
        EXPECT_EQ(m_prompts.transcript(m_dir.path().toStdString()), c.said);
        EXPECT_EQ(m_dialog->shown, 0);
    }
    // Parse then works on the given listing as on one picked in the dialog.
    m_form->openListings({good});
    parse();
    EXPECT_EQ(m_form->entries().size(), 3u);
}

TEST_F(Form1Test, DroppedFileLoadsAsLoadTextWould)
{
    const std::string good = file("dropped.xml", listing(0, 2));
    auto drop = [this](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(m_form.get(), &enter);
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_form.get(), &dropped);
        return enter.isAccepted();
    };
    EXPECT_FALSE(drop({QUrl(QStringLiteral("https://example.invalid/listing.xml"))}));
    EXPECT_EQ(m_form->loadedText(), "");
    EXPECT_EQ(m_dialog->FileName(), "");

    EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(good))}));
    EXPECT_EQ(m_form->loadedText(), listing(0, 2));
    EXPECT_EQ(m_dialog->FileName(), good);
    EXPECT_TRUE(m_prompts.records.empty());
    parse();
    EXPECT_EQ(m_form->entries().size(), 2u);
}

TEST(QtOpenDialog, AcceptSetsTheNameAndCancelKeepsIt)
{
    QTemporaryDir dir;
    const QString first = dir.filePath("first.xml");
    QtOpenDialog dialog;
    EXPECT_EQ(dialog.FileName(), "");

    // Answers the modal dialog once it is up: type a name and accept, or cancel.
    auto answer = [](std::optional<QString> name) {
        QTimer::singleShot(0, [name] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            if (name) {
                d->selectFile(*name);
                static_cast<QDialog*>(d)->accept();
            } else {
                d->reject();
            }
        });
    };
    answer(first);
    dialog.ShowOpen();
    EXPECT_EQ(dialog.FileName(), first.toStdString());
    answer(std::nullopt);
    dialog.ShowOpen();
    EXPECT_EQ(dialog.FileName(), first.toStdString());
}

} // namespace
} // namespace patchsheet
