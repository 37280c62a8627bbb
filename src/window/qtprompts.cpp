#include "window/qtprompts.h"

#include "sheetfile/fileformat.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>

namespace patchsheet {
namespace {

using sheetfile::FileFormat;

QString toQString(std::string_view s)
{
    // The size is passed because a string_view need not end in a null byte.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QMessageBox::Icon toQtIcon(Prompts::Icon icon)
{
    switch (icon) {
    case Prompts::Icon::Stop:
        return QMessageBox::Critical;
    case Prompts::Icon::Warning:
        return QMessageBox::Warning;
    case Prompts::Icon::Information:
        break;
    }
    return QMessageBox::Information;
}

// A question put during a step (the save at the close) gets the arrow back
// from the step's busy cursor while it waits for the user.
class ArrowCursor {
public:
    // Qt stacks override cursors, so the destructor may pop only what was pushed here; otherwise
    // it would remove the step's busy cursor.
    ArrowCursor() : m_set(QApplication::overrideCursor() != nullptr)
    {
        if (m_set)
            QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    // A copy would restore the cursor a second time.
    ArrowCursor(const ArrowCursor&) = delete;
    ArrowCursor& operator=(const ArrowCursor&) = delete;
    ~ArrowCursor()
    {
        if (m_set)
            QApplication::restoreOverrideCursor();
    }

private:
    bool m_set;
};

} // namespace

void QtPrompts::message(Icon icon, std::string_view title, std::string_view text)
{
    message(icon, title, text, {});
}

void QtPrompts::message(Icon icon, std::string_view title, std::string_view text,
                        std::string_view details)
{
    QMessageBox box(toQtIcon(icon), toQString(title), toQString(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    if (!details.empty())
        box.setDetailedText(toQString(details));
    const ArrowCursor arrow;
    // Not modal: Qt drops a window manager's close of a window that a modal
    // box blocks. The main window does nothing until the message has gone,
    // and puts such a close off until then.
    box.setWindowModality(Qt::NonModal);
    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    box.show();
    loop.exec();
}

bool QtPrompts::askYesNo(std::string_view title, std::string_view text)
{
    return askYesNo(title, text, {});
}

bool QtPrompts::askYesNo(std::string_view title, std::string_view text, std::string_view details)
{
    QMessageBox box(QMessageBox::Question, toQString(title), toQString(text),
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    if (!details.empty())
        box.setDetailedText(toQString(details));
    box.setDefaultButton(QMessageBox::No);
    const ArrowCursor arrow;
    return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> QtPrompts::askSaveFileName(std::string_view title,
                                                      std::string_view proposedPath)
{
    const ArrowCursor arrow;
    QFileDialog dialog(QApplication::activeWindow(), toQString(title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList filters;
    QStringList suffixes;
    for (const FileFormat format : {FileFormat::Xlsx, FileFormat::Xml2003, FileFormat::Csv}) {
        const QString suffix = toQString(sheetfile::formatExtension(format));
        const QString name = format == FileFormat::Csv ? QStringLiteral("CSV, UTF-8")
                                                       : toQString(sheetfile::formatName(format));
        filters.push_back(name + QStringLiteral(" (*.") + suffix + QLatin1Char(')'));
        suffixes.push_back(suffix);
    }
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.front());
    // A name typed without an extension gets the chosen filter's, added by the
    // dialog before it asks about an existing file; a typed one wins.
    dialog.setDefaultSuffix(suffixes.front());
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, &filters, &suffixes](const QString& filter) {
                         dialog.setDefaultSuffix(suffixes.value(filters.indexOf(filter)));
                     });
    // After the filter, which would otherwise change the proposed name's extension.
    dialog.selectFile(toQString(proposedPath));
    // The dialog asks by itself before an existing file is overwritten.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

} // namespace patchsheet
