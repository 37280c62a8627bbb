/*
 * Parses the arguments after the program's name, then prints an error, the help or the version, or
 * else converts the listings.
 */
#include "convert/convert.h"
#include "convert/options.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    using namespace patchsheet::convert;
    Options options;
    std::string error;
    if (!parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgramName,
                     error.c_str(), kProgramName);
        return kExitUsage;
    }
    if (options.help) {
        // fputs adds no line end of its own, so the text has to bring one.
        std::fputs(helpText().c_str(), stdout);
        return kExitDone;
    }
    if (options.version) {
        std::fputs(versionText().c_str(), stdout);
        return kExitDone;
    }
    return convertAll(options, stderr);
}
