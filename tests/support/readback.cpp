/*
 * Runs a Python script on a workbook and turns the JSON it prints into sheet names and rows of
 * text. Both ways of reading go through runReadback, which either yields the JSON object or fills
 * in the error. The direct way reads one sheet; the LibreOffice way reads them all, and
 * officeReadBack cuts that down to the first.
 */
#include "readback.h"

#include "program.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

namespace patchsheet::testing {

namespace {

// readback.py's JSON, or nothing with the reason in `error`.
std::optional<QJsonObject> runReadback(const std::vector<std::string>& arguments,
                                       std::string& error)
{
    // Debian's Python, which has python3-openpyxl.
    std::vector<std::string> args = {"/usr/bin/python3",
                                     PATCHSHEET_SOURCE_DIR "/tests/support/readback.py"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const ProgramRun python = runProgram(args);
    // A script that ran but failed has its own words in err; only when it printed none does the
    // run's reason stand in.
    if (!python.finished || python.status != 0) {
        error = python.err;
        if (error.empty())
            error = "readback.py did not finish: " + python.why;
        return std::nullopt;
    }
    return QJsonDocument::fromJson(QByteArray::fromStdString(python.out)).object();
}

std::vector<std::string> namesOf(const QJsonObject& json)
{
    std::vector<std::string> names;
    for (const QJsonValue& name : json.value(QStringLiteral("sheets")).toArray())
        names.push_back(name.toString().toStdString());
    return names;
}

Rows rowsOf(const QJsonArray& rows)
{
    Rows result;
    // An empty row still gets its own entry, so row numbers match the sheet's. The reference stays
    // valid because result grows only at the next row. A cell that is not a JSON string becomes an
    // empty text.
    for (const QJsonValue& row : rows) {
        std::vector<std::string>& out = result.emplace_back();
        for (const QJsonValue& cell : row.toArray())
            out.push_back(cell.toString().toStdString());
    }
    return result;
}

} // namespace

ReadBack readBack(const std::string& path, int sheet)
{
    ReadBack result;
    // The error goes straight into the result, so the early return already carries it, with ok
    // still false.
    const std::optional<QJsonObject> json =
        runReadback({path, std::to_string(sheet)}, result.error);
    if (!json)
        return result;
    result.sheets = namesOf(*json);
    result.rows = rowsOf(json->value(QStringLiteral("rows")).toArray());
    result.allText = json->value(QStringLiteral("all_text")).toBool();
    result.ok = true;
    return result;
}

OfficeReadBack readBackThroughLibreOffice(const std::string& path)
{
    OfficeReadBack result;
    const std::optional<QJsonObject> json = runReadback({"--libreoffice", path}, result.error);
    if (!json)
        return result;
    result.sheets = namesOf(*json);
    // Here "rows" is one level deeper than in readBack: sheets, then rows, then cells.
    for (const QJsonValue& sheet : json->value(QStringLiteral("rows")).toArray())
        result.rows.push_back(rowsOf(sheet.toArray()));
    result.ok = true;
    return result;
}

ReadBack officeReadBack(const std::string& path)
{
    ReadBack result;
    const OfficeReadBack office = readBackThroughLibreOffice(path);
    result.error = office.error;
    // front() below needs at least one sheet, so a workbook without any is not ok.
    result.ok = office.ok && !office.rows.empty();
    if (result.ok) {
        result.rows = office.rows.front();
        // Set without a check, since OfficeReadBack has no such field to copy.
        result.allText = true;
    }
    return result;
}

// Looks at this one path only; a LibreOffice installed elsewhere counts as missing.
std::string officeUnavailable()
{
    return QFile::exists(QStringLiteral("/usr/lib/libreoffice/program/soffice"))
               ? std::string()
               : std::string("LibreOffice is not installed");
}

} // namespace patchsheet::testing
