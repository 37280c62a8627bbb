// Replaces a file slowly, for the interrupt test: slowreplace TARGET [named]
// writes half a new file through writeBesideAndRename, says "writing" and
// where, then waits to be interrupted. Were it not, it would finish the file.
#include "sheetfile/outputfile.h"
#include "sheetfile/replacefile.h"

#include <cstdio>
#include <cstring>
#include <windows.h>

int main(int argc, char** argv)
{
    using namespace patchsheet::sheetfile;
    if (argc < 2)
        return 2;
    ReplaceOptions options;
    options.namedTemporary = argc > 2 && std::strcmp(argv[2], "named") == 0;
    std::string error;
    const patchsheet::sheetfile::WriteFile slowly = [](const std::string& path,
                                                       std::string& error) {
        OutputFile file(path);
        file.write("half of it");
        std::printf("writing %s\n", path.c_str());
        std::fflush(stdout);
        ::Sleep(30000);
        file.write(", the rest");
        return file.close(error);
    };
    const ReplaceResult result = writeBesideAndRename(argv[1], slowly, error, options);
    std::printf("%s\n", result == ReplaceResult::Written ? "written" : error.c_str());
    return result == ReplaceResult::Written ? 0 : 1;
}
