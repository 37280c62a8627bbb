#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace patchsheet::sheetfile {

// Reads a freshly written .xlsx back far enough to tell it is whole: every
// part's data inflates to its recorded size and checksum, and the sheet ends
// as a sheet does, sheet i holding expectedRows[i] rows. libxlsxwriter reports
// success even when its temporary files ran out of room (a full disk), so
// only a look at the result tells. False with the reason in `error`.
bool checkXlsx(const std::string& path, std::span<const std::int64_t> expectedRows,
               std::string& error);

} // namespace patchsheet::sheetfile
