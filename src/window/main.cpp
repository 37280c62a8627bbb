#include "spreadsheet/factory.h"
#include "window/commandline.h"
#include "window/form1.h"
#include "window/qtprogress.h"
#include "window/qtprompts.h"

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const patchsheet::CommandLine line =
        patchsheet::readCommandLine(arguments, [](const std::string& path) {
            std::error_code ec;
            return std::filesystem::exists(path, ec);
        });
    switch (line.action) {
    case patchsheet::CommandLine::Action::Help:
        std::fputs(patchsheet::helpText().c_str(), stdout);
        return 0;
    case patchsheet::CommandLine::Action::Version:
        std::fputs(patchsheet::versionText().c_str(), stdout);
        return 0;
    case patchsheet::CommandLine::Action::Wrong:
        std::fprintf(stderr, "patchsheet: %s\n%s\n", line.error.c_str(),
                     patchsheet::usageLine().c_str());
        return 2;
    case patchsheet::CommandLine::Action::OpenWindow:
        break;
    }

    // Qt sees only its own options: a listing's name can never be taken for one.
    std::vector<std::string> toolkitWords = line.toolkitOptions;
    std::vector<char*> toolkitArgv = {argv[0]};
    for (std::string& word : toolkitWords)
        toolkitArgv.push_back(word.data());
    toolkitArgv.push_back(nullptr);
    int toolkitArgc = static_cast<int>(toolkitArgv.size()) - 1;
    QApplication app(toolkitArgc, toolkitArgv.data());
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
    QMetaObject::invokeMethod(
        &window, [&window, listings = line.listings] { window.openListings(listings); },
        Qt::QueuedConnection);
    const int status = app.exec();
    // 1 when the close left unsaved what was to be saved, so a caller can tell.
    return status != 0 ? status : window.everythingSaved() ? 0 : 1;
}
