#include "spreadsheet/factory.h"
#include "window/form1.h"
#include "window/qtprogress.h"
#include "window/qtprompts.h"

#include <QApplication>
#include <QStringList>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("patchsheet"));
    // Lets the desktop match the windows to the menu entry (Wayland's app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.patchsheet"));

    patchsheet::QtPrompts prompts;
    // Made before the window, for the spreadsheet application that the window starts.
    patchsheet::QtProgress progress(nullptr);
    patchsheet::Form1 window(std::make_unique<patchsheet::QtOpenDialog>(), prompts,
                             patchsheet::spreadsheet::defaultApplicationFactory(prompts, progress));
    progress.setWindow(&window);
    window.setProgress(progress);
    window.show();
    // Listings named on the command line (a file manager's "Open With").
    std::vector<std::string> listings;
    for (const QString& argument : QApplication::arguments().mid(1))
        listings.push_back(argument.toStdString());
    QMetaObject::invokeMethod(
        &window, [&window, listings] { window.openListings(listings); }, Qt::QueuedConnection);
    const int status = app.exec();
    // 1 when the close left unsaved what was to be saved, so a caller can tell.
    return status != 0 ? status : window.everythingSaved() ? 0 : 1;
}
