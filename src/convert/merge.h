#pragma once

#include "convert/options.h"
#include "convert/pipeline.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Many listings into one workbook: a sheet per listing, named after it, and
// a summary of them all.
namespace patchsheet::convert {

// The sheet names of a merge: what a tab may be called, unique the way
// spreadsheet applications compare names (case folded), "Summary" and
// "History" taken before any listing.
class SheetNames {
public:
    SheetNames();

    // The names of the `sheets` sheets of the listing at `listing`, the
    // `place`-th of the run (from 1): its file name without its extension,
    // made to fit, then "NAME #2" for a second of that name, and "NAME (2)",
    // "NAME (3)", … for its further sheets, each within 31 characters.
    std::vector<std::string> take(const std::string& listing, std::size_t place,
                                  std::size_t sheets);

private:
    std::set<std::u32string> m_taken;
};

// Converts every listing into the one workbook options.merge, one after the
// other, and prints each one's lines to `err` as convertAll does. Returns the
// exit status. `rowsPerSheet`: where a listing's sheet goes on in the next.
int mergeAll(const Options& options, std::FILE* err, std::int64_t rowsPerSheet = kRowsPerSheet);

} // namespace patchsheet::convert
