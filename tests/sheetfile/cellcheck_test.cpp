/*
 * Holds three things to one another for text that a file format cannot keep: the cells checkCells
 * finds, the sentences describeFindings makes of them, and what the writer does with the same
 * cells. Tests fill their own CellStore and share nothing but the text helpers. Two of them also
 * write to a temporary directory, so that the check and the writer cannot drift apart unnoticed.
 * The .xlsx limit counts UTF-16 units, though the texts are UTF-8.
 */
#include "readback.h"
#include "sheetfile/cellcheck.h"
#include "sheetfile/sheetwriter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace patchsheet::sheetfile {
namespace {

// Four bytes in UTF-8 but one character, so a limit counted in bytes or in characters would give
// other results than the two units do.
const std::string kEmoji = "\xF0\x9F\x98\x80";    // U+1F600: two UTF-16 units
const std::string kNonCharacter = "\xEF\xBF\xBE"; // U+FFFE

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// 32,000 characters of which 1,400 are 200 literal escapes.
std::string escapesWithin32000()
{
    // Seven characters by 200 make the 1,400. To keep such text literal, .xlsx markup escapes its
    // first underscore as _x005F_, six characters more each time, or 33,200 in all: past the limit
    // if markup were counted.
    return repeated("_x0041_", 200) + std::string(32'000 - 1'400, 'e');
}

// 30,000 characters, every tenth a NUL.
std::string nulsWithin30000()
{
    // The NUL is added as a char, since inside a literal it would end the string early. Escaped as
    // _x0000_, each takes seven characters, so the markup runs to 48,000 while the value stays at
    // 30,000.
    return repeated(std::string("123456789") + '\0', 3'000);
}

struct CheckCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    FileFormat format;
    std::string text;
    // This count and the next are of cells, not of characters: 0 or 1, as a case has one cell in
    // question.
    std::size_t tooLong;
    std::size_t noSuchCharacter;
};

// Keeps gtest from printing the text itself, up to 65,536 bytes here. It is found through the
// argument's type, so it must stay in the namespace of CheckCase.
void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class CellCheckTable : public ::testing::TestWithParam<CheckCase> {};

// The plain cell at row 1 must never be reported. The cell in question sits at row 2, column 2, so
// a finding that names the wrong cell shows up.
TEST_P(CellCheckTable, findsExactlyWhatTheFormatCannotHold)
{
    const CheckCase& c = GetParam();
    CellStore cells;
    cells.set(1, 1, "plain");
    cells.set(2, 2, c.text);
    const NamedSheet sheets[] = {{"Sheet1", cells}};
    const CellFindings found = checkCells(sheets, c.format);
    EXPECT_EQ(found.tooLong, c.tooLong);
    EXPECT_EQ(found.noSuchCharacter, c.noSuchCharacter);
    for (const CellFinding& f : found.listed) {
        EXPECT_EQ(f.row, 2);
        EXPECT_EQ(f.column, 2);
        EXPECT_EQ(f.sheet, ""); // one sheet: names need no sheet
    }
    // A write told to fail rather than mend fails exactly where the check finds something.
    QTemporaryDir dir;
    // The path has no extension; the format comes from the argument alone.
    std::string error;
    const std::string file = dir.filePath(QStringLiteral("checked")).toStdString();
    EXPECT_EQ(writeWorkbookFile(sheets, file, c.format, error, {.failOnMend = true}), found.empty())
        << error;
}

// The cases sit on either side of the limit: 16,384 pairs are 32,768 units, one too many, while
// 16,383 pairs and an "a" are exactly 32,767. A cell can count under both headings, even when its
// noncharacter lies beyond the cut, as after 40,000 letters. Texts with a NUL give their length,
// or they would end at it. The same bell character fits .xlsx, which escapes it, but not XML 2003.
INSTANTIATE_TEST_SUITE_P(
    Cases, CellCheckTable,
    ::testing::Values(
        CheckCase{"xlsx_escape_markup_is_not_counted", FileFormat::Xlsx, escapesWithin32000(), 0,
                  0},
        CheckCase{"xlsx_nul_characters_fit", FileFormat::Xlsx, nulsWithin30000(), 0, 0},
        CheckCase{"xlsx_exactly_the_limit_fits", FileFormat::Xlsx, std::string(32'767, 'a'), 0, 0},
        CheckCase{"xlsx_one_past_the_limit", FileFormat::Xlsx, std::string(32'768, 'a'), 1, 0},
        CheckCase{"xlsx_pairs_count_twice", FileFormat::Xlsx, repeated(kEmoji, 16'384), 1, 0},
        CheckCase{"xlsx_pairs_up_to_the_limit_fit", FileFormat::Xlsx,
                  repeated(kEmoji, 16'383) + "a", 0, 0},
        CheckCase{"xlsx_control_characters_are_escaped", FileFormat::Xlsx, "bell\x07", 0, 0},
        CheckCase{"xlsx_noncharacter", FileFormat::Xlsx, "a" + kNonCharacter, 0, 1},
        CheckCase{"xlsx_too_long_and_a_noncharacter", FileFormat::Xlsx,
                  std::string(40'000, 'a') + "\xEF\xBF\xBF", 1, 1},
        CheckCase{"xml_control_character", FileFormat::Xml2003, "bell\x07", 0, 1},
        CheckCase{"xml_nul", FileFormat::Xml2003, std::string("a\0b", 3), 0, 1},
        CheckCase{"xml_tab_and_line_breaks_fit", FileFormat::Xml2003, "a\tb\r\nc\rd", 0, 0},
        CheckCase{"xml_noncharacter", FileFormat::Xml2003, kNonCharacter, 0, 1},
        CheckCase{"xml_holds_long_text", FileFormat::Xml2003, std::string(40'000, 'a'), 0, 0},
        CheckCase{"csv_holds_every_value", FileFormat::Csv,
                  std::string(40'000, 'a') + kNonCharacter + std::string("\x07\0", 2), 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CellCheck, nominalTheFirstFewDozenAreNamedThenCounted)
{
    CellStore first;
    CellStore second;
    for (std::int64_t row = 1; row <= 40; ++row)
        first.set(row, 2, "x\x01");
    // Too long for .xlsx only: the XML check below must pass over these two and count 40 + 1
    // cells.
    second.set(3, 1, std::string(32'768, 'a'));
    second.set(4, 1, std::string(40'000, 'b'));
    second.set(5, 2, "\xEF\xBF\xBF");
    const NamedSheet sheets[] = {{"Sheet1", first}, {"Sheet2", second}};

    const CellFindings xml = checkCells(sheets, FileFormat::Xml2003);
    EXPECT_EQ(xml.noSuchCharacter, 41u);
    // Only the first 36 are named. The 5 left over are Sheet1's rows 37 to 40 and Sheet2!B5.
    std::string named;
    for (std::int64_t row = 1; row <= 36; ++row)
        named += "Sheet1!B" + std::to_string(row) + (row < 36 ? ", " : "");
    EXPECT_EQ(describeFindings(xml, FileFormat::Xml2003),
              "Cells " + named +
                  " and 5 more hold control characters, U+FFFE or U+FFFF, which XML cannot "
                  "hold; each would be written as the replacement character U+FFFD.");

    // Given the second sheet alone, the names lose their sheet prefix.
    const CellFindings xlsx = checkCells(std::span(sheets).subspan(1), FileFormat::Xlsx);
    EXPECT_EQ(describeFindings(xlsx, FileFormat::Xlsx),
              "Cells A3 and A4 hold more than the 32767 characters a cell of an .xlsx file can "
              "hold; they would be cut after the 32767th.\n"
              "Cell B5 holds U+FFFE or U+FFFF, which XML cannot hold; each would be written as "
              "the replacement character U+FFFD.");
}

// A cut never splits a character that counts twice, so a cell whose 32,767th
// unit is the first half of one is cut after the 32,766th, and says so.
TEST(CellCheck, nominalTheCutNamesTheLengthEachCellWasCutTo)
{
    const std::string full(40'000, 'a');
    // Units 32,767 and 32,768 are the two halves of the emoji, so the cut has to step back to
    // 32,766.
    const std::string split = std::string(32'766, 'a') + kEmoji; // 32,768 units
    struct Cut {
        const char* intent;
        std::vector<std::string> texts;
        std::string said;
    };
    // Starts with a space because it follows "holds" for one cell and "hold" for several.
    const std::string head = " more than the 32767 characters a cell of an .xlsx file can hold; ";
    for (const Cut& c : {
             Cut{"one cut short",
                 {split},
                 "Cell A1 holds" + head +
                     "it would be cut after the 32766th, not to split "
                     "a character that counts twice."},
             Cut{"all cut short",
                 {split, split},
                 "Cells A1 and A2 hold" + head +
                     "they would be cut after the 32766th, not "
                     "to split a character that counts twice."},
             Cut{"some cut short",
                 {full, split, full},
                 "Cells A1, A2 and A3 hold" + head +
                     "they would be cut after the 32767th (1 of them after the 32766th, not to "
                     "split a character that counts twice)."},
         }) {
        SCOPED_TRACE(c.intent);
        CellStore cells;
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            cells.set(static_cast<std::int64_t>(i) + 1, 1, c.texts[i]);
        const NamedSheet sheets[] = {{"Sheet1", cells}};
        EXPECT_EQ(describeFindings(checkCells(sheets, FileFormat::Xlsx), FileFormat::Xlsx), c.said);
    }
}

// A sheet of many rows, checked a part at a time: the cells found are named
// in row order across the whole sheet, and counted, whichever part they are in.
TEST(CellCheck, nominalCellsFarApartAreNamedInRowOrder)
{
    CellStore cells;
    // Rows 5,000 to 180,000 are the 36 that get named, which leaves 24 to be counted.
    for (std::int64_t row = 5000; row <= 300'000; row += 5000)
        cells.set(row, 1, "a" + kNonCharacter); // 60 of them
    // One long cell comes before all the others and one after the last named noncharacter, so both
    // ends of the order are tried.
    cells.set(7, 2, std::string(32'768, 'a'));
    cells.set(250'001, 2, std::string(32'768, 'b'));
    const NamedSheet sheets[] = {{"Sheet1", cells}};

    const CellFindings found = checkCells(sheets, FileFormat::Xlsx);
    EXPECT_EQ(found.noSuchCharacter, 60u);
    EXPECT_EQ(found.tooLong, 2u);
    std::string named;
    for (std::int64_t row = 5000; row <= 36 * 5000; row += 5000)
        named += "A" + std::to_string(row) + (row < 36 * 5000 ? ", " : "");
    EXPECT_EQ(describeFindings(found, FileFormat::Xlsx),
              "Cells B7 and B250001 hold more than the 32767 characters a cell of an .xlsx file "
              "can hold; they would be cut after the 32767th.\n"
              "Cells " +
                  named +
                  " and 24 more hold U+FFFE or U+FFFF, which XML cannot hold; each would be "
                  "written as the replacement character U+FFFD.");
    std::int64_t row = 0;
    // Both kinds share one list, strictly rising by row: 7, then 5,000 to 180,000, then 250,001.
    // The limit of 36 holds for each kind by itself, hence 36 + 2 = 38; a shared limit would have
    // dropped row 250,001.
    for (const CellFinding& f : found.listed) {
        EXPECT_GT(f.row, row);
        row = f.row;
    }
    EXPECT_EQ(found.listed.size(), 38u);
}

// What the check promises is what the writer does: the texts it passes are
// written whole, and a cut keeps 32,767 UTF-16 units, never half a pair.
TEST(CellCheck, nominalTheWriterMendsAsTheCheckSays)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("mended.xlsx")).toStdString();
    CellStore cells;
    cells.set(1, 1, escapesWithin32000());
    cells.set(2, 1, nulsWithin30000());
    cells.set(3, 1, "a" + repeated(kEmoji, 16'384)); // the cut falls inside the last pair
    cells.set(4, 1, std::string(40'001, 'L'));
    std::string error;
    // Without cutLongCells the write is refused, and the error names A3, the first cell too long,
    // though A4 is too long as well.
    EXPECT_FALSE(writeSheetFile(cells, "Sheet1", file, FileFormat::Xlsx, error));
    EXPECT_EQ(error, "cell A3 holds more than the 32767 characters an .xlsx cell can hold; "
                     "save it as .xml or .csv, which hold longer text");
    ASSERT_TRUE(
        writeSheetFile(cells, "Sheet1", file, FileFormat::Xlsx, error, {.cutLongCells = true}))
        << error;
    const testing::ReadBack back = testing::readBack(file);
    ASSERT_TRUE(back.ok) << back.error;
    // The first two rows must come back unchanged, with _x0041_ still literal text and the NULs in
    // place. Row 3 keeps its "a" and 16,383 pairs, 1 + 2 × 16,383 = 32,767 units.
    EXPECT_EQ(back.rows, (testing::Rows{{std::string(cells.text(1, 1))},
                                        {std::string(cells.text(2, 1))},
                                        {"a" + repeated(kEmoji, 16'383)},
                                        {std::string(32'767, 'L')}}));
}

} // namespace
} // namespace patchsheet::sheetfile
