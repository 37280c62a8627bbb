/*
 * Drives the window through its buttons, keys, drops and given paths, and reads the outcome from
 * its text, its entries and the prompts it raised. Most cases share a fixture whose scripted
 * dialog takes queued answers, so an answer has to be queued before the click that opens the
 * dialog. Other cases build their own window, to start it under another font or with a working
 * spreadsheet application. Messages are compared word for word almost throughout, so a changed
 * wording fails here. Captions are measured by comparing pictures of a button with and without its
 * text.
 */
#include "listings.h"
#include "recordedprompts.h"
#include "scripteddialog.h"
#include "spreadsheet/builtin/builtinapplication.h"
#include "window/filedialog.h"
#include "window/form1.h"

#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace patchsheet {
namespace {

using testing::listing;
using testing::RecordedPrompts;
using testing::ScriptedDialog;

class Form1Test : public ::testing::Test {
protected:
    Form1Test()
    {
        auto dialog = std::make_unique<ScriptedDialog>(m_answers);
        // The address is taken before the move, since the form owns the dialog from then on. The
        // pointer is good for as long as m_form lives; the cases read the dialog's name and the
        // number of times it was shown through it.
        m_dialog = dialog.get();
        // No spreadsheet application: these tests are about loading and parsing.
        m_form = std::make_unique<Form1>(std::move(dialog), m_prompts, [] {
            return std::shared_ptr<spreadsheet::Application>();
        });
    }

    std::string file(const std::string& name, const std::string& bytes)
    {
        const std::string p = m_dir.filePath(QString::fromStdString(name)).toStdString();
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the bytes are on disk before a case loads the path. Writing to the same name again
        // replaces the earlier content.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // Gives null when the form has no button of that name; the layout case checks for this before
    // it reads the caption and geometry.
    QPushButton* button(const char* name) { return m_form->findChild<QPushButton*>(name); }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    void loadText(std::optional<std::string> answer)
    {
        // Queued first, because the click below runs the whole load, dialog included, before it
        // returns. An empty optional means that the dialog is cancelled.
        m_answers.push_back(std::move(answer));
        click("Command2");
    }
    void parse() { click("Command4"); }

    QTemporaryDir m_dir;
    RecordedPrompts m_prompts;
    std::deque<std::optional<std::string>> m_answers;
    ScriptedDialog* m_dialog = nullptr;
    // Declared last so that it is destroyed first: the form and the dialog it owns go while the
    // answer queue, the prompts and the temporary directory still exist.
    std::unique_ptr<Form1> m_form;
};

TEST_F(Form1Test, LayoutAsDesigned)
{
    EXPECT_EQ(m_form->windowTitle(), "Parse XML File");
    // Agrees with the table below: 48 + 97 + 48 = 193 across, and the last button ends at 96 + 33
    // = 129, which leaves 14 under it to make 143.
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
    // Catches a button added to the form but not to the table, which the loop would pass over.
    EXPECT_EQ(m_form->findChildren<QPushButton*>().size(), 3);
}

TEST_F(Form1Test, FocusStartsOnExportAndTabsThroughLoadTextAndParse)
{
    m_form->show();
    // The application has a focus widget only while one of its windows is active, so the case
    // stops here rather than send keys to a null widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
    EXPECT_EQ(QApplication::focusWidget(), button("Command1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button("Command2"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button("Command4"));
    // The third Tab has to wrap round to the button the focus started on, so no other widget may
    // sit in the tab order.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button("Command1"));
}

// The application's font for the life of one case, the one before it given back after.
class AppFont {
public:
    explicit AppFont(double points) : m_before(QApplication::font())
    {
        // Starts from a copy of the font in force, so that only the size changes and the family
        // and weight stay as the platform gave them.
        QFont font = m_before;
        font.setPointSizeF(points);
        QApplication::setFont(font);
    }
    // A copy would set the old font back a second time at its own end, possibly over a font chosen
    // in the meantime.
    AppFont(const AppFont&) = delete;
    AppFont& operator=(const AppFont&) = delete;
    ~AppFont() { QApplication::setFont(m_before); }

private:
    QFont m_before;
};

QImage screenshot(QWidget& widget)
{
    // One fixed pixel format makes two pictures comparable point by point, whatever format the
    // platform grabs in.
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Where the button's caption shows in a screenshot of it: the pixels that a
// screenshot without the caption has otherwise.
QRect captionPixels(QPushButton& button)
{
    const QImage with = screenshot(button);
    const QString caption = button.text();
    // The text is taken away for the second picture and put back afterwards, so the frame and the
    // background are alike in both and cancel out. This is also why the button cannot be passed as
    // const.
    button.setText(QString());
    const QImage without = screenshot(button);
    button.setText(caption);
    // Starts empty and grows by each differing pixel into the smallest rectangle around them all.
    // A pixel counts only if its gray value, from 0 to 255, differs by more than 32, which leaves
    // out the faintest edges of the letters. With no such pixel the result stays empty, and the
    // caller treats that as a failure.
    QRect shown;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (std::abs(qGray(with.pixel(x, y)) - qGray(without.pixel(x, y))) > 32)
                shown |= QRect(x, y, 1, 1);
    return shown;
}

// The size of the button's caption drawn whole: in a like button far larger than any caption.
QSize wholeCaption(const QPushButton& button)
{
    QPushButton large(button.text());
    // A button without a parent would take the application's font, which need not be the one that
    // the measured button uses.
    large.setFont(button.font());
    large.resize(800, 200);
    return captionPixels(large).size();
}

// A screenshot of the button shows its caption whole: as wide and as tall as
// the caption drawn unclipped, and clear of the button's frame.
::testing::AssertionResult showsItsCaptionWhole(QPushButton& button)
{
    const QRect shown = captionPixels(button);
    // Two pixels come off every side, so a 97 x 33 button leaves 93 x 29 for the caption. A
    // clipped caption either reaches past this area or comes out smaller than the one drawn whole;
    // the test below looks for both.
    const QRect inside = button.rect().adjusted(2, 2, -2, -2); // within the frame
    const QSize whole = wholeCaption(button);
    // A pixel either way: where a centred caption starts shifts its antialiasing.
    if (shown.isEmpty() || !inside.contains(shown) || std::abs(shown.width() - whole.width()) > 1 ||
        std::abs(shown.height() - whole.height()) > 1)
        return ::testing::AssertionFailure()
               << "the caption shows " << shown.width() << " x " << shown.height() << " at "
               << shown.x() << "," << shown.y() << " in a " << button.width() << " x "
               << button.height() << " button; drawn whole it is " << whole.width() << " x "
               << whole.height();
    return ::testing::AssertionSuccess();
}

// Screenshots of the window, kept for a look where PATCHSHEET_SCREENSHOTS names a folder.
void keepScreenshot(QWidget& window, const std::string& name)
{
    // Without the variable nothing is grabbed. The result of the save is not looked at, so a
    // folder that cannot be written to does not fail a case.
    if (const char* folder = std::getenv("PATCHSHEET_SCREENSHOTS"))
        window.grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

// Whatever the font, the buttons stay one column of equal buttons at the
// designed left edge, top and spacing, never smaller than designed, each
// showing its caption whole, in a window just large enough around them; at
// the designed font nothing moves.
TEST(Form1Fonts, ButtonsGrowJustEnoughForTheirCaptions)
{
    struct Case {
        const char* intent;
        double points; // 0: the font the platform gives
        bool wider;    // than designed
        bool taller;
    };
    const std::vector<Case> cases = {
        {"nominal: the platform's font keeps the design", 0, false, false},
        {"robustness: a smaller font never shrinks the window", 6, false, false},
        {"nominal: 11 points widen the buttons for \"Export to Excel\"", 11, true, false},
        {"boundary: 26 points make them taller too", 26, true, true},
    };
    const QFont platformFont = QApplication::font();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intent);
        // Set before the form is built, so the form is laid out under this font from the start,
        // and given back only after the form is destroyed, as locals go in reverse order.
        const AppFont font(c.points == 0 ? platformFont.pointSizeF() : c.points);
        RecordedPrompts prompts;
        std::deque<std::optional<std::string>> answers;
        Form1 form(std::make_unique<ScriptedDialog>(answers), prompts,
                   [] { return std::shared_ptr<spreadsheet::Application>(); });
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // The cast drops any fraction, and the platform's own font, listed as 0, ends up in
        // "window-0pt".
        keepScreenshot(form, "window-" + std::to_string(static_cast<int>(c.points)) + "pt");

        // Ordered from top to bottom as the buttons stand in the window, not in tab order, because
        // the loop below adds up their tops as it goes.
        QPushButton* const column[] = {form.findChild<QPushButton*>("Command2"),
                                       form.findChild<QPushButton*>("Command4"),
                                       form.findChild<QPushButton*>("Command1")};
        const QSize size = column[0]->size();
        // Read together with the two lower bounds: a false flag pins the side to exactly 97 or 33,
        // while a true flag asks only that it grew. How far it may grow is checked at the end of
        // the loop.
        EXPECT_EQ(size.width() > 97, c.wider) << size.width();
        EXPECT_EQ(size.height() > 33, c.taller) << size.height();
        EXPECT_GE(size.width(), 97);
        EXPECT_GE(size.height(), 33);
        int top = 16;
        for (QPushButton* button : column) {
            SCOPED_TRACE(button->text().toStdString());
            // Comparing each button with the first one's size also proves that all three are
            // equal. At the designed size the tops come out as 16, 56 and 96, each one 33 + 7
            // further down.
            EXPECT_EQ(button->geometry(), QRect(QPoint(48, top), size));
            EXPECT_TRUE(showsItsCaptionWhole(*button));
            top += size.height() + 7;
        }
        // After the loop, top lies one spacing below the last button, so 7 comes off before the
        // margin of 14 goes on. At the designed size top is 16 + 3 x 40 = 136, and 136 - 7 + 14 =
        // 143.
        EXPECT_EQ(form.size(), QSize(48 + size.width() + 48, top - 7 + 14));
        if (!c.wider && !c.taller) {
            EXPECT_EQ(form.size(), QSize(193, 143));
        }

        // Just enough: no larger than the style would make a button for the
        // largest caption left to itself.
        QSize preferred;
        // Width and height are raised separately, so the result may take its width from one button
        // and its height from another.
        for (QPushButton* button : column)
            preferred = preferred.expandedTo(button->sizeHint());
        // The upper bound is asked only of a side that grew. At the designed size a button may
        // well be larger than the style would make it, and the comparison would then say nothing
        // about growth.
        if (c.wider) {
            EXPECT_LE(size.width(), preferred.width()) << "the buttons grew more than needed";
        }
        if (c.taller) {
            EXPECT_LE(size.height(), preferred.height()) << "the buttons grew more than needed";
        }
    }
}

// A font changed while the window is up (a desktop's settings) is followed:
// the buttons grow for it and come back to the design with the old font.
TEST_F(Form1Test, ButtonsFollowAFontChangedWhileTheWindowIsUp)
{
    m_form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
    {
        const AppFont larger(12);
        // Delivers whatever the change of font has posted, so that the sizes are read after the
        // window has had its chance to react.
        QApplication::processEvents();
        EXPECT_GT(button("Command1")->width(), 97);
        EXPECT_EQ(button("Command2")->size(), button("Command1")->size());
        EXPECT_EQ(m_form->width(), 48 + button("Command1")->width() + 48);
        EXPECT_TRUE(showsItsCaptionWhole(*button("Command1")));
        keepScreenshot(*m_form, "window-12pt-while-up");
    }
    // The inner block has ended and the old font is back in force; the events are run once more so
    // that the window can shrink to the design.
    QApplication::processEvents();
    EXPECT_EQ(button("Command1")->geometry(), QRect(48, 96, 97, 33));
    EXPECT_EQ(m_form->size(), QSize(193, 143));
}

// Enter and the keypad's Enter press the focused button as Space does; the
// window's two shortcuts reach LoadText and the close.
TEST_F(Form1Test, EnterPressesTheFocusedButtonAsSpaceDoes)
{
    const std::string path = file("keys.xml", listing(0, 2));
    // Loads without the dialog, so the count of dialogs shown is still 0 when Enter on LoadText is
    // expected to bring it to 1.
    m_form->openListings({path});
    m_form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
    QPushButton* parse = button("Command4");
    parse->setFocus();
    struct Case {
        const char* intent;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Case& c : {Case{"nominal: Space", Qt::Key_Space, Qt::NoModifier},
                          Case{"nominal: Enter", Qt::Key_Return, Qt::NoModifier},
                          Case{"nominal: the keypad's Enter", Qt::Key_Enter, Qt::KeypadModifier}}) {
        SCOPED_TRACE(c.intent);
        // Entries pile up from one key to the next, 0, 2, 4 and then 6, so each key is measured
        // against the count just before it.
        const std::size_t before = m_form->entries().size();
        // Held down with the key's auto-repeat, then let go: one Parse, on the release.
        QTest::sendKeyEvent(QTest::KeyAction::Press, parse, c.key, QString(), c.modifiers);
        // A button that is down but has not fired shows that the press was taken. The row count
        // may not move until the release, or a held key would parse again with every repeat.
        EXPECT_TRUE(parse->isDown());
        for (int i = 0; i < 3; ++i)
            QTest::sendKeyEvent(QTest::KeyAction::Press, parse, c.key, QString(), c.modifiers,
                                true);
        EXPECT_EQ(m_form->entries().size(), before);
        QTest::sendKeyEvent(QTest::KeyAction::Release, parse, c.key, QString(), c.modifiers);
        EXPECT_FALSE(parse->isDown());
        EXPECT_EQ(m_form->entries().size(), before + 2);
    }

    QPushButton* loadText = button("Command2");
    loadText->setFocus();
    m_answers.push_back(path);
    QTest::keyClick(loadText, Qt::Key_Return);
    EXPECT_EQ(m_dialog->shown, 1);
    EXPECT_EQ(QApplication::focusWidget(), loadText) << "Enter moved the focus";

    // Ctrl+O is LoadText from whichever button holds the focus.
    parse->setFocus();
    // Each opening of the dialog uses up an answer, so the shortcut needs one of its own even
    // though the path is the same.
    m_answers.push_back(path);
    QTest::keyClick(parse, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(m_dialog->shown, 2);
    EXPECT_EQ(m_form->loadedText(), listing(0, 2));
    EXPECT_TRUE(m_prompts.records.empty());

    // Comes last because the window is closed by it. Nothing was exported in this case, so there
    // is no workbook to ask about and no answer is queued.
    QTest::keyClick(parse, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(m_form->isVisible()) << "Ctrl+Q left the window open";
}

// Ctrl+Q is the close with all it asks: the question before the listing is
// replaced by the exported workbook.
TEST(Form1Keys, CtrlQClosesWithTheClosesQuestions)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("site1.xml")).toStdString();
    std::ofstream(path, std::ios::binary) << listing(0, 3);
    RecordedPrompts prompts;
    // One answer for the one question expected. The count of yes/no prompts is checked after the
    // close, so a second question fails the case too.
    prompts.yesNoAnswers.push_back(true);
    std::deque<std::optional<std::string>> answers;
    Form1 form(std::make_unique<ScriptedDialog>(answers), prompts,
               [&] { return spreadsheet::makeBuiltinApplication(prompts); });
    form.openListings({path});
    form.findChild<QPushButton*>("Command4")->click();
    form.findChild<QPushButton*>("Command1")->click();
    // Without a workbook the close would have nothing to ask or save, and the checks below would
    // fail for a reason that has nothing to do with the shortcut.
    ASSERT_TRUE(form.workbook());
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(prompts.ofKind(RecordedPrompts::Kind::YesNo).size(), 1u);
    std::ifstream saved(path, std::ios::binary);
    // The empty braces make the end-of-stream iterator, so the whole file is read back from disk.
    const std::string bytes((std::istreambuf_iterator<char>(saved)), {});
    EXPECT_NE(bytes.find("<Workbook"), std::string::npos) << "the listing was not replaced";
    EXPECT_TRUE(form.everythingSaved());
}

TEST_F(Form1Test, ParseBeforeAnyLoadAddsNothing)
{
    // Silence is right here because no file was read. Parse after reading an empty file does open
    // a box, as the table of texts that are no listing shows.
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
    // A row is the element's name, a blank, "%" with the bulletin and a closing blank. Checking
    // the first and the last of the 6000 also shows that they keep the order of the file.
    EXPECT_EQ(m_form->entries()[0].text(), "Q0_WXP %MS0 ");
    EXPECT_EQ(m_form->entries()[5999].text(), "Q5999_WXP %MS5999 ");
    EXPECT_TRUE(m_prompts.records.empty());
}

TEST_F(Form1Test, EveryParseAppendsAnotherSet)
{
    loadText(file("a.xml", listing(0, 2)));
    parse();
    parse();
    // The first number is where the elements start counting and the second is how many there are,
    // so this adds the single row Q10. Loading a new text keeps the earlier rows, which makes 2 +
    // 2 + 1 = 5.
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
    // The failed load left an empty text behind, so this Parse finds nothing to add and the three
    // rows stay as they were.
    parse();
    EXPECT_EQ(m_form->entries().size(), 3u);
}

TEST_F(Form1Test, CancelledDialogReadsTheNameItHeld)
{
    const std::string p = file("a.xml", listing(0, 1));
    loadText(p);
    // The form does not tell a cancel from a choice: it reads whatever name the dialog holds, here
    // the one from the first load. The count of 2 below proves that the dialog really came up
    // again.
    loadText(std::nullopt);
    EXPECT_EQ(m_dialog->shown, 2);
    EXPECT_EQ(m_form->loadedText(), listing(0, 1));
    EXPECT_TRUE(m_prompts.records.empty());
}

TEST_F(Form1Test, CancelBeforeAnyChoiceIsFileNotFound)
{
    // No name has been chosen yet, so the load has no file to read and ends in the same "Sorry"
    // box as a path that does not exist.
    loadText(std::nullopt);
    EXPECT_EQ(m_form->loadedText(), "");
    ASSERT_EQ(m_prompts.records.size(), 1u);
    EXPECT_EQ(m_prompts.records[0].title, "Sorry");
}

TEST_F(Form1Test, IncompleteListingWarnsWithTheNumberAdded)
{
    // A file cut short inside its third element.
    const std::string whole = listing(0, 3);
    // Elements count from 0, so "{h2" belongs to the third. The text ends before that attribute,
    // which leaves two whole elements and the start of another.
    loadText(file("cut.xml", whole.substr(0, whole.find("guid_bulletin=\"{h2"))));
    parse();
    EXPECT_EQ(m_form->entries().size(), 2u);
    ASSERT_EQ(m_prompts.records.size(), 1u);
    EXPECT_EQ(m_prompts.records[0].icon, Prompts::Icon::Warning);
    EXPECT_EQ(m_prompts.records[0].text,
              "The listing ends in an incomplete patch element, which was left out. 2 entries "
              "were added.");
}

TEST_F(Form1Test, IrregularListingIsReportedCaseByCaseWithItsLines)
{
    // Line 4 lacks the quote after its name, line 5 has four values, line 6 a stray
    // Latin-1 byte in a UTF-8 file; the header counts one element too many.
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<BMSSpecialImport>\r\n"
        "<PTMPatchStates version=\"1.0\" count=\"5\">\r\n"
        "<Patch name=\"Q1 guid=\"{g1}\" guid_bulletin=\"{h1}\" bulletin=\"MS1\" state=\"s\" />\r\n"
        "<Patch name=\"Gr\xC3\xBC\xC3\x9F"
        "e\" guid=\"{g2}\" guid_bulletin=\"{h2}\" bulletin=\"MS2\" />\r\n"
        "<Patch name=\"Q3\" guid=\"{g3}\" guid_bulletin=\"{h3}\" bulletin=\"MS\xFC\" state=\"s\" "
        "/>\r\n"
        "</PTMPatchStates>\r\n</BMSSpecialImport>\r\n";
    loadText(file("irregular.xml", text));
    parse();
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < m_form->entries().size(); ++i)
        texts.push_back(m_form->entries()[i].text());
    EXPECT_EQ(texts, (std::vector<std::string>{"Gr\xC3\xBC\xC3\x9F"
                                               "e %MS2 ",
                                               "Q3 %MS\xC3\xBC "}));
    ASSERT_EQ(m_prompts.records.size(), 1u);
    EXPECT_EQ(m_prompts.records[0].icon, Prompts::Icon::Warning);
    EXPECT_EQ(m_prompts.records[0].title, "Parse");
    // The sums have to agree: of 3 elements, 1 left out and 1 with four values make the 2 that are
    // irregular, and 3 - 1 gives the 2 entries added.
    EXPECT_EQ(m_prompts.records[0].text,
              "2 entries were added. Of 3 patch elements, 2 did not have the five values each "
              "should have: 1 was left out (fewer than four values) and 1 was paired from only "
              "four values (the fourth stands as the bulletin). In 1 patch element a quote was "
              "left open; it was ended at the end of its line. In 1 patch element the start tag "
              "is not closed with \">\" before the next tag; the values were read up to it. On 1 "
              "line, a word without a value in a patch element was skipped. The header gives a "
              "count of 5 patch elements, but 3 were found. On 1 line, bytes that are not UTF-8 "
              "were read as Windows-1252 characters.");
    EXPECT_EQ(m_prompts.records[0].details,
              "Header: count=\"5\", but 3 patch elements were found.\n"
              "Line 4: patch element left out: it has 1 value, and an entry needs at least 4; a "
              "quote is left open, and was ended at the end of the line; its start tag is not "
              "closed with \">\" before the next tag; its values were read up to it.\n"
              "Line 4: \"{g1}\" stands without a value and was skipped.\n"
              "Line 5: entry made from only 4 values: its bulletin is the fourth value.\n"
              "Line 6: bytes that are not UTF-8 were read as Windows-1252.");
}

TEST_F(Form1Test, AListingReadAsWindows1252IsToldOnlyInABoxShownForMore)
{
    std::string regular = listing(0, 2);
    regular.replace(regular.find("Q0"), 2, "Q\xC9"); // É in Windows-1252, no UTF-8 in the file
    loadText(file("latin.xml", regular));
    parse();
    EXPECT_TRUE(m_prompts.records.empty()) << "the note opened a box of its own";
    EXPECT_EQ(m_form->entries().size(), 2u);

    std::string counted = regular;
    // Replaces the seven characters of count=" and the digit after them, so the header no longer
    // agrees with the two elements. That mismatch is what opens the box in which the encoding is
    // told.
    counted.replace(counted.find("count=\""), 8, "count=\"9");
    loadText(file("latin.xml", counted));
    parse();
    ASSERT_EQ(m_prompts.records.size(), 1u);
    // 38 characters are the first line with its line break. What follows about the count is not
    // compared here.
    EXPECT_EQ(m_prompts.records[0].details.substr(0, 38),
              "The listing was read as Windows-1252.\n");
}

TEST_F(Form1Test, Utf16ListingReadsAsItsCharacters)
{
    const std::string utf8 = listing(0, 2);
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "little endian" : "big endian");
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        // Each character gets a zero byte after it for little endian or before it for big endian:
        // "<" becomes 3C 00 or 00 3C. The loaded text must equal the plain one, so neither the
        // mark nor the zeros may be left in it.
        for (const char c : utf8) // the listing is ASCII
            bytes += little ? std::string{c, '\0'} : std::string{'\0', c};
        loadText(file("utf16.xml", bytes));
        EXPECT_EQ(m_form->loadedText(), utf8);
    }
    EXPECT_TRUE(m_prompts.records.empty());
}

// The address space this process holds now, in bytes.
std::size_t addressSpaceInUse()
{
    // The first number in statm is the total size of the process in pages, hence the
    // multiplication by the page size. If the file cannot be read, the result is 0.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST_F(Form1Test, ParseWithoutTheMemoryItNeedsSaysSoAndTheWindowGoesOn)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer does not turn a failed allocation into std::bad_alloc";
#endif
    loadText(file("small.xml", listing(0, 2)));
    // Puts two rows in place beforehand, so that the Parse that runs out of memory has something
    // it could damage.
    parse();
    // A text without quotes is one run of markup, which the reduction copies whole.
    constexpr std::size_t kBig = std::size_t{32} << 20;
    loadText(file("big.txt", std::string(kBig, 'x') + "=y"));
    ASSERT_EQ(m_form->loadedText().size(), kBig + 2);

    // In a child whose address space ends short of that copy.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The limit is the present size plus 16 MiB: room for the small work that follows, but not
        // for another copy of the 32 MiB text.
        const rlimit limit{addressSpaceInUse() + kBig / 2, addressSpaceInUse() + kBig / 2};
        // The child reports by exit code, since a check that failed in its memory would not reach
        // the parent. _exit also skips the destructors and exit handlers, which would otherwise
        // remove the temporary directory that the parent still uses.
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(10);
        parse();
        if (m_form->entries().size() != 2 || m_prompts.records.size() != 1)
            ::_exit(11);
        if (m_prompts.records[0].title != "Parse" ||
            m_prompts.records[0].text !=
                "There is not enough memory left to reduce this listing, so Parse stopped. The "
                "entries are as they were before it (2 entries).")
            ::_exit(12);
        // Loading this small listing replaces the big text. The Parse after it must work under the
        // same limit and append one row, at index 2, behind the two kept from the start.
        loadText(file("small2.xml", listing(5, 1)));
        parse();
        ::_exit(m_form->entries().size() == 3 && m_form->entries()[2].text() == "Q5_WXP %MS5 "
                    ? 0
                    : 13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code means something only if the child ended by itself, so a death by signal is
    // ruled out first.
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit, 11: entries or prompts, 12: the text, "
                                         "13: the next Parse";
}

// A listing as other exporters and hand edits write it, in UTF-16 without a
// byte order mark: what XML does not read gives no row, names and quotes of
// either kind are markup, and every loss is told by its line.
const std::string kXmlListing =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!DOCTYPE BMSSpecialImport [ <!ENTITY e '<Patch name=\"KB-E\" a=\"1\" b=\"2\" c=\"3\" "
    "d=\"4\"/>'> ]>\r\n"
    "<BMSSpecialImport>\r\n"
    "<PTMPatchStates version=\"1.0\" count=\"abc\">\r\n"
    "<!-- <Patch name=\"KB-OLD\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"b\" state=\"s\"/> "
    "-->\r\n"
    "<Patches>\r\n"
    "<Patch name='KB1' guid='g1' state='Installed' bulletin='MS01-001' "
    "severity='High'></Patch>\r\n"
    "<Patch name=\"KB2\" guid=\"g2\" guid_bulletin=\"h2\" bulletin=\"MS02\" state=\"s\"><Detail "
    "a=\"1\"/></Patch>\r\n"
    "<![CDATA[ <Patch name=\"KB-C\" a=\"1\" b=\"2\" c=\"3\" d=\"4\"/> ]]>\r\n"
    "<patch name=\"KB-L\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"b\" state=\"s\"/>\r\n"
    "<Patch name=\"KB3\" guid=\"g3\" guid_bulletin=\"h3\" bulletin=\"MS03\" state=\"s\"/> <Patch "
    "name=\"KB4 guid=\"g4\" guid_bulletin=\"h4\" bulletin=\"MS04\" state=\"s\"/> <Patch "
    "name=\"KB5\" guid=\"g5\" guid_bulletin=\"h5\" bulletin=\"MS05\" state=\"s\"/>\r\n"
    "</Patches>\r\n</PTMPatchStates>\r\n</BMSSpecialImport>\r\n";

TEST_F(Form1Test, XmlListingInUtf16WithoutAMarkGivesTheRowsXmlReads)
{
    std::string bytes;
    // Every character is followed by a zero byte and no mark is put in front, so the encoding has
    // to be told from the bytes alone.
    for (const char c : kXmlListing)
        bytes += std::string{c, '\0'};
    loadText(file("exported.xml", bytes));
    EXPECT_EQ(m_form->loadedText(), kXmlListing);
    parse();
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < m_form->entries().size(); ++i)
        texts.push_back(m_form->entries()[i].text());
    // KB1 has single quotes and an end tag of its own, KB2 a child element; both give one row. The
    // element inside the DOCTYPE's entity gives neither a row nor a line in the details.
    EXPECT_EQ(texts, (std::vector<std::string>{"KB1 %MS01-001 ", "KB2 %MS02 ", "KB3 %MS03 "}));
    ASSERT_EQ(m_prompts.records.size(), 1u);
    EXPECT_EQ(m_prompts.records[0].title, "Parse");
    // KB4 lacks the quote after its name, so the quotes behind it pair up wrongly: one pair
    // encloses "/> <Patch name=" and with it the start of KB5. That is why KB5, regular in itself,
    // is told as an entry that is missing.
    EXPECT_EQ(m_prompts.records[0].details,
              "Header: count=\"abc\" is not a number.\n"
              "Line 5: a comment holds 1 \"<Patch\" tag; it gives no entry.\n"
              "Line 9: a CDATA section holds 1 \"<Patch\" tag; it gives no entry.\n"
              "Line 10: \"<patch\" is not a patch element, as its name is \"Patch\" in another "
              "letter case; it gives no entry.\n"
              "Line 11: patch element left out: it has 1 value, and an entry needs at least 4; a "
              "quote is left open, and was ended at the end of the line; its start tag is not "
              "closed with \">\" before the next tag; its values were read up to it.\n"
              "Line 11: \"g4\" stands without a value and was skipped.\n"
              "Line 11: 1 \"<Patch\" stands inside a quoted value, so no element starts there; "
              "its entry is missing.");
}

TEST_F(Form1Test, NotAListingIsToldAfterParseOnlyForATextReadFromAFile)
{
    const std::string kNoElement = "The listing holds no patch element, so no entry was added.";
    struct Case {
        const char* intent;
        std::optional<std::string> bytes; // none: the load fails with "Sorry"
        std::vector<std::string> said;    // after Parse
        std::string details = {};
    };
    // The text with the leading NUL is given its length, as the string would otherwise end at that
    // first byte. The length is 1 + 18 + 2 = 21, which is odd: UTF-16 takes ten pairs and leaves
    // one byte over, and that byte is the one read as U+FFFD.
    const std::vector<Case> cases = {
        {"robustness: an empty file", "", {"message " + kNoElement}},
        {"robustness: only a commented-out element",
         "<!-- <Patch name=\"KB-OLD\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"b\" state=\"s\"/> "
         "-->\r\n",
         {"message " + kNoElement},
         "Line 1: a comment holds 1 \"<Patch\" tag; it gives no entry."},
        {"robustness: a comment left open hides the rest",
         "<!-- old\r\n" + listing(0, 2),
         {"message " + kNoElement},
         "Line 1: the comment opened here is never closed, so nothing after it was read."},
        {"nominal: after a Sorry box Parse stays silent", std::nullopt, {}},
        {"robustness: a leading NUL byte, read as UTF-16",
         std::string("\0<BMSSpecialImport>\r\n", 21),
         {"message " + kNoElement},
         "Line 1: bytes that make no whole character were read as U+FFFD.\n"
         "It was read as UTF-16 big-endian, as it starts with a NUL byte before \"<\"."},
        {"robustness: a comment left open in Windows-1252",
         "<!-- caf\xE9\r\n" + listing(0, 1),
         {"message " + kNoElement},
         "Line 1: the comment opened here is never closed, so nothing after it was read.\n"
         "It was read as Windows-1252, as its bytes are not UTF-8."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intent);
        if (c.bytes)
            loadText(file("listing.xml", *c.bytes));
        else
            loadText(m_dir.filePath("missing.xml").toStdString());
        // Cleared between the load and the Parse, so only what Parse says is compared. For the
        // file that does not exist this drops the "Sorry" box, after which Parse must add no box
        // of its own.
        m_prompts.records.clear();
        parse();
        EXPECT_EQ(m_prompts.transcript(m_dir.path().toStdString()), c.said);
        // The silent case leaves no record, so there is nothing to index.
        if (!m_prompts.records.empty()) {
            EXPECT_EQ(m_prompts.records[0].title, "Parse");
            EXPECT_EQ(m_prompts.records[0].icon, Prompts::Icon::Warning);
            EXPECT_EQ(m_prompts.records[0].details, c.details);
        }
        EXPECT_TRUE(m_form->entries().empty());
    }
}

// The ways a listing comes in replace the text, the dialog's name and what the
// decoding noticed together: Parse tells of the listing loaded last.
TEST_F(Form1Test, EveryWayInTellsTheLinesOfTheListingItBrought)
{
    const std::string mixedLine = "Line 2: bytes that are not UTF-8 were read as Windows-1252.";
    const std::string mixed =
        file("mixed.xml", "<BMSSpecialImport>\r\n<Patch name=\"Gr\xC3\xBC\xC3\x9F"
                          "e\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"MS\xFC\" "
                          "state=\"s\"/>\r\n</BMSSpecialImport>\r\n");
    const std::string clean = file("clean.xml", listing(0, 2));
    auto drop = [this](const std::string& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        // Sent events are handled before the call returns, so the data on this stack frame
        // outlives both of them.
        QApplication::sendEvent(m_form.get(), &enter);
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_form.get(), &dropped);
    };
    struct Step {
        const char* intent;
        std::function<void()> load;
        std::string path;
        std::string details; // after Parse; empty: nothing said
    };
    // The order matters: the two listings alternate, so each way in follows a load of the other
    // kind. A note kept from the load before would show up as a box too many, and one not taken
    // over as a box too few.
    const std::vector<Step> steps = {
        {"a mixed listing on the command line", [&] { m_form->openListings({mixed}); }, mixed,
         mixedLine},
        {"a clean one dropped after it", [&] { drop(clean); }, clean, ""},
        {"the mixed one dropped after the clean one", [&] { drop(mixed); }, mixed, mixedLine},
        {"the clean one through LoadText", [&] { loadText(clean); }, clean, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.intent);
        m_prompts.records.clear();
        step.load();
        // A given or dropped path has to become the dialog's name as well, since a later cancel
        // reads the file that the dialog names.
        EXPECT_EQ(m_dialog->FileName(), step.path);
        parse();
        if (step.details.empty()) {
            EXPECT_TRUE(m_prompts.records.empty());
        } else {
            ASSERT_EQ(m_prompts.records.size(), 1u);
            EXPECT_EQ(m_prompts.records[0].details, step.details);
        }
    }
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
        // The name and the prompts are reset for each row, but the loaded text is not. The rows
        // that load nothing expect an empty text after the path that does not exist has emptied
        // it, so they belong behind that row.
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
        // The drop is sent even if the enter was refused, which a real drag would not do. So the
        // address that is no local file also has to leave the text and the name alone in the drop
        // itself.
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
    // No such file is written, so the case is about the name alone: the dialog hands back what was
    // chosen, and finding out whether it can be read is left to the load.
    const QString first = dir.filePath("first.xml");
    QtOpenDialog dialog;
    EXPECT_EQ(dialog.FileName(), "");

    // Answers the modal dialog once it is up: type a name and accept, or cancel.
    auto answer = [](std::optional<QString> name) {
        // ShowOpen blocks in the dialog's own event loop, so the answer is set up beforehand and
        // the timer fires once that loop runs. The name is captured by value because this function
        // has long returned by then.
        QTimer::singleShot(0, [name] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            if (name) {
                d->selectFile(*name);
                // QFileDialog makes accept protected while QDialog has it public. The cast gets
                // past that, and as the method is virtual the file dialog's own version still
                // runs.
                static_cast<QDialog*>(d)->accept();
            } else {
                d->reject();
            }
        });
    };
    answer(first);
    dialog.ShowOpen();
    EXPECT_EQ(dialog.FileName(), first.toStdString());
    // The second opening is cancelled and must keep the name from the first, which is the
    // behaviour that the scripted dialog's cancel cases build on.
    answer(std::nullopt);
    dialog.ShowOpen();
    EXPECT_EQ(dialog.FileName(), first.toStdString());
}

} // namespace
} // namespace patchsheet
