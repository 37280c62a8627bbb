// A whole session in a process of its own, for the test that kills the
// program in the middle of a save: loads the listing given, parses it,
// exports it and closes the window, agreeing to replace the listing.
// Usage: fault_saver <listing>

#include "session.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <listing>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    patchsheet::testing::Session session;
    session.prompts.yesNoAnswers = {true};
    session.load(std::string(argv[1]));
    session.parse();
    session.exportEntries();
    std::printf("exported %zu entries\n", session.form().entries().size());
    std::fflush(stdout);
    session.close();
    return 0;
}
