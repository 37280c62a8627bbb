// A merge's sheet names, and listings that run past a sheet's last row,
// with a sheet that takes only a few rows so that the case stays small.

#include "convert/merge.h"
#include "files.h"
#include "listings.h"
#include "readback.h"

#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace patchsheet::convert {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// A tab's name holds at most 31 characters and must differ from the others whatever the case. A
// suffix shortens the name before it: " #2" leaves 31 - 3 = 28 characters, " (2)" leaves 27. In
// the row cut in characters, 20 and 12 come to 32, so one is dropped, though each of the 12 takes
// three bytes.
TEST(MergeSheetNames, FitTheTabsRulesAndStayApart)
{
    const std::string longName(40, 'x');
    const struct {
        const char* name;
        std::vector<std::string> listings; // taken in this order, one sheet each
        Names last;                        // the names of the last one
        // Rows that leave this out ask for a single sheet.
        std::size_t sheets = 1;
    } cases[] = {
        {"the file name without folder and extension", {"a/b/site1.xml"}, {"site1"}},
        {"what a tab cannot hold is left out", {"[a]:b*c?d\\e.xml"}, {"abcde"}},
        {"quotes at either end go", {"'quoted'.xml"}, {"quoted"}},
        {"Summary and History are taken", {"summary.xml"}, {"summary #2"}},
        {"History, too, whatever its case", {"HISTORY.xml"}, {"HISTORY #2"}},
        {"a second and a third of a name", {"x/site.xml", "y/SITE.xml", "z/Site.xml"}, {"Site #3"}},
        {"compared case folded beyond ASCII", {"ΣΟΦΙΑ.xml", "σοφια.xml"}, {"σοφια #2"}},
        {"a final sigma meets its kin", {"ας.xml", "ΑΣ.xml"}, {"ΑΣ #2"}},
        {"standard input is stdin", {"-"}, {"stdin"}},
        {"a name that comes out empty", {"a.xml", "[].xml"}, {"listing 2"}},
        {"cut to 31 characters", {longName + ".xml"}, {std::string(31, 'x')}},
        {"cut so that the suffix fits",
         {longName + ".xml", "b/" + longName + ".xml"},
         {std::string(28, 'x') + " #2"}},
        {"cut in characters, not bytes",
         {std::string(20, 'x') + "日本語日本語日本語日本語.xml"},
         {std::string(20, 'x') + "日本語日本語日本語日本"}},
        {"further sheets", {"big.xml"}, {"big", "big (2)", "big (3)"}, 3},
        {"further sheets of a second", {"a/big.xml", "b/big.xml"}, {"big #2", "big #2 (2)"}, 2},
        {"a further sheet's name taken already",
         {"big (2).xml", "big.xml"},
         {"big #2", "big #2 (2)"},
         2},
        {"a further sheet cut to fit",
         {longName + ".xml"},
         {std::string(31, 'x'), std::string(27, 'x') + " (2)"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Remembers the names it gave out, so each case starts with a new one.
        SheetNames names;
        Names last;
        // The number passed counts from 1 and serves where nothing is left of a name: "[].xml" in
        // second place becomes "listing 2". Only the last listing asks for further sheets. After
        // "big (2).xml", two sheets for "big.xml" cannot be "big" and "big (2)", so the whole set
        // moves on to "big #2" and "big #2 (2)".
        for (std::size_t i = 0; i < c.listings.size(); ++i)
            last = names.take(c.listings[i], i + 1,
                              i + 1 == c.listings.size() ? c.sheets : std::size_t{1});
        EXPECT_EQ(last, c.last);
    }
}

TEST(Merge, ListingsPastASheetsLastRowGoOnInTheirOwnNextSheets)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root = dir.path().toStdString();
    // A folder of its own for the second site.xml, so that two listings share a file name and the
    // later one gets " #2".
    fs::create_directory(root / "b");
    // The first number is where the elements start, the second how many there are: 7, 4 and 2 make
    // the 13 of the Total row.
    testing::writeFile(root / "site.xml", testing::listing(1, 7));
    testing::writeFile(root / "b" / "site.xml", testing::listing(8, 4));
    testing::writeFile(root / "small.xml", testing::listing(20, 2));
    for (const char* ext : {".xlsx", ".xml"}) {
        for (const bool header : {false, true}) {
            SCOPED_TRACE(std::string(ext) + (header ? " with a header" : ""));
            Options options;
            options.merge = (root / (std::string("estate") + ext)).string();
            options.header = header;
            // Each workbook is written twice under one name, without and then with a header, so
            // the second run has to replace the first.
            options.replace = true;
            for (const char* l : {"site.xml", "b/site.xml", "small.xml"})
                options.listings.push_back((root / l).string());
            std::FILE* err = std::tmpfile();
            ASSERT_NE(err, nullptr);
            // The 3 is the rows a sheet may take, in place of the format's own limit.
            EXPECT_EQ(mergeAll(options, err, 3), kExitDone);
            std::fclose(err);

            // Three rows a sheet, the header among them: 7 rows take 3 sheets, or 4 under a header.
            const Names sheets =
                header ? Names{"site",    "site (2)",    "site (3)", "site (4)",
                               "site #2", "site #2 (2)", "small"}
                       : Names{"site", "site (2)", "site (3)", "site #2", "site #2 (2)", "small"};
            // The second argument is the sheet to read, counted from 0. Summary is first in an
            // .xlsx and last in an .xml, where its index equals the number of listing sheets.
            const testing::ReadBack summary = testing::readBack(
                options.merge, ext == std::string(".xml") ? int(sheets.size()) : 0);
            ASSERT_TRUE(summary.ok) << summary.error;
            Names expected = sheets;
            if (ext == std::string(".xml"))
                expected.push_back("Summary");
            else
                expected.insert(expected.begin(), "Summary");
            EXPECT_EQ(summary.sheets, expected);
            // The sheets the first listing takes: 7 rows as 3 + 3 + 1, or as 2 + 2 + 2 + 1 when a
            // header uses one row of each sheet.
            const std::string n = header ? "4" : "3";
            // The second listing takes two either way: 4 rows as 3 + 1, or as 2 + 2 under a
            // header.
            const std::string m = "2";
            // Each listing is named by its first sheet only, with the number of its sheets beside
            // it. The sheets add up to 3 + 2 + 1 = 6, or 4 + 2 + 1 = 7 under a header; Summary is
            // not counted.
            EXPECT_EQ(summary.rows,
                      (testing::Rows{{"listing", "sheet", "elements", "rows", "sheets", "findings"},
                                     {options.listings[0], "site", "7", "7", n},
                                     {options.listings[1], "site #2", "4", "4", m},
                                     {options.listings[2], "small", "2", "2", "1"},
                                     {"Total", "", "13", "13", header ? "7" : "6"}}));
            // The last sheet of the first listing holds its last row.
            const int at =
                ext == std::string(".xml") ? int(n == "4" ? 3 : 2) : int(n == "4" ? 4 : 3);
            // Without a header this is the listing's third sheet, index 2 in an .xml and 3 in an
            // .xlsx, where Summary comes before it; a header moves it one further.
            const testing::ReadBack last = testing::readBack(options.merge, at);
            ASSERT_TRUE(last.ok) << last.error;
            // The seventh element's name, its trailing space included, shows that no row was lost
            // or moved where one sheet ends and the next begins.
            EXPECT_EQ(last.rows.back().front(), "Q7_WXP ");
            if (header) {
                // A further sheet repeats the header, as this is the listing's fourth.
                EXPECT_EQ(last.rows.front(), (std::vector<std::string>{"name", "bulletin"}));
            }
        }
    }
}

} // namespace
} // namespace patchsheet::convert
