#pragma once

#include <cstdint>
#include <string>

namespace patchsheet::spreadsheet {

// Reads a freshly written .xlsx back far enough to tell it is whole: every
// part's data inflates to its recorded size and checksum, and the sheet ends
// as a sheet does and holds `expectedRows` rows. libxlsxwriter reports
// success even when its temporary files ran out of room (a full disk), so
// only a look at the result tells. False with the reason in `error`.
bool checkXlsx(const std::string& path, std::int64_t expectedRows, std::string& error);

} // namespace patchsheet::spreadsheet
