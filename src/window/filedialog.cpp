#include "window/filedialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace patchsheet {

void QtOpenDialog::ShowOpen()
{
    const QString current = QString::fromStdString(m_fileName);
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Like the common dialog without flags: a typed name need not exist, and
    // the loader says so when it does not.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!current.isEmpty())
        dialog.selectFile(current);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        m_fileName = dialog.selectedFiles().constFirst().toStdString();
}

} // namespace patchsheet
