#include "sheetfile/sheetwriter.h"

#include "sheetfile/csv.h"
#include "sheetfile/sheetxml.h"
#include "sheetfile/xlsxpackage.h"
#include "sheetfile/xml2003.h"

#include <vector>

namespace patchsheet::sheetfile {
namespace {

bool writeXlsx(std::span<const NamedSheet> sheets, const std::string& path, std::string& error,
               const WriteOptions& options)
{
    std::vector<SheetExtent> extents;
    for (const NamedSheet& sheet : sheets)
        extents.push_back(extentOf(sheet.cells));
    return writeXlsxPackage(sheets, extents, path, options.cutLongCells, error,
                            options.progress ? *options.progress : noProgress());
}

} // namespace

std::size_t rowsOf(std::span<const NamedSheet> sheets)
{
    std::size_t rows = 0;
    for (const NamedSheet& sheet : sheets)
        rows += static_cast<std::size_t>(sheet.cells.rowCount());
    return rows;
}

bool writeWorkbookFile(std::span<const NamedSheet> sheets, const std::string& path,
                       FileFormat format, std::string& error, const WriteOptions& options)
{
    if (sheets.empty()) {
        error = "the workbook holds no sheet";
        return false;
    }
    Progress& progress = options.progress ? *options.progress : noProgress();
    switch (format) {
    case FileFormat::Xml2003:
        return writeXml2003(sheets, path, error, progress);
    case FileFormat::Csv:
        return writeCsv(sheets, path, error, progress);
    case FileFormat::Xlsx:
        break;
    }
    return writeXlsx(sheets, path, error, options);
}

bool writeSheetFile(const CellStore& cells, std::string_view sheetName, const std::string& path,
                    FileFormat format, std::string& error, const WriteOptions& options)
{
    const NamedSheet sheets[] = {{sheetName, cells}};
    return writeWorkbookFile(sheets, path, format, error, options);
}

} // namespace patchsheet::sheetfile
