// The .xlsx package's zip records: plain where the values fit, ZIP64 where
// they reach the limit. The limit is lowered here, so that a small workbook
// takes the path a workbook past 4 GiB takes; the records are read by hand
// (ziplayout.py), the data by Python's zipfile, Info-ZIP's unzip, openpyxl
// and, where no ZIP64 field is in the central directory, LibreOffice.

#include "program.h"
#include "readback.h"
#include "samebytes.h"
#include "sheetfile/xlsxpackage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <thread>

namespace patchsheet::sheetfile {
namespace {

using testing::Rows;

// A sheet of `rows` rows of `width` characters in column A, drawn from
// `seed`; with `mixed`, characters that hardly compress, else one letter.
struct SheetFixture {
    const char* name;
    std::int64_t rows;
    std::size_t width;
    bool mixed;
};

struct Entry {
    std::string name;
    int needed = 0;
    int made = 0;
    bool localZip64 = false;
    bool localPadding = false;      // room for ZIP64's sizes, not needed
    int descriptor = 0;             // bytes a size takes in the data descriptor; 0 for none
    std::vector<std::string> zip64; // the directory's ZIP64 fields
    int date = 0, time = 0;
};

struct Layout {
    std::vector<std::string> bad;
    bool zip64End = false;
    std::uint64_t endEntries = 0, endOffset = 0;
    std::vector<Entry> entries;
};

Layout layoutOf(const std::string& path)
{
    const testing::ProgramRun python = testing::runProgram(
        {"/usr/bin/python3", PATCHSHEET_SOURCE_DIR "/tests/sheetfile/ziplayout.py", path},
        std::chrono::minutes(2));
    Layout layout;
    if (!python.finished || python.status != 0) {
        layout.bad.push_back("ziplayout.py failed: " + python.why + python.err);
        return layout;
    }
    const QJsonObject json =
        QJsonDocument::fromJson(QByteArray::fromStdString(python.out)).object();
    for (const QJsonValue& bad : json[QStringLiteral("bad")].toArray())
        layout.bad.push_back(bad.toString().toStdString());
    layout.zip64End = json[QStringLiteral("zip64_end")].toBool();
    const QJsonObject end = json[QStringLiteral("end")].toObject();
    layout.endEntries = static_cast<std::uint64_t>(end[QStringLiteral("entries")].toDouble());
    layout.endOffset = static_cast<std::uint64_t>(end[QStringLiteral("offset")].toDouble());
    for (const QJsonValue& value : json[QStringLiteral("entries")].toArray()) {
        const QJsonObject e = value.toObject();
        Entry entry;
        entry.name = e[QStringLiteral("name")].toString().toStdString();
        entry.needed = e[QStringLiteral("needed")].toInt();
        entry.made = e[QStringLiteral("made")].toInt();
        entry.localZip64 = e[QStringLiteral("local_zip64")].toBool();
        entry.localPadding = e[QStringLiteral("local_padding")].toBool();
        entry.descriptor = e[QStringLiteral("descriptor")].toInt();
        for (const QJsonValue& field : e[QStringLiteral("zip64")].toArray())
            entry.zip64.push_back(field.toString().toStdString());
        entry.date = e[QStringLiteral("date")].toInt();
        entry.time = e[QStringLiteral("time")].toInt();
        layout.entries.push_back(entry);
    }
    return layout;
}

// What a sheet of the workbook holds, and its rows as a reader must see them.
struct Sheet {
    CellStore cells;
    Rows rows;
};

Sheet makeSheet(const SheetFixture& f, std::uint32_t seed)
{
    Sheet sheet;
    std::uint32_t state = seed;
    for (std::int64_t row = 1; row <= f.rows; ++row) {
        std::string text(f.width, 'x');
        if (f.mixed)
            for (char& c : text) {
                state = state * 1103515245u + 12345u;
                c = static_cast<char>('!' + (state >> 16) % 90);
            }
        sheet.cells.set(row, 1, text);
        sheet.rows.push_back({text});
    }
    return sheet;
}

// Writes the sheets as a package with `limits`; false with the reason in `error`.
bool writePackage(const std::vector<SheetFixture>& fixtures, std::vector<Sheet>& sheets,
                  const std::string& path, const ZipLimits& limits, std::string& error)
{
    sheets.clear();
    for (std::size_t i = 0; i < fixtures.size(); ++i)
        sheets.push_back(makeSheet(fixtures[i], static_cast<std::uint32_t>(17 + i)));
    std::vector<NamedSheet> named;
    for (std::size_t i = 0; i < fixtures.size(); ++i)
        named.push_back({fixtures[i].name, sheets[i].cells});
    const CellSheets rows(named);
    std::vector<SheetExtent> extents;
    for (std::size_t i = 0; i < fixtures.size(); ++i)
        extents.push_back(extentOf(rows, i));
    return writeXlsxPackage(rows, extents, path, {}, error, limits);
}

// What one entry of the package must look like.
struct EntryWant {
    const char* name;
    bool localZip64;
    bool localPadding;
    std::vector<std::string> zip64;
};

struct Case {
    const char* intent;
    std::vector<SheetFixture> sheets;
    ZipLimits limits;
    std::vector<EntryWant> unplainEntries; // every other entry is plain
    bool zip64End;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.intent;
}

constexpr std::uint64_t kPlainField = 0xFFFFFFFF;
const SheetFixture kBig{"Big", 4000, 1000, true}; // 4 MB of XML, 3.5 MB deflated
const SheetFixture kSmall{"Small", 3, 10, false}; // a few bytes
const SheetFixture kOther{"Other", 2, 10, false};
const SheetFixture kLoose{"Loose", 1000, 100, false}; // 150 KB of XML, bound over 800 KB

// No entry has a data descriptor: each local header holds its sizes. Its
// ZIP64 is for sizes alone; the directory's for each value that reaches.
const Case kCases[] = {
    {"a package that fits has no ZIP64 record", {kBig, kSmall}, {}, {}, false},
    {"a sheet whose sizes reach the limit, and one whose offset does",
     {kBig, kSmall},
     {.field = 1 << 20},
     {{"xl/worksheets/sheet1.xml", true, false, {"size", "packed"}},
      {"xl/worksheets/sheet2.xml", false, false, {"offset"}}},
     true},
    // The sheet's XML might have reached the limit, so its local header kept
    // room for ZIP64's sizes; it did not, so the room is padding and the
    // directory has no ZIP64 field.
    {"a sheet whose bound alone reaches the limit",
     {kLoose},
     {.field = 700'000},
     {{"xl/worksheets/sheet1.xml", false, true, {}}},
     false},
    {"a sheet past the limit whose bound alone reaches it",
     {kBig, kLoose},
     {.field = 800'000},
     {{"xl/worksheets/sheet1.xml", true, false, {"size", "packed"}},
      {"xl/worksheets/sheet2.xml", false, true, {"offset"}}},
     true},
    {"more entries than a plain end record counts", {kSmall, kOther}, {.entries = 6}, {}, true},
};

class Zip64Test : public ::testing::TestWithParam<Case> {
protected:
    QTemporaryDir m_dir;
};

TEST_P(Zip64Test, nominalRecordsAreZip64ExactlyWhereAValueReachesTheLimit)
{
    const Case& c = GetParam();
    const std::string path = m_dir.filePath(QStringLiteral("book.xlsx")).toStdString();
    std::vector<Sheet> sheets;
    std::string error;
    ASSERT_TRUE(writePackage(c.sheets, sheets, path, c.limits, error)) << error;

    const Layout layout = layoutOf(path);
    EXPECT_EQ(layout.bad, std::vector<std::string>{});
    ASSERT_EQ(layout.entries.size(), 6 + c.sheets.size());
    for (const Entry& entry : layout.entries) {
        SCOPED_TRACE(entry.name);
        const auto want = std::find_if(c.unplainEntries.begin(), c.unplainEntries.end(),
                                       [&](const EntryWant& w) { return w.name == entry.name; });
        EXPECT_EQ(entry.descriptor, 0);
        if (want == c.unplainEntries.end()) {
            EXPECT_EQ(entry.needed, 20);
            EXPECT_EQ(entry.made, 20);
            EXPECT_FALSE(entry.localZip64);
            EXPECT_FALSE(entry.localPadding);
            EXPECT_EQ(entry.zip64, std::vector<std::string>{});
            continue;
        }
        EXPECT_EQ(entry.needed, want->zip64.empty() ? 20 : 45);
        EXPECT_EQ(entry.localZip64, want->localZip64);
        EXPECT_EQ(entry.localPadding, want->localPadding);
        EXPECT_EQ(entry.zip64, want->zip64);
    }
    EXPECT_EQ(layout.zip64End, c.zip64End);
    EXPECT_EQ(layout.endEntries,
              c.limits.entries < layout.entries.size() ? 0xFFFF : layout.entries.size());
    if (c.limits.field != kPlainField && layout.zip64End) {
        EXPECT_EQ(layout.endOffset, 0xFFFFFFFF); // the directory lies past the limit
    }

    // Info-ZIP's unzip checks every entry's data against its checksum.
    const testing::ProgramRun unzip =
        testing::runProgram({"/usr/bin/unzip", "-tqq", path}, std::chrono::minutes(1));
    ASSERT_TRUE(unzip.finished) << unzip.why;
    EXPECT_EQ(unzip.status, 0) << unzip.out << unzip.err;

    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const testing::ReadBack back = testing::readBack(path, static_cast<int>(i));
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.rows, sheets[i].rows) << "sheet " << i + 1;
    }
}

// LibreOffice 7.4 refuses ZIP64 fields in the central directory; it opens
// every package that has none, a local header's padding included.
TEST_P(Zip64Test, nominalLibreOfficeOpensAPackageWithoutZip64InItsDirectory)
{
    const Case& c = GetParam();
    if (c.zip64End)
        GTEST_SKIP() << "ZIP64 end records, which LibreOffice 7.4 does not read";
    if (const std::string why = testing::officeUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    const std::string path = m_dir.filePath(QStringLiteral("book.xlsx")).toStdString();
    std::vector<Sheet> sheets;
    std::string error;
    ASSERT_TRUE(writePackage(c.sheets, sheets, path, c.limits, error)) << error;
    const testing::OfficeReadBack back = testing::readBackThroughLibreOffice(path);
    ASSERT_TRUE(back.ok) << back.error;
    ASSERT_EQ(back.rows.size(), sheets.size());
    for (std::size_t i = 0; i < sheets.size(); ++i)
        EXPECT_EQ(back.rows[i], sheets[i].rows) << "sheet " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Limits, Zip64Test, ::testing::ValuesIn(kCases));

std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sets an environment variable for one scope, then puts it back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
        ::tzset();
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
        ::tzset();
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

int dosDate(const std::tm& t)
{
    return (t.tm_year + 1900 - 1980) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday;
}
int dosTimeOf(const std::tm& t)
{
    return t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2;
}

// Every entry is dated with the save's local time, to the even second.
TEST(ZipDates, nominalEntriesCarryTheLocalTimeOfTheSave)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("dated.xlsx")).toStdString();
    const ScopedEnv epoch("SOURCE_DATE_EPOCH", nullptr);
    const ScopedEnv zone("TZ", "Asia/Kolkata"); // 5:30 from UTC, so UTC would show
    std::vector<Sheet> sheets;
    std::string error;
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(writePackage({kSmall}, sheets, path, {}, error)) << error;
    const std::time_t after = std::time(nullptr);
    const Layout layout = layoutOf(path);
    ASSERT_EQ(layout.entries.size(), 7u);
    std::vector<std::pair<int, int>> allowed;
    for (std::time_t t = before; t <= after; ++t) {
        std::tm local{};
        ::localtime_r(&t, &local);
        allowed.emplace_back(dosDate(local), dosTimeOf(local));
    }
    for (const Entry& entry : layout.entries)
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), std::pair(entry.date, entry.time)),
                  allowed.end())
            << entry.name << " is dated " << entry.date << " " << entry.time;
}

// SOURCE_DATE_EPOCH wins over the clock, in UTC: the same workbook saved
// twice, anywhere, is the same bytes. Before 1980 is 1 January 1980.
TEST(ZipDates, nominalSourceDateEpochMakesEverySaveTheSameBytes)
{
    QTemporaryDir dir;
    const ScopedEnv zone("TZ", "America/New_York");
    struct Epoch {
        const char* seconds;
        int date, time;
    };
    for (const Epoch e : {Epoch{"1700000000", (2023 - 1980) << 9 | 11 << 5 | 14,
                                22 << 11 | 13 << 5 | 10}, // 2023-11-14 22:13:20 UTC
                          Epoch{"0", 0x0021, 0}}) {
        SCOPED_TRACE(e.seconds);
        const ScopedEnv epoch("SOURCE_DATE_EPOCH", e.seconds);
        std::vector<Sheet> sheets;
        std::string error;
        const std::string first = dir.filePath(QStringLiteral("first.xlsx")).toStdString();
        const std::string second = dir.filePath(QStringLiteral("second.xlsx")).toStdString();
        ASSERT_TRUE(writePackage({kSmall, kBig}, sheets, first, {}, error)) << error;
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        ASSERT_TRUE(writePackage({kSmall, kBig}, sheets, second, {}, error)) << error;
        EXPECT_TRUE(testing::sameBytes(contentOf(first), contentOf(second))) << "the saves differ";
        for (const Entry& entry : layoutOf(first).entries) {
            EXPECT_EQ(entry.date, e.date) << entry.name;
            EXPECT_EQ(entry.time, e.time) << entry.name;
        }
    }
}

TEST(ZipDates, edgeTimesPastWhatTheFormatHoldsAreClamped)
{
    EXPECT_EQ(dosTime(-1, true).date, 0x0021);
    EXPECT_EQ(dosTime(315532799, true).date, 0x0021); // 1979-12-31 23:59:59
    const DosTime first = dosTime(315532800, true);   // 1980-01-01 00:00:00
    EXPECT_EQ(first.date, 0x0021);
    EXPECT_EQ(first.time, 0);
    const DosTime late = dosTime(4354819199, true); // 2107-12-31 23:59:59
    EXPECT_EQ(late.date, (127 << 9 | 12 << 5 | 31));
    EXPECT_EQ(late.time, (23 << 11 | 59 << 5 | 29));
    EXPECT_EQ(dosTime(4354819200, true).date, late.date); // 2108 holds no more
}

} // namespace
} // namespace patchsheet::sheetfile
