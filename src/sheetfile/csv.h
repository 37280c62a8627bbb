#pragma once

#include "sheetwriter.h"

#include <span>
#include <string>

namespace patchsheet::sheetfile {

// Writes the workbook's one sheet as CSV; a .csv file cannot hold more.
bool writeCsv(std::span<const NamedSheet> sheets, const std::string& path, std::string& error);

} // namespace patchsheet::sheetfile
