#include "readback.h"
#include "sheetfile/cellname.h"
#include "sheetfile/outputfile.h"
#include "sheetfile/sheetwriter.h"

#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>

namespace patchsheet::sheetfile {
namespace {

using testing::readBack;
using testing::Rows;

struct Format {
    const char* name;
    FileFormat format;
    const char* extension;
    WriteOptions options;
};

const Format kFormats[] = {
    {"xlsx", FileFormat::Xlsx, ".xlsx", {}},
    {"xml2003", FileFormat::Xml2003, ".xml", {}},
    {"csv", FileFormat::Csv, ".csv", {}},
};

// Texts that a careless writer turns into numbers, dates or formulas, or
// that a format must escape.
struct Text {
    const char* name;
    std::string text;
};
const std::vector<Text> kTexts = {
    {"leading zeros", "00123"},
    {"fraction or date", "1/2"},
    {"formula", "=1+1"},
    {"boolean", "TRUE"},
    {"plus sign", "+49 30 1234"},
    {"minus sign", "-5"},
    {"at sign", "@SUM(A1)"},
    {"trailing blank", "P1 "},
    {"blanks around", "  both  "},
    {"line feed", "line\nbreak"},
    {"CRLF", "cr\r\nlf"},
    {"lone CR", "lone\rcr"},
    {"tab first", "\tindented"},
    {"tab inside", "a\tb"},
    {"quotes and comma", "say \"hi\", then go"},
    {"markup characters", "<a href=\"x\">&amp;</a>"},
    {"non-ASCII", "Gr\xC3\xBC\xC3\x9F"
                  "e \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
    {"control characters", "bell\x07 unit\x1f"},
    {"literal office escape", "_x0041_ stays"},
    {"escape-like before a control character", "A_x0041\x07"},
    {"literal office escape with a capital X", "_X0041_ and _X0041"},
    {"capital escape within eight plain bytes", "123456_X0041_"},
    {"invalid UTF-8", "bad\xFF byte"},
    {"percent", "50%"},
    {"CDATA end", "a]]>b"},
    {"NUL", std::string("nul\0inside", 10)},
    {"escape first, then a NUL", std::string("_x0041_\0", 8)},
    {"noncharacters", "\xEF\xBF\xBE and \xEF\xBF\xBF"},
};

const std::string kReplacement = "\xEF\xBF\xBD";

std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// What the reader must give back for `text` written in `format`.
std::string expectedBack(FileFormat format, const std::string& text)
{
    std::string out = replaceAll(text, "\xFF", kReplacement);
    if (format != FileFormat::Csv) {
        // No XML character: the mend the save asks about.
        out = replaceAll(out, "\xEF\xBF\xBE", kReplacement);
        out = replaceAll(out, "\xEF\xBF\xBF", kReplacement);
    }
    switch (format) {
    case FileFormat::Xlsx:
        return out; // the reader undoes Office's escapes
    case FileFormat::Xml2003:
        // XML 1.0 cannot hold these in any spelling, and no reader of the
        // format decodes Office's escape: the mend the save asks about.
        for (char c = 1; c < 0x20; ++c)
            if (c != '\t' && c != '\n' && c != '\r')
                out = replaceAll(out, std::string(1, c), kReplacement);
        return replaceAll(out, std::string(1, '\0'), kReplacement);
    case FileFormat::Csv:
        if (!out.empty() && std::string("=+-@\t\r").find(out.front()) != std::string::npos)
            out.insert(out.begin(), '\'');
        return out;
    }
    return out;
}

// What LibreOffice holds of `text` read from `format`: Calc keeps a line
// break as a line feed, so it takes the CR of a CRLF away in .xlsx, and
// every CR in CSV, where a line break is only ever a line end; its CSV
// import also drops NUL characters, which the file holds.
std::string heldByLibreOffice(FileFormat format, const std::string& text)
{
    const std::string back = expectedBack(format, text);
    switch (format) {
    case FileFormat::Xlsx:
        return replaceAll(back, "\r\n", "\n");
    case FileFormat::Csv:
        return replaceAll(replaceAll(replaceAll(back, "\r\n", "\n"), "\r", "\n"),
                          std::string(1, '\0'), "");
    case FileFormat::Xml2003:
        break;
    }
    return back;
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Format& c, std::ostream* os)
{
    *os << c.name;
}

// Four megabytes in one column, 1,000 printable characters a cell and no
// blank, drawn from `seed`: text that hardly compresses. The texts go to
// `texts` when asked for.
CellStore hardlyCompressibleCells(std::uint32_t seed, std::vector<std::string>* texts = nullptr)
{
    CellStore cells;
    std::uint32_t state = seed;
    for (std::int64_t row = 1; row <= 4000; ++row) {
        std::string text(1000, ' ');
        for (char& c : text) {
            state = state * 1103515245u + 12345u;
            c = static_cast<char>('!' + (state >> 16) % 90);
        }
        cells.set(row, 1, text);
        if (texts)
            texts->push_back(std::move(text));
    }
    return cells;
}

class SheetWriterTest : public ::testing::TestWithParam<Format> {
protected:
    std::string path(const std::string& stem) const
    {
        return m_dir.filePath(QString::fromStdString(stem + GetParam().extension)).toStdString();
    }
    bool write(const CellStore& cells, const std::string& file, std::string& error) const
    {
        const NamedSheet sheets[] = {{"Sheet1", cells}};
        return writeWorkbookFile(sheets, file, GetParam().format, error, GetParam().options);
    }
    // Writes `cells` and reads them back row for row as `want`.
    void expectWrittenBack(const CellStore& cells, const std::string& stem, const Rows& want) const
    {
        std::string error;
        const std::string file = path(stem);
        ASSERT_TRUE(write(cells, file, error)) << error;
        const testing::ReadBack back = readBack(file);
        ASSERT_TRUE(back.ok) << back.error;
        ASSERT_EQ(back.rows.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(back.rows[i], want[i]) << "row " << i + 1;
    }
    QTemporaryDir m_dir;
};

TEST_P(SheetWriterTest, nominalEveryTextComesBackAsText)
{
    CellStore cells;
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        cells.set(static_cast<std::int64_t>(i) + 1, 1, kTexts[i].name);
        cells.set(static_cast<std::int64_t>(i) + 1, 2, kTexts[i].text);
    }
    std::string error;
    const std::string file = path("texts");
    ASSERT_TRUE(write(cells, file, error)) << error;

    const testing::ReadBack back = readBack(file);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_TRUE(back.allText);
    if (GetParam().format != FileFormat::Csv) {
        EXPECT_EQ(back.sheets, std::vector<std::string>{"Sheet1"});
    }
    ASSERT_EQ(back.rows.size(), kTexts.size());
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        ASSERT_EQ(back.rows[i].size(), 2u) << kTexts[i].name;
        EXPECT_EQ(back.rows[i][0], kTexts[i].name);
        EXPECT_EQ(back.rows[i][1], expectedBack(GetParam().format, kTexts[i].text))
            << kTexts[i].name;
    }
}

// LibreOffice, a reader that shares no code with the writers, reads every
// text back as it was written, or as the format's mend says.
TEST_P(SheetWriterTest, nominalLibreOfficeReadsEveryTextBack)
{
    if (const std::string why = testing::officeUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    CellStore cells;
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        cells.set(static_cast<std::int64_t>(i) + 1, 1, kTexts[i].name);
        cells.set(static_cast<std::int64_t>(i) + 1, 2, kTexts[i].text);
    }
    std::string error;
    const std::string file = path("office");
    ASSERT_TRUE(write(cells, file, error)) << error;

    const testing::ReadBack back = testing::officeReadBack(file);
    ASSERT_TRUE(back.ok) << back.error;
    ASSERT_EQ(back.rows.size(), kTexts.size());
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        ASSERT_EQ(back.rows[i].size(), 2u) << kTexts[i].name;
        EXPECT_EQ(back.rows[i][1], heldByLibreOffice(GetParam().format, kTexts[i].text))
            << kTexts[i].name;
    }
}

TEST_P(SheetWriterTest, nominalGapsBetweenCellsStayInPlace)
{
    CellStore cells;
    cells.set(1, 1, "a");
    cells.set(1, 3, "c");
    cells.set(3, 2, "b");
    cells.set(4, 1, "d");
    std::string error;
    const std::string file = path("gaps");
    ASSERT_TRUE(write(cells, file, error)) << error;
    const testing::ReadBack back = readBack(file);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.rows, (Rows{{"a", "", "c"}, {}, {"", "b"}, {"d"}}));
}

// The same gaps as LibreOffice reads them, with a cell that follows one
// after a gap, and columns past Z.
TEST_P(SheetWriterTest, nominalLibreOfficeKeepsGapsBetweenCellsInPlace)
{
    if (const std::string why = testing::officeUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    CellStore cells;
    cells.set(1, 1, "a");
    cells.set(1, 3, "c");
    cells.set(1, 4, "d");
    cells.set(3, 2, "b");
    cells.set(3, 3, "c3");
    cells.set(4, 1, "d");
    cells.set(5, 27, "aa");
    cells.set(5, 28, "ab");
    std::string error;
    const std::string file = path("officegaps");
    ASSERT_TRUE(write(cells, file, error)) << error;
    const testing::ReadBack back = testing::officeReadBack(file);
    ASSERT_TRUE(back.ok) << back.error;
    Rows::value_type wide(26);
    wide.push_back("aa");
    wide.push_back("ab");
    EXPECT_EQ(back.rows, (Rows{{"a", "", "c", "d"}, {}, {"", "b", "c3"}, {"d"}, wide}));
}

TEST_P(SheetWriterTest, edgeAnEmptySheetIsAValidEmptyFile)
{
    std::string error;
    const std::string file = path("empty");
    ASSERT_TRUE(write(CellStore(), file, error)) << error;
    const testing::ReadBack back = readBack(file);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_TRUE(back.rows.empty());
}

// Several megabytes of text that hardly compresses: the sheet is made and
// deflated in several pieces at once, each primed with the one before, and
// each piece's deflated form outgrows the room first set aside for it.
TEST_P(SheetWriterTest, edgeAManyPieceSheetOfTextThatHardlyCompressesComesBackWhole)
{
    std::vector<std::string> texts;
    const CellStore cells = hardlyCompressibleCells(12345, &texts);
    Rows want;
    for (const std::string& text : texts)
        want.push_back({expectedBack(GetParam().format, text)});
    expectWrittenBack(cells, "incompressible", want);
}

// Megabytes of rows with rows and cells left out here and there: the file
// is made in pieces at once, and a piece may begin after an empty row or
// after a full one; every cell still comes back in its row and column.
TEST_P(SheetWriterTest, edgeAManyPieceSheetWithGapsKeepsEveryCellInPlace)
{
    CellStore cells;
    Rows want;
    std::uint32_t state = 2024;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (std::int64_t row = 1; row <= 12000; ++row) {
        Rows::value_type cellsOfRow;
        if (next() % 5 < 2) { // about two rows in five are empty
            want.push_back(cellsOfRow);
            continue;
        }
        for (std::int64_t column = 1; column <= 3; ++column) {
            if (column > 1 && next() % 3 == 0) {
                cellsOfRow.emplace_back();
                continue;
            }
            const std::string text = "r" + std::to_string(row) + "c" + std::to_string(column) +
                                     std::string(100 + next() % 300, 'x');
            cells.set(row, column, text);
            cellsOfRow.push_back(text);
        }
        while (!cellsOfRow.empty() && cellsOfRow.back().empty())
            cellsOfRow.pop_back();
        want.push_back(cellsOfRow);
    }
    while (!want.empty() && want.back().empty())
        want.pop_back();
    expectWrittenBack(cells, "gapped", want);
}

TEST_P(SheetWriterTest, edgeCellsPastTheXlsxLimitFailOnlyInXlsx)
{
    CellStore cells;
    const std::string longText = std::string(40'000, 'L') + "end";
    cells.set(1, 1, "short");
    cells.set(2, 2, longText);
    std::string error;
    const std::string file = path("long");
    const bool written = write(cells, file, error);
    if (GetParam().format == FileFormat::Xlsx) {
        EXPECT_FALSE(written);
        EXPECT_NE(error.find("B2"), std::string::npos) << error;
        EXPECT_NE(error.find("32767"), std::string::npos) << error;
        return;
    }
    ASSERT_TRUE(written) << error;
    const testing::ReadBack back = readBack(file);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.rows, (Rows{{"short"}, {"", longText}}));
}

// Cells too long to be copied into a piece of output, written a stretch at a
// time: a four-byte character, a byte that is not UTF-8, a quote and markup
// across every stretch's end, every text of the table between, short cells
// beside them; each comes back whole.
TEST_P(SheetWriterTest, edgeLongCellsComeBackWholeAcrossEveryStretch)
{
    if (GetParam().format == FileFormat::Xlsx)
        GTEST_SKIP() << "an .xlsx cell holds 32,767 characters at most";
    // Five stretches of the table's texts, whole, then `across` from two bytes
    // before each stretch's end.
    const auto stretches = [](std::string text, std::string_view across) {
        std::size_t i = 0;
        for (std::size_t end = kLongText; end < 5 * kLongText; end += kLongText) {
            for (; text.size() + kTexts[i].text.size() <= end - 2; i = (i + 1) % kTexts.size())
                text += kTexts[i].text;
            text.resize(end - 2, '.');
            text += across;
        }
        return text;
    };
    const std::string longText = stretches("=", "\xF0\x9F\x98\x80");
    const std::string otherText = stretches("", "&\xFF\"<");
    CellStore cells;
    for (std::int64_t row = 1; row <= 3; ++row) {
        cells.set(row, 1, "short " + std::to_string(row));
        cells.set(row, 2, longText + std::to_string(row));
        cells.set(row, 4, otherText);
    }
    const auto back = [&](const std::string& text) {
        return expectedBack(GetParam().format, text);
    };
    Rows want;
    for (std::int64_t row = 1; row <= 3; ++row)
        want.push_back({"short " + std::to_string(row), back(longText + std::to_string(row)), "",
                        back(otherText)});
    expectWrittenBack(cells, "longcells", want);
}

// Megabytes of rows with cells past the .xlsx limit in several of the
// pieces made at once, and in the rows just before a piece (which it makes
// again for itself): the first in row order is the one named.
TEST_P(SheetWriterTest, edgeTheFirstOfManyCellsPastTheXlsxLimitIsTheOneNamed)
{
    CellStore cells;
    for (std::int64_t row = 1; row <= 30000; ++row)
        cells.set(row, 1, "row " + std::to_string(row) + std::string(150, 'x'));
    const std::string longText(40'000, 'L');
    // 20,750 ends a piece of this sheet, 20,751 begins the next.
    for (const std::int64_t row : {29999, 20751, 20750})
        cells.set(row, 2, longText);
    std::string error;
    const std::string file = path("longs");
    const bool written = write(cells, file, error);
    if (GetParam().format != FileFormat::Xlsx) {
        EXPECT_TRUE(written) << error; // only .xlsx limits a cell
        return;
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error, tooLongForXlsx(20750, 2));
}

TEST_P(SheetWriterTest, robustnessAMissingFolderIsAFailureWithAReason)
{
    CellStore cells;
    cells.set(1, 1, "x");
    std::string error;
    const std::string file =
        m_dir.filePath(QStringLiteral("no/such/folder/book")).toStdString() + GetParam().extension;
    EXPECT_FALSE(write(cells, file, error));
    EXPECT_FALSE(error.empty());
}

// The disk fills (here: a file-size limit on the process, which holds for
// root too) after the first megabyte, while the rest of a many-piece sheet
// is still being made: the write fails with the system's reason.
TEST_P(SheetWriterTest, robustnessADiskThatFillsMidwayIsAFailureWithTheSystemsReason)
{
    const CellStore cells = hardlyCompressibleCells(777);
    std::string error;
    bool written = true;
    {
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 1 << 20;
        ::setrlimit(RLIMIT_FSIZE, &small);
        written = write(cells, path("full"), error);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error, std::strerror(EFBIG));
}

TEST_P(SheetWriterTest, nominalEverySheetComesBackUnderItsNameOrInOrderInACsv)
{
    CellStore first;
    first.set(1, 1, "one");
    first.set(2, 2, "two");
    CellStore second;
    second.set(3, 1, "three");
    CellStore third; // an empty sheet between others
    const NamedSheet sheets[] = {{"First", first}, {"Second & more", second}, {"Empty", third}};
    std::string error;
    const std::string file = path("sheets");
    const bool written =
        writeWorkbookFile(sheets, file, GetParam().format, error, GetParam().options);
    ASSERT_TRUE(written) << error;
    if (GetParam().format == FileFormat::Csv) {
        // No sheets in a CSV file: their rows follow one another, in order.
        const testing::ReadBack back = readBack(file);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.rows, (Rows{{"one"}, {"", "two"}, {}, {}, {"three"}}));
        return;
    }
    const std::vector<Rows> expected = {{{"one"}, {"", "two"}}, {{}, {}, {"three"}}, {}};
    for (int i = 0; i < 3; ++i) {
        const testing::ReadBack back = readBack(file, i);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.sheets, (std::vector<std::string>{"First", "Second & more", "Empty"}));
        EXPECT_EQ(back.rows, expected[static_cast<std::size_t>(i)]) << "sheet " << i;
    }
}

TEST_P(SheetWriterTest, robustnessAWorkbookOfNoSheetIsRefused)
{
    std::string error;
    EXPECT_FALSE(writeWorkbookFile(std::span<const NamedSheet>{}, path("none"), GetParam().format,
                                   error, GetParam().options));
    EXPECT_EQ(error, "the workbook holds no sheet");
}

INSTANTIATE_TEST_SUITE_P(Formats, SheetWriterTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// The bytes themselves, which a lenient reader would not show.
TEST(CsvWriter, nominalBytesAreUtf8WithBomCrlfAndStandardQuoting)
{
    QTemporaryDir dir;
    CellStore cells;
    cells.set(1, 1, "plain");
    cells.set(1, 2, "a\"b");
    cells.set(2, 1, "x,y");
    cells.set(2, 2, "=2*3");
    cells.set(3, 2, "two\nlines");
    const std::string file = dir.filePath(QStringLiteral("bytes.csv")).toStdString();
    std::string error;
    ASSERT_TRUE(writeSheetFile(cells, "Sheet1", file, FileFormat::Csv, error)) << error;
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "\xEF\xBB\xBFplain,\"a\"\"b\"\r\n\"x,y\",'=2*3\r\n,\"two\nlines\"\r\n");
}

TEST(CsvWriter, nominalSheetsFollowOneAnotherWithAsManyFieldsAsTheWidest)
{
    QTemporaryDir dir;
    CellStore first;
    first.set(1, 1, "a1");
    first.set(2, 1, "a2");
    CellStore empty;
    CellStore last;
    last.set(1, 1, "b1");
    last.set(1, 3, "=c1");
    last.set(3, 2, "b3");
    const NamedSheet sheets[] = {{"Sheet1", first}, {"Sheet2", empty}, {"Sheet3", last}};
    const std::string file = dir.filePath(QStringLiteral("sheets.csv")).toStdString();
    std::string error;
    ASSERT_TRUE(writeWorkbookFile(sheets, file, FileFormat::Csv, error)) << error;
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "\xEF\xBB\xBF"
                           "a1,,\r\na2,,\r\n"             // Sheet1
                           "b1,,'=c1\r\n,,\r\n,b3,\r\n"); // Sheet2 has no row; Sheet3
}

TEST(CellName, nominalColumnLettersAsSpreadsheetsCountThem)
{
    EXPECT_EQ(columnLetters(1), "A");
    EXPECT_EQ(columnLetters(26), "Z");
    EXPECT_EQ(columnLetters(27), "AA");
    EXPECT_EQ(columnLetters(702), "ZZ");
    EXPECT_EQ(columnLetters(703), "AAA");
    EXPECT_EQ(columnLetters(16'384), "XFD");
    EXPECT_EQ(cellName(1'048'576, 2), "B1048576");
}

} // namespace
} // namespace patchsheet::sheetfile
