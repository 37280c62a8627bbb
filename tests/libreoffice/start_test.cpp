// Starting LibreOffice Calc when the office misbehaves, and the choice of
// application: Calc when it works, the built-in one otherwise.

#include "calcharness.h"
#include "recordedprompts.h"
#include "spreadsheet/factory.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <typeinfo>

namespace patchsheet::testing {
namespace {

// An office program that stands in for soffice; the script leaves its pid beside itself.
struct OfficeCase {
    // Becomes the suffix of the generated test name and the start of the pipe prefix, so it keeps
    // to letters, digits and underscores and is unique in the list.
    const char* name;
    const char* script;    // body of a shell script
    const char* errorPart; // what the error must say
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it, the
// struct would be shown as raw bytes.
void PrintTo(const OfficeCase& c, std::ostream* os)
{
    *os << c.name;
}

class OfficeStartTest : public ::testing::TestWithParam<OfficeCase> {};

TEST_P(OfficeStartTest, FailsWithReasonAndLeavesNothingRunning)
{
    if (const std::string why = calcUnavailable(); !why.empty())
        GTEST_SKIP() << "LibreOffice Calc tests skipped: " << why;
    armWatchdog(120);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string dir = folder.path().toStdString();
    const std::string program = dir + "/soffice";
    {
        // The inner scope closes the stream before the script is run: the text is flushed by then,
        // and Linux refuses to execute a file still open for writing.
        std::ofstream out(program);
        // The pid is written before the case's own lines run. As "exec sleep 600" replaces the
        // shell and keeps its pid, the file names the sleeping process too.
        out << "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid\"\n" << GetParam().script << "\n";
    }
    ::chmod(program.c_str(), 0755);

    RecordedPrompts prompts;
    spreadsheet::CalcOptions options;
    options.headless = true;
    // The "never_answers" case expects "within 2 seconds" in the error, so this number and that
    // text change together.
    options.startSeconds = 2;
    options.pipePrefix = uniquePrefix(GetParam().name);
    options.soffice = program;
    std::string error;
    EXPECT_FALSE(startCalc(prompts, options, error));
    EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
    EXPECT_TRUE(prompts.records.empty()) << "the caller decides what the user is told";

    std::ifstream pidFile(dir + "/pid");
    // The assertion on the read matters: with pid left at 0, kill would address the test's own
    // process group and succeed.
    pid_t pid = 0;
    ASSERT_TRUE(pidFile >> pid) << "the stand-in ran";
    // Signal 0 sends nothing and only asks whether the process exists. A child that has ended but
    // was not yet waited for still exists, so this needs it reaped as well as ended.
    EXPECT_NE(::kill(pid, 0), 0) << "the stand-in was ended";
}

INSTANTIATE_TEST_SUITE_P(Offices, OfficeStartTest,
                         ::testing::Values(OfficeCase{"never_answers", "exec sleep 600",
                                                      "did not answer within 2 seconds"},
                                           OfficeCase{"ends_at_once", "exit 3",
                                                      "ended while it was starting"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OfficeStart, MissingProgramIsReported)
{
    if (const std::string why = calcUnavailable(); !why.empty())
        GTEST_SKIP() << "LibreOffice Calc tests skipped: " << why;
    RecordedPrompts prompts;
    spreadsheet::CalcOptions options;
    options.soffice = "/nonexistent/soffice";
    options.pipePrefix = uniquePrefix("missing");
    std::string error;
    EXPECT_FALSE(startCalc(prompts, options, error));
    EXPECT_NE(error.find("/nonexistent/soffice"), std::string::npos) << error;
}

bool isBuiltin(const spreadsheet::Application& application)
{
    // Through a reference to a polymorphic class, typeid gives the type of the object itself. The
    // name's spelling depends on the compiler, hence a search for a part of it.
    return std::string(typeid(application).name()).find("Builtin") != std::string::npos;
}

struct ChoiceCase {
    const char* name;
    const char* variable;    // PATCHSHEET_SPREADSHEET, or null for unset
    // When not null, exactly one message is expected and this text must occur somewhere in it.
    const char* messagePart; // what the one message says, or null for no message
};

void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

// This test program has no Calc module beside it, as a program built without
// the LibreOffice SDK: every choice ends with the built-in application.
TEST_P(ChoiceTest, FallsBackToTheBuiltinApplication)
{
    if (const char* variable = GetParam().variable)
        ::setenv("PATCHSHEET_SPREADSHEET", variable, 1);
    else
        ::unsetenv("PATCHSHEET_SPREADSHEET");
    RecordedPrompts prompts;
    // The factory is made and called in one statement, while the variable is still set; it is
    // unset right after, before any assertion can leave the test.
    const auto application = spreadsheet::defaultApplicationFactory(prompts)();
    ::unsetenv("PATCHSHEET_SPREADSHEET");
    ASSERT_TRUE(application);
    const spreadsheet::Application& chosen = *application;
    EXPECT_TRUE(isBuiltin(chosen)) << typeid(chosen).name();
    const auto messages = prompts.ofKind(RecordedPrompts::Kind::Message);
    if (GetParam().messagePart == nullptr) {
        EXPECT_TRUE(messages.empty());
    } else {
        // Ends the test on a wrong count, so that messages[0] is not read from an empty list.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].text.find(GetParam().messagePart), std::string::npos)
            << messages[0].text;
    }
    application->Quit();
}

// Unset and "builtin" must pass silently, while "libreoffice" and an unknown value each give one
// message. For "excel" the message has to repeat the value in its quotes.
INSTANTIATE_TEST_SUITE_P(
    Choices, ChoiceTest,
    ::testing::Values(ChoiceCase{"nominal_unset_quietly", nullptr, nullptr},
                      ChoiceCase{"nominal_builtin_asked", "builtin", nullptr},
                      ChoiceCase{"robustness_libreoffice_unavailable", "libreoffice",
                                 "uses its built-in spreadsheet application instead"},
                      ChoiceCase{"robustness_unknown_value", "excel", "\"excel\""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace patchsheet::testing
