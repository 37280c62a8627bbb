// Writes the readers' test's workbooks with the package writer, and what each
// sheet holds as JSON for the readers to be compared with.
//
// Usage: patchsheet-writebooks FOLDER
//
// The workbooks: entries past a sheet's last row (a limit of five rows a
// sheet here), the values a writer must escape or mend, and packages whose
// zip limits are lowered (the test-only switch the ZIP64 tests also use), so
// that a few megabytes carry the padding record and the ZIP64 fields a
// package past 4 GiB carries. FOLDER/expected.json: {file: [{"name", "rows"}]},
// the texts as a reader that undoes Office's escapes must give them.

#include "entries/entrylist.h"
#include "sheetfile/cellstore.h"
#include "sheetfile/entrysheets.h"
#include "sheetfile/sheetwriter.h"
#include "sheetfile/sheetxml.h"
#include "sheetfile/xlsxpackage.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace patchsheet;
using namespace patchsheet::sheetfile;

struct Cell {
    std::int64_t row, column;
    std::string text;     // as written
    std::string readBack; // as a reader gives it back: the writer's mends made
};

// The values the writers escape or mend, and a gap in a row.
const std::vector<Cell> kSpecialCells = {
    {1, 1, "leading zeros", "leading zeros"},
    {1, 2, "00123", "00123"},
    {2, 1, "formula", "formula"},
    {2, 2, "=1+1", "=1+1"},
    {3, 1, "blanks around", "blanks around"},
    {3, 2, "  both  ", "  both  "},
    {4, 1, "line breaks", "line breaks"},
    {4, 2, "line\nbreak, cr\r\nlf, lone\rcr", "line\nbreak, cr\r\nlf, lone\rcr"},
    {5, 1, "tabs", "tabs"},
    {5, 2, "\tindented\tinside", "\tindented\tinside"},
    {6, 1, "markup characters", "markup characters"},
    {6, 2, "<a href=\"x\">&amp;</a> ]]>", "<a href=\"x\">&amp;</a> ]]>"},
    {7, 1, "non-ASCII", "non-ASCII"},
    {7, 2,
     "Gr\xC3\xBC\xC3\x9F"
     "e \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
     "Gr\xC3\xBC\xC3\x9F"
     "e \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
    {8, 1, "control characters", "control characters"},
    {8, 2, "bell\x07 unit\x1f", "bell\x07 unit\x1f"},
    {9, 1, "office escapes", "office escapes"},
    {9, 2, "_x0041_ _X0041_ _x0041 123456_X0041_", "_x0041_ _X0041_ _x0041 123456_X0041_"},
    {10, 1, "NUL", "NUL"},
    {10, 2, std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
    {11, 1, "invalid UTF-8 and noncharacters", "invalid UTF-8 and noncharacters"},
    {11, 2, "bad\xFF byte \xEF\xBF\xBE", "bad\xEF\xBF\xBD byte \xEF\xBF\xBD"},
    {12, 2, "a gap before it in column A", "a gap before it in column A"},
    {14, 1, "after an empty row, and a gap to column D",
     "after an empty row, and a gap to column D"},
    {14, 4, "column D", "column D"},
};

QJsonArray rowsOf(const std::vector<std::vector<std::string>>& rows)
{
    QJsonArray out;
    for (const auto& row : rows) {
        QJsonArray cells;
        for (const std::string& text : row)
            cells.append(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        out.append(cells);
    }
    return out;
}

QJsonObject sheetJson(const std::string& name, const std::vector<std::vector<std::string>>& rows)
{
    return QJsonObject{{"name", QString::fromStdString(name)}, {"rows", rowsOf(rows)}};
}

// A sheet of `rows` rows of `width` characters in column A; with `mixed`,
// characters that hardly compress, else one letter.
void fillColumn(CellStore& cells, std::vector<std::vector<std::string>>& rows, std::int64_t count,
                std::size_t width, bool mixed, std::uint32_t seed)
{
    std::uint32_t state = seed;
    for (std::int64_t row = 1; row <= count; ++row) {
        std::string text(width, 'x');
        if (mixed)
            for (char& c : text) {
                state = state * 1103515245u + 12345u;
                c = static_cast<char>('!' + (state >> 16) % 90);
            }
        cells.set(row, 1, text);
        rows.push_back({text});
    }
}

struct SheetPlan {
    std::string name;
    std::int64_t rows;
    std::size_t width;
    bool mixed;
};

// A package of `plans` with the zip limits lowered to `limits`.
bool writeLimited(const std::string& path, const std::vector<SheetPlan>& plans,
                  const ZipLimits& limits, QJsonArray& expected, std::string& error)
{
    std::vector<CellStore> stores(plans.size());
    std::vector<NamedSheet> named;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        std::vector<std::vector<std::string>> rows;
        fillColumn(stores[i], rows, plans[i].rows, plans[i].width, plans[i].mixed,
                   static_cast<std::uint32_t>(17 + i));
        named.push_back({plans[i].name, stores[i]});
        expected.append(sheetJson(plans[i].name, rows));
    }
    const CellSheets sheets(named);
    std::vector<SheetExtent> extents;
    for (std::size_t i = 0; i < plans.size(); ++i)
        extents.push_back(extentOf(sheets, i));
    return writeXlsxPackage(sheets, extents, path, {}, error, limits);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    QJsonObject expected;
    std::string error;
    const auto failed = [&](const char* file) {
        std::fprintf(stderr, "%s: %s\n", file, error.c_str());
        return 1;
    };

    // Twelve entries at five rows a sheet: Sheet1 and Sheet2 full, Sheet3 two rows.
    {
        EntryList entries;
        std::vector<std::vector<std::vector<std::string>>> sheets(3);
        for (int i = 0; i < 12; ++i) {
            const std::string left = "Q8239" + std::to_string(80 + i) + "_WXP_SP2 ";
            const std::string right = "MS03-0" + std::to_string(30 + i) + " ";
            entries.append(left, right);
            sheets[static_cast<std::size_t>(i / 5)].push_back({left, right});
        }
        const EntrySheets rows(entries, 5);
        if (!writeWorkbookFile(rows, folder + "/lastrow.xlsx", FileFormat::Xlsx, error))
            return failed("lastrow.xlsx");
        QJsonArray book;
        for (std::size_t i = 0; i < sheets.size(); ++i)
            book.append(sheetJson("Sheet" + std::to_string(i + 1), sheets[i]));
        expected["lastrow.xlsx"] = book;
    }

    {
        CellStore cells;
        std::vector<std::vector<std::string>> rows;
        for (const Cell& c : kSpecialCells) {
            cells.set(c.row, c.column, c.text);
            rows.resize(static_cast<std::size_t>(c.row));
            auto& row = rows[static_cast<std::size_t>(c.row - 1)];
            row.resize(std::max(row.size(), static_cast<std::size_t>(c.column)));
            row[static_cast<std::size_t>(c.column - 1)] = c.readBack;
        }
        if (!writeSheetFile(cells, "Special", folder + "/special.xlsx", FileFormat::Xlsx, error))
            return failed("special.xlsx");
        expected["special.xlsx"] = QJsonArray{sheetJson("Special", rows)};
    }

    // The sheet's bound reaches the limit, its XML does not: the padding record.
    QJsonArray padding;
    if (!writeLimited(folder + "/padding.xlsx", {{"Loose", 1000, 100, false}}, {.field = 700'000},
                      padding, error))
        return failed("padding.xlsx");
    expected["padding.xlsx"] = padding;
    // Sheet1's sizes reach the limit (ZIP64 in its local header and the
    // directory); Sheet2 starts past it (its offset in the directory's ZIP64)
    // and keeps the padding; the ZIP64 end records.
    QJsonArray zip64;
    if (!writeLimited(folder + "/zip64.xlsx",
                      {{"Big", 4000, 1000, true}, {"Loose", 1000, 100, false}}, {.field = 800'000},
                      zip64, error))
        return failed("zip64.xlsx");
    expected["zip64.xlsx"] = zip64;
    // More entries than a plain end record counts.
    QJsonArray entries;
    if (!writeLimited(folder + "/entries.xlsx", {{"Small", 3, 10, false}, {"Other", 2, 10, false}},
                      {.entries = 6}, entries, error))
        return failed("entries.xlsx");
    expected["entries.xlsx"] = entries;

    QFile out(QString::fromStdString(folder + "/expected.json"));
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(expected).toJson()) < 0) {
        std::fprintf(stderr, "expected.json cannot be written\n");
        return 1;
    }
    return 0;
}
