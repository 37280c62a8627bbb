#pragma once

#include "sheetfile/sheetwriter.h"

#include <span>
#include <string>

namespace patchsheet::sheetfile {

// Writes the rows of every sheet, in order, one after the other, as CSV;
// `plain`: without the byte order mark, the CR of each line end and the
// apostrophe in front of a formula's first character.
bool writeCsv(const RowSource& sheets, const std::string& path, std::string& error,
              Progress& progress = noProgress(), bool plain = false);

} // namespace patchsheet::sheetfile
