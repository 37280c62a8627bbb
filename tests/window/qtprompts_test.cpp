// The real Save As dialog, offscreen, answered as a user would: the formats
// it offers, the extension a bare name gets, and its question before a file
// is replaced.
#include "window/qtprompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace patchsheet {
namespace {

// Runs `answer` on the Save As dialog once it is up, then asks for the name.
std::optional<std::string> saveAs(const std::string& proposed,
                                  const std::function<void(QFileDialog&)>& answer)
{
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "no Save As dialog";
        answer(*dialog);
    });
    QtPrompts prompts;
    return prompts.askSaveFileName("Save \"Book1\" As", proposed);
}

QLineEdit& nameField(QFileDialog& dialog)
{
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    EXPECT_NE(edit, nullptr);
    return *edit;
}

// The format list, as the user picks from it: the keyboard on its box.
void pickFormat(QFileDialog& dialog, int steps)
{
    auto* box = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(box, nullptr);
    box->setFocus();
    for (int i = 0; i < steps; ++i)
        QTest::keyClick(box, Qt::Key_Down);
}

// The name typed into its field, then Enter.
void typeAndAccept(QFileDialog& dialog, const QString& name)
{
    QLineEdit& field = nameField(dialog);
    field.clear();
    QTest::keyClicks(&field, name);
    QTest::keyClick(&field, Qt::Key_Return);
}

TEST(QtSaveAs, OffersTheThreeFormatsTheFirstChosenAndKeepsTheProposedName)
{
    QTemporaryDir dir;
    const QString proposed = dir.filePath(QStringLiteral("site1.xml"));
    QStringList filters;
    QString chosen;
    QString suffix;
    QString name;
    const std::optional<std::string> picked =
        saveAs(proposed.toStdString(), [&](QFileDialog& dialog) {
            filters = dialog.nameFilters();
            chosen = dialog.selectedNameFilter();
            suffix = dialog.defaultSuffix();
            name = nameField(dialog).text();
            QTest::keyClick(&nameField(dialog), Qt::Key_Return);
        });
    EXPECT_EQ(filters, (QStringList{QStringLiteral("Excel workbook (*.xlsx)"),
                                    QStringLiteral("XML Spreadsheet 2003 (*.xml)"),
                                    QStringLiteral("CSV, UTF-8 (*.csv)")}));
    EXPECT_EQ(chosen, filters.value(0));
    EXPECT_EQ(suffix, QStringLiteral("xlsx"));
    EXPECT_EQ(name, QStringLiteral("site1.xml")) << "the filter changed the proposed name";
    EXPECT_EQ(picked, proposed.toStdString()) << "the proposed name's own extension wins";
}

TEST(QtSaveAs, ABareNameGetsTheChosenFormatsExtensionATypedOneWins)
{
    QTemporaryDir dir;
    const std::string proposed = dir.filePath(QStringLiteral("Book1.xlsx")).toStdString();
    struct Case {
        const char* intent;
        int formatSteps; // down the format list from the first
        const char* typed;
        const char* saved;
    };
    for (const Case& c : {Case{"nominal: Excel workbook, the first", 0, "report", "report.xlsx"},
                          Case{"nominal: XML Spreadsheet 2003", 1, "report", "report.xml"},
                          Case{"nominal: CSV", 2, "report", "report.csv"},
                          Case{"nominal: back to the first after CSV", -1, "report", "report.xlsx"},
                          Case{"nominal: a typed extension wins", 0, "plain.csv", "plain.csv"}}) {
        SCOPED_TRACE(c.intent);
        const std::optional<std::string> picked = saveAs(proposed, [&c](QFileDialog& dialog) {
            if (c.formatSteps < 0) {
                pickFormat(dialog, 2);
                auto* box = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                for (int i = 0; i < 2; ++i)
                    QTest::keyClick(box, Qt::Key_Up);
            } else {
                pickFormat(dialog, c.formatSteps);
            }
            typeAndAccept(dialog, QString::fromLatin1(c.typed));
        });
        EXPECT_EQ(picked, dir.filePath(QString::fromLatin1(c.saved)).toStdString());
    }
}

// The extension is added before the dialog looks for an existing file, so a
// bare name never replaces one unasked.
TEST(QtSaveAs, ABareNameOfAnExistingWorkbookIsAskedAboutFirst)
{
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("old.xlsx"));
    std::ofstream(old.toStdString()) << "the old workbook";
    QString asked;
    const std::optional<std::string> picked =
        saveAs(dir.filePath(QStringLiteral("Book1.xlsx")).toStdString(), [&](QFileDialog& dialog) {
            // The dialog's own question: answered No, then the dialog is cancelled.
            QTimer::singleShot(0, [&asked, &dialog] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr) << "no question before old.xlsx was replaced";
                asked = box->text();
                box->button(QMessageBox::No)->click();
                QTimer::singleShot(0, &dialog, &QDialog::reject);
            });
            typeAndAccept(dialog, QStringLiteral("old"));
        });
    EXPECT_FALSE(picked);
    EXPECT_TRUE(asked.contains(QStringLiteral("old.xlsx"))) << asked.toStdString();
    std::ifstream in(old.toStdString());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old workbook");
}

} // namespace
} // namespace patchsheet
