#pragma once

#include "sheetfile/sheetwriter.h"
#include "sheetfile/sheetxml.h"
#include "sheetfile/zipcontainer.h"

#include <span>
#include <string>

namespace patchsheet::sheetfile {

// Writes the workbook as a zip package of our own: each sheet's XML is made
// in ranges of rows (pieces, as every writer cuts them), and each range is
// made and deflated by one thread, a few rows at a time, on every core the
// process may use. Every write is checked as it happens, so the file needs no
// reading back. `extents` holds extentOf() of each sheet. A sheet whose XML
// may pass 4 GiB, or a package that does, is written with ZIP64 where it
// needs it (`limits`: where that begins).
bool writeXlsxPackage(const RowSource& sheets, std::span<const SheetExtent> extents,
                      const std::string& path, const WriteOptions& options, std::string& error,
                      const ZipLimits& limits = {});

} // namespace patchsheet::sheetfile
