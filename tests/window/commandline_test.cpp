/*
 * Runs the command line reader over a table of word lists and compares the four parts of each
 * result: the action, the listings, the options kept for the toolkit and the error text. Each row
 * is one whole call, so the rows share no state. A second case looks only at how the help and
 * version texts begin and at the version text's last character.
 */
#include "window/commandline.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace patchsheet {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, ReadsListingsQtsOptionsAndNothingElse)
{
    struct Case {
        const char* intent;
        std::vector<std::string> arguments;
        Action action;
        // The defaults let a row stop at the last part it fills in, and what it leaves out must
        // come back empty. So "site1.xml" before "--help", or before an unknown option, may not
        // show up among the listings.
        std::vector<std::string> listings = {};
        std::vector<std::string> toolkit = {};
        std::string error = {};
    };
    const std::vector<Case> cases = {
        {"nominal: nothing opens the window", {}, Action::OpenWindow},
        {"nominal: a listing", {"site1.xml"}, Action::OpenWindow, {"site1.xml"}},
        {"nominal: two listings go to the window, which refuses them",
         {"a.xml", "b.xml"},
         Action::OpenWindow,
         {"a.xml", "b.xml"}},
        {"nominal: --help, and what follows it is not looked at",
         {"site1.xml", "--help", "--bogus"},
         Action::Help},
        {"nominal: --version", {"--version", "site1.xml"}, Action::Version},
        {"nominal: Qt's options with their values, with one dash or two",
         {"-platform", "offscreen", "site1.xml", "--style=fusion", "-reverse", "-qwindowtitle",
          "T"},
         Action::OpenWindow,
         {"site1.xml"},
         {"-platform", "offscreen", "--style=fusion", "-reverse", "-qwindowtitle", "T"}},
        {"nominal: a lone dash is a file's name", {"-"}, Action::OpenWindow, {"-"}},
        {"nominal: after -- every word is a listing",
         {"--", "--help", "-platform"},
         Action::OpenWindow,
         {"--help", "-platform"}},
        {"nominal: an existing file whose name starts with a dash",
         {"-listing.xml"},
         Action::OpenWindow,
         {"-listing.xml"}},
        {"robustness: an unknown long option",
         {"site1.xml", "--frobnicate"},
         Action::Wrong,
         {},
         {},
         "unknown option --frobnicate"},
        {"robustness: an unknown short option", {"-x"}, Action::Wrong, {}, {}, "unknown option -x"},
        {"robustness: -h is not --help", {"-h"}, Action::Wrong, {}, {}, "unknown option -h"},
        {"robustness: Qt's option without its value",
         {"site1.xml", "-platform"},
         Action::Wrong,
         {},
         {},
         "option -platform needs a value"},
        {"robustness: a value Qt would not read after =",
         {"-platform=offscreen"},
         Action::Wrong,
         {},
         {},
         "unknown option -platform=offscreen"},
        {"robustness: a flag of Qt's given a value",
         {"-reverse=1"},
         Action::Wrong,
         {},
         {},
         "unknown option -reverse=1"},
    };
    // Answers for the disk, so the table needs no real files. It is what tells "-listing.xml",
    // taken as a listing, from "-x", which does not exist and ends as an unknown option.
    const auto isFile = [](const std::string& path) { return path == "-listing.xml"; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intent);
        const CommandLine line = readCommandLine(c.arguments, isFile);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.listings, c.listings);
        EXPECT_EQ(line.toolkitOptions, c.toolkit);
        EXPECT_EQ(line.error, c.error);
    }
}

TEST(CommandLine, HelpStartsWithTheUsageLineAndVersionNamesTheProgram)
{
    // Searching backwards from position 0 can match only at the very start, so 0 means "begins
    // with"; text found further on counts as npos and fails.
    EXPECT_EQ(helpText().rfind(usageLine() + "\n", 0), 0u);
    EXPECT_EQ(versionText().rfind("patchsheet ", 0), 0u);
    EXPECT_EQ(versionText().back(), '\n');
}

} // namespace
} // namespace patchsheet
