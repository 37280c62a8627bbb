#pragma once

#include "sheetfile/sheetwriter.h"

#include <span>
#include <string>

namespace patchsheet::sheetfile {

// Writes the rows of every sheet, in order, one after the other, as CSV.
bool writeCsv(const RowSource& sheets, const std::string& path, std::string& error,
              Progress& progress = noProgress());

} // namespace patchsheet::sheetfile
