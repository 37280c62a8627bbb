// A Calc module of another version beside the program: the built-in
// application is used, and asked for Calc, the program says why.

#include "recordedprompts.h"
#include "spreadsheet/factory.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <typeinfo>

namespace patchsheet::testing {
namespace {

// PATCHSHEET_CASE names the case this program is built for.
TEST(ModuleVersion, PATCHSHEET_CASE)
{
    // The program tries its module only where LibreOffice is installed: a
    // stand-in soffice on PATH stands for it, and is never started.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string dir = folder.path().toStdString();
    {
        std::ofstream out(dir + "/soffice");
        out << "#!/bin/sh\nexit 1\n";
    }
    ::chmod((dir + "/soffice").c_str(), 0755);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir + ":" + path).c_str(), 1);

    const std::string why = std::string("its LibreOffice Calc part is of another version (") +
                            PATCHSHEET_SAID_VERSION +
                            "; this patchsheet is " PATCHSHEET_VERSION ")";
    for (const char* wanted : {"libreoffice", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(wanted ? wanted : "PATCHSHEET_SPREADSHEET unset");
        if (wanted)
            ::setenv("PATCHSHEET_SPREADSHEET", wanted, 1);
        else
            ::unsetenv("PATCHSHEET_SPREADSHEET");
        RecordedPrompts prompts;
        const auto application = spreadsheet::defaultApplicationFactory(prompts)();
        ASSERT_TRUE(application);
        const spreadsheet::Application& chosen = *application;
        EXPECT_NE(std::string(typeid(chosen).name()).find("Builtin"), std::string::npos)
            << typeid(chosen).name();
        const auto messages = prompts.ofKind(RecordedPrompts::Kind::Message);
        if (wanted) {
            ASSERT_EQ(messages.size(), 1U);
            EXPECT_EQ(messages[0].text, "LibreOffice Calc cannot be used: " + why +
                                            ". patchsheet uses its built-in spreadsheet "
                                            "application instead.");
        } else {
            EXPECT_TRUE(messages.empty());
        }
        application->Quit();
    }
    ::unsetenv("PATCHSHEET_SPREADSHEET");
    ::setenv("PATH", path.c_str(), 1);
}

} // namespace
} // namespace patchsheet::testing
