/*
 * Turns a workbook, given as rows or as cell stores, into a file of the chosen format. Each entry
 * point wraps its input and passes it on, so the checks and the choice of format happen once, in
 * the RowSource overload. Failures come back as false, with the reason in `error`.
 */
#include "sheetfile/sheetwriter.h"

#include "sheetfile/cellcheck.h"
#include "sheetfile/csv.h"
#include "sheetfile/sheetxml.h"
#include "sheetfile/xlsxpackage.h"
#include "sheetfile/xml2003.h"

#include <vector>

namespace patchsheet::sheetfile {
namespace {

bool writeXlsx(const RowSource& sheets, const std::string& path, std::string& error,
               const WriteOptions& options)
{
    // Measured before any writing, as a sheet's XML states its used range ahead of its rows;
    // extents[s] belongs to sheet s.
    std::vector<SheetExtent> extents;
    for (std::size_t s = 0; s < sheets.sheetCount(); ++s)
        extents.push_back(extentOf(sheets, s));
    return writeXlsxPackage(sheets, extents, path, options, error);
}

} // namespace

bool writeWorkbookFile(const RowSource& sheets, const std::string& path, FileFormat format,
                       std::string& error, const WriteOptions& options)
{
    if (sheets.sheetCount() == 0) {
        error = "the workbook holds no sheet";
        return false;
    }
    Progress& progress = options.progress ? *options.progress : noProgress();
    // .xlsx finds such cells as it writes them; the others look first.
    if (options.failOnMend && format != FileFormat::Xlsx) {
        // Runs before the writer is called, so a refusal here leaves `path` untouched.
        if (const CellFindings findings = checkCells(sheets, format); !findings.empty()) {
            error = describeFindings(findings, format);
            return false;
        }
    }
    switch (format) {
    case FileFormat::Xml2003:
        return writeXml2003(sheets, path, error, progress, options.headerRow);
    case FileFormat::Csv:
        return writeCsv(sheets, path, error, progress, options.plainCsv);
    case FileFormat::Xlsx:
        break;
    }
    return writeXlsx(sheets, path, error, options);
}

bool writeWorkbookFile(std::span<const NamedSheet> sheets, const std::string& path,
                       FileFormat format, std::string& error, const WriteOptions& options)
{
    // The temporary CellSheets lives until the call returns, so the writers' threads must be done
    // with it by then.
    return writeWorkbookFile(CellSheets(sheets), path, format, error, options);
}

bool writeSheetFile(const CellStore& cells, std::string_view sheetName, const std::string& path,
                    FileFormat format, std::string& error, const WriteOptions& options)
{
    // Holds only a view and a reference, so nothing is copied.
    const NamedSheet sheets[] = {{sheetName, cells}};
    return writeWorkbookFile(sheets, path, format, error, options);
}

} // namespace patchsheet::sheetfile
