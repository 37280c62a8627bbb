#include "window/qtprogress.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProgressDialog>
#include <algorithm>

namespace patchsheet {
namespace {

constexpr int kSteps = 1000; // the bar's range: fine enough, and within an int

} // namespace

QtProgress::QtProgress(QWidget* window, Clock clock) : m_window(window), m_clock(std::move(clock))
{}

QtProgress::~QtProgress()
{
    delete m_dialog;
    for (; m_depth > 0; --m_depth)
        QApplication::restoreOverrideCursor();
}

void QtProgress::begin(std::string_view step)
{
    ++m_depth;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (m_depth > 1)
        return; // a step within a step goes on under the outer one's name
    m_step = QString::fromUtf8(step.data(), static_cast<qsizetype>(step.size()));
    m_start = m_clock();
}

void QtProgress::advance(std::size_t done, std::size_t total, Unit unit)
{
    if (m_depth == 0)
        return;
    const std::chrono::steady_clock::time_point now = m_clock();
    if (!m_dialog) {
        if (now - m_start < kShowAfter)
            return;
        m_dialog = new QProgressDialog(m_window);
        m_dialog->setWindowTitle(m_step);
        m_dialog->setCancelButton(nullptr);
        // Not modal: Qt drops a close of a window that a modal dialog blocks.
        m_dialog->setWindowModality(Qt::NonModal);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setMinimumDuration(0);
        m_dialog->setMinimumWidth(320);
        // Above another program's windows too: LibreOffice Calc raises its
        // own while it works, which would hide how far the step is.
        m_dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    } else if (now - m_painted < kRepaintEvery) {
        return; // a repaint takes milliseconds: at every report it took most of a long step
    }
    m_painted = now;
    m_dialog->setRange(0, total == 0 ? 0 : kSteps);
    if (total != 0) {
        const double part = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
        m_dialog->setValue(static_cast<int>(part * kSteps));
    }
    m_dialog->setLabelText(m_step + QStringLiteral(": ") +
                           QString::fromStdString(progressText(done, total, unit)));
    if (!m_dialog->isVisible())
        m_dialog->show();
    // Repaints. Input, a window manager's close included, waits until the
    // step ends: the window then drops the clicks and carries out the close.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtProgress::end()
{
    if (m_depth == 0)
        return;
    if (--m_depth == 0)
        delete m_dialog;
    QApplication::restoreOverrideCursor();
}

} // namespace patchsheet
