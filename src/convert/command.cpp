/*
 * Turns the arguments into an exit status: a parse error goes to standard error, help and version
 * text to standard output, and anything else is converted. Help is tested first, so given with
 * version it alone is printed.
 */
#include "convert/convert.h"
#include "convert/options.h"
#include "convert/terminal.h"

#include <cstdio>
#include <string>
#include <vector>

namespace patchsheet::convert {

int runCommand(const std::vector<std::string>& args)
{
    Options options;
    std::string error;
    if (!parseOptions(args, options, error)) {
        writeText(stderr, std::string(kProgramName) + ": " + error + "\nTry '" + kProgramName +
                              " --help' for more information.\n");
        return kExitUsage;
    }
    if (options.help) {
        writeText(stdout, helpText());
        return kExitDone;
    }
    if (options.version) {
        writeText(stdout, versionText());
        return kExitDone;
    }
    return convertAll(options, stderr);
}

} // namespace patchsheet::convert
