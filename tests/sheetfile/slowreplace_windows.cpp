// Replaces a file slowly, for the interrupt test: slowreplace TARGET [held]
// writes half a new file through writeBesideAndRename, says "writing" and
// where, then waits to be interrupted; were it not, it would finish the file.
// With "held" it waits with the cleanup held off, as while a file is moved
// into its place, for two seconds, and leaves TARGET.held before it lets the
// cleanup go: an interrupt in those seconds ends it only after that.
#include "sheetfile/outputfile.h"
#include "sheetfile/replacefile.h"
#include "sheetfile/signalcleanup.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <windows.h>

int main(int argc, char** argv)
{
    using namespace patchsheet::sheetfile;
    if (argc < 2)
        return 2;
    const bool held = argc > 2 && std::strcmp(argv[2], "held") == 0;
    std::string error;
    const std::string target = argv[1];
    const patchsheet::sheetfile::WriteFile slowly = [held, &target](const std::string& path,
                                                                    std::string& error) {
        OutputFile file(path);
        file.write("half of it");
        std::optional<CleanupHeldOff> heldOff;
        if (held)
            heldOff.emplace();
        std::printf("writing %s\n", path.c_str());
        std::fflush(stdout);
        ::Sleep(held ? 2000 : 30000);
        if (held) {
            std::string ignored;
            OutputFile marker(target + ".held");
            marker.close(ignored);
        }
        heldOff.reset();
        ::Sleep(30000);
        file.write(", the rest");
        return file.close(error);
    };
    const ReplaceResult result = writeBesideAndRename(target, slowly, error, {});
    std::printf("%s\n", result == ReplaceResult::Written ? "written" : error.c_str());
    return result == ReplaceResult::Written ? 0 : 1;
}
