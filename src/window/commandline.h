#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace patchsheet {

// What the program's arguments ask for. It is read before Qt starts, so that
// --help, --version and a wrong command line need no display.
struct CommandLine {
    enum class Action { OpenWindow, Help, Version, Wrong };
    Action action = Action::OpenWindow;
    std::vector<std::string> listings;
    // Qt's own options with their values, in their order, for QApplication.
    std::vector<std::string> toolkitOptions;
    std::string error; // for Wrong: what was wrong, e.g. "unknown option --frobnicate"
};

// Reads the arguments after the program's name. A word that starts with "-"
// is --help, --version, one of Qt's documented options, or the name of an
// existing file (`isFile`); anything else is wrong. After "--" every word is a
// listing.
CommandLine readCommandLine(std::span<const std::string> arguments,
                            const std::function<bool(const std::string&)>& isFile);

std::string usageLine();
std::string helpText();
std::string versionText();

} // namespace patchsheet
