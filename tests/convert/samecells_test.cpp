// The converter writes the same file as the window's LoadText, Parse, Export
// and save at close with the built-in spreadsheet, for the same listing.

#include "convert/pipeline.h"
#include "program.h"
#include "readback.h"
#include "recordedprompts.h"
#include "samebytes.h"
#include "scripteddialog.h"
#include "spreadsheet/builtin/builtinapplication.h"
#include "window/form1.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace patchsheet {
namespace {

std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Regular elements, values a spreadsheet would convert, an element with six
// values, a byte that is not UTF-8, what XML does not read, the other quote, an
// end tag and a child element, and a cut-off end.
std::string irregularListing()
{
    std::string s = "<BMSSpecialImport>\r\n<PTMPatchStates version=\"1.0\" count=\"5895\">\r\n";
    const char* names[] = {"00123", "=1+1",
                           ("Gr\xfc\xdf"
                            "e"),
                           "-5", "KB 1\ttab"};
    int i = 0;
    for (const char* name : names) {
        const std::string k = std::to_string(i++);
        s += "<Patch name=\"" + std::string(name) + "\" guid=\"{g" + k + "}\" guid_bulletin=\"{h" +
             k + "}\" bulletin=\"MS" + k + "\" state=\"Installed\" />\r\n";
    }
    s +=
        "<Patch name=\"six\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"b\" state=\"s\" extra=\"x\" "
        "/>\r\n";
    s += "<Patch name=\"after\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"b\" state=\"s\" />\r\n";
    s += "<!-- <Patch name=\"old\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"b\" state=\"s\"/> "
         "-->\r\n";
    s +=
        "<Patch name='single' guid='g' guid_bulletin='h' bulletin='b \"q\"' state='s'></Patch>\r\n";
    s += "<Patch name=\"child\" guid=\"g\" guid_bulletin=\"h\" bulletin=\"four\"><Detail "
         "a=\"1\"/></Patch>\r\n";
    return s + "<Patch name=\"cut\" guid=\"{g";
}

struct Case {
    const char* intent;
    const char* extension;
};

// Test names show the intent, not the bytes of the case.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.intent;
}

class SameCellsTest : public ::testing::TestWithParam<Case> {
protected:
    // One date for both packages' entries (the converter inherits it), so
    // that they can be the same bytes.
    SameCellsTest() { ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1); }
    ~SameCellsTest() override { ::unsetenv("SOURCE_DATE_EPOCH"); }

    // Zip entries carry the time of the save: both saves get the same one.
    static void SetUpTestSuite() { ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1); }
    static void TearDownTestSuite() { ::unsetenv("SOURCE_DATE_EPOCH"); }

    // The listing in a fresh folder, then LoadText, Parse, Export and the close
    // with Yes through the real window and the built-in application, which
    // saves under the listing's name in the format of `saved`'s extension.
    void saveThroughWindow(std::int64_t rowsPerSheet)
    {
        listing = root + "/listing.xml";
        std::ofstream(listing, std::ios::binary) << irregularListing();
        saved = root + "/window" + GetParam().extension;
        std::ofstream(saved, std::ios::binary) << irregularListing();

        testing::RecordedPrompts prompts;
        prompts.yesNoAnswers = {true}; // replace the listing
        std::deque<std::optional<std::string>> answers{saved};
        {
            Form1 form(std::make_unique<testing::ScriptedDialog>(answers), prompts,
                       [&prompts] { return spreadsheet::makeBuiltinApplication(prompts); });
            form.setExportOptions({.rowsPerSheet = rowsPerSheet});
            form.show();
            form.Command2_Click();
            form.Command4_Click();
            form.Command1_Click();
            form.close();
        }
        ASSERT_TRUE(prompts.yesNoAnswers.empty())
            << "the window did not ask to replace the listing";
    }

    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    std::string listing;
    std::string saved;
};

TEST_P(SameCellsTest, converterWritesWhatTheWindowSaves)
{
    saveThroughWindow(sheetfile::kMaxRows);
    ASSERT_FALSE(HasFatalFailure());

    const std::string converted = root + "/converted" + GetParam().extension;
    const testing::ProgramRun convert = testing::runProgram(
        {PATCHSHEET_CONVERT, "-o", converted, listing}, std::chrono::minutes(2));
    ASSERT_TRUE(convert.finished) << convert.why;
    EXPECT_EQ(convert.status, 3) << convert.err;

    const testing::ReadBack fromWindow = testing::readBack(saved);
    const testing::ReadBack fromConverter = testing::readBack(converted);
    ASSERT_TRUE(fromWindow.ok) << fromWindow.error;
    ASSERT_TRUE(fromConverter.ok) << fromConverter.error;
    EXPECT_EQ(fromConverter.rows, fromWindow.rows);
    EXPECT_EQ(fromConverter.sheets, fromWindow.sheets);
    EXPECT_EQ(fromWindow.rows.size(), 9u);
    EXPECT_TRUE(testing::sameBytes(contentOf(converted), contentOf(saved)))
        << "the files differ byte for byte";
}

// Past a sheet's last row (three rows here) the converter's sheets are the
// window's: the same split into Sheet1, Sheet2, …, the same file.
TEST_P(SameCellsTest, convertersSheetsPastTheLastRowAreTheWindows)
{
    saveThroughWindow(3);
    ASSERT_FALSE(HasFatalFailure());

    convert::ListingText text;
    std::string error;
    ASSERT_TRUE(convert::readListing(listing, text, error)) << error;
    const convert::Workbook book =
        convert::sheetsForEntries(convert::reduceListing(text).entries, false, 3);
    ASSERT_EQ(book.sheets.sheetCount(), 3u);
    EXPECT_EQ(book.rows, 9u);
    const std::string converted = root + "/converted" + GetParam().extension;
    ASSERT_TRUE(convert::writeWorkbook(book, converted, sheetfile::formatForPath(converted), error))
        << error;
    EXPECT_TRUE(testing::sameBytes(contentOf(converted), contentOf(saved)))
        << "the files differ byte for byte";
}

INSTANTIATE_TEST_SUITE_P(Formats, SameCellsTest,
                         ::testing::Values(Case{"xlsx", ".xlsx"}, Case{"xml", ".xml"},
                                           Case{"csv", ".csv"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.intent);
                         });

} // namespace
} // namespace patchsheet
