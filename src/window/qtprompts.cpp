#include "window/qtprompts.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>

namespace patchsheet {
namespace {

QString toQString(std::string_view s)
{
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
    ArrowCursor() : m_set(QApplication::overrideCursor() != nullptr)
    {
        if (m_set)
            QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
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
    // The dialog asks by itself before an existing file is overwritten.
    const ArrowCursor arrow;
    const QString name = QFileDialog::getSaveFileName(QApplication::activeWindow(),
                                                      toQString(title), toQString(proposedPath));
    if (name.isEmpty())
        return std::nullopt;
    return name.toStdString();
}

} // namespace patchsheet
