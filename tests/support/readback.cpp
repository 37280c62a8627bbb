#include "readback.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace patchsheet::testing {

namespace {

ReadBack run(const QStringList& arguments)
{
    ReadBack result;
    QProcess python;
    // Debian's Python, which has python3-openpyxl.
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(PATCHSHEET_SOURCE_DIR "/tests/support/readback.py")} +
                     arguments);
    if (!python.waitForFinished(300'000) || python.exitCode() != 0) {
        result.error = python.readAllStandardError().toStdString();
        if (result.error.empty())
            result.error = "readback.py did not finish: " + python.errorString().toStdString();
        return result;
    }
    const QJsonObject json = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    for (const QJsonValue& name : json.value(QStringLiteral("sheets")).toArray())
        result.sheets.push_back(name.toString().toStdString());
    for (const QJsonValue& row : json.value(QStringLiteral("rows")).toArray()) {
        std::vector<std::string>& out = result.rows.emplace_back();
        for (const QJsonValue& cell : row.toArray())
            out.push_back(cell.toString().toStdString());
    }
    result.allText = json.value(QStringLiteral("all_text")).toBool();
    result.ok = true;
    return result;
}

} // namespace

ReadBack readBack(const std::string& path, int sheet)
{
    return run({QString::fromStdString(path), QString::number(sheet)});
}

ReadBack officeReadBack(const std::string& path)
{
    return run({QStringLiteral("--libreoffice"), QString::fromStdString(path)});
}

std::string officeUnavailable()
{
    return QFile::exists(QStringLiteral("/usr/lib/libreoffice/program/soffice"))
               ? std::string()
               : std::string("LibreOffice is not installed");
}

} // namespace patchsheet::testing
