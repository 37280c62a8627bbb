#pragma once

#include "sheetfile/sheetwriter.h"

#include <span>
#include <string>

namespace patchsheet::sheetfile {

// Writes the workbook through libxlsxwriter in constant-memory mode, for
// sheets whose XML could pass the 4 GiB of a plain zip. Its row files go
// beside `path`, not to /tmp. libxlsxwriter reports success even when a full
// disk cut its file short, so the file is read back before it counts as written.
// `cutLongCells` as in WriteOptions.
bool writeXlsxThroughLibrary(std::span<const NamedSheet> sheets, const std::string& path,
                             bool cutLongCells, std::string& error);

} // namespace patchsheet::sheetfile
