#include "factory.h"
#include "form1.h"
#include "qtprompts.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("patchsheet"));

    patchsheet::QtPrompts prompts;
    patchsheet::Form1 window(std::make_unique<patchsheet::QtOpenDialog>(), prompts,
                             patchsheet::spreadsheet::defaultApplicationFactory(prompts));
    window.show();
    return app.exec();
}
