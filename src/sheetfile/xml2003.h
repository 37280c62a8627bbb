#pragma once

#include "sheetfile/sheetwriter.h"

#include <span>
#include <string>

namespace patchsheet::sheetfile {

// Writes the workbook as XML Spreadsheet 2003, one <Worksheet> per sheet.
bool writeXml2003(const RowSource& sheets, const std::string& path, std::string& error,
                  Progress& progress = noProgress());

} // namespace patchsheet::sheetfile
