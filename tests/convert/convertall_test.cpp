// The converter's run over several listings when its threads cannot all start:
// every listing still gets a line, in the order given, that says what became of it.

#include "common/parallel.h"
#include "convert/convert.h"
#include "files.h"
#include "listings.h"

#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace patchsheet::convert {
namespace {

namespace fs = std::filesystem;

// Reads from the start whatever was written to the file and leaves it open for the caller to
// close. A last line without a newline counts as a line.
std::vector<std::string> linesOf(std::FILE* file)
{
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(ConvertAll, AThreadThatCannotStartLosesNoListing)
{
    // The staged failure needs a run that starts threads.
    if (usableCores() < 2)
        GTEST_SKIP() << "one core: the listings are converted on one thread";
    const struct {
        const char* name;
        std::size_t nth;
        StartFailure how;
    } cases[] = {
        {"no thread to be had: this one converts them all", 0, StartFailure::NoThread},
        {"no memory for the second thread: the work stops", 1, StartFailure::NoMemory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so a workbook left by the case before cannot pass for this
        // one's.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const fs::path root = dir.path().toStdString();
        Options options;
        for (int i = 0; i < 3; ++i) {
            const fs::path listing = root / ("site" + std::to_string(i) + ".xml");
            testing::writeFile(listing, testing::listing(1, 5));
            options.listings.push_back(listing.string());
        }
        std::FILE* err = std::tmpfile();
        ASSERT_NE(err, nullptr);
        failThreadStart(c.nth, c.how);
        const int status = convertAll(options, err);
        // Cleared straight after the call: this test has no fixture to do it, and the assertions
        // below may leave the test early.
        failThreadStart(0, StartFailure::None);
        const std::vector<std::string> lines = linesOf(err);
        std::fclose(err);

        // One line for each listing, checked before the lines are read by index.
        ASSERT_EQ(lines.size(), 3u);
        bool allConverted = true;
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string& listing = options.listings[i];
            const fs::path workbook = root / ("site" + std::to_string(i) + ".xlsx");
            // How many listings get through before the memory failure is not fixed, so each is
            // judged by its own line: either this exact refusal and no workbook, or the success
            // line and a workbook.
            if (lines[i] == "patchsheet-convert: " + listing +
                                ": not converted: there is not enough memory to hold it") {
                allConverted = false;
                EXPECT_FALSE(fs::exists(workbook)) << lines[i];
            } else {
                EXPECT_EQ(lines[i], listing + ": 5 elements, 5 rows → " + workbook.string());
                EXPECT_TRUE(fs::exists(workbook)) << lines[i];
            }
        }
        // One refusal is enough to clear the flag: the memory failure must cost at least one
        // listing, the missing thread none.
        EXPECT_EQ(allConverted, c.how == StartFailure::NoThread);
        EXPECT_EQ(status, allConverted ? kExitDone : kExitNotConverted);
    }
}

} // namespace
} // namespace patchsheet::convert
