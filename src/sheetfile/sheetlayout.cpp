/*
 * Places and counts entries by dividing through the same clamped sheet height, which is at least
 * 1, so the division never meets a zero.
 */
#include "sheetfile/sheetlayout.h"

#include <algorithm>

namespace patchsheet::sheetfile {

std::int64_t rowsOnASheet(std::int64_t rowsPerSheet)
{
    return std::clamp<std::int64_t>(rowsPerSheet, 1, kMaxRows);
}

SheetPlace placeOf(std::size_t position, std::int64_t rowsPerSheet)
{
    const auto rows = static_cast<std::size_t>(rowsOnASheet(rowsPerSheet));
    return {position / rows, static_cast<std::int64_t>(position % rows) + 1};
}

std::size_t sheetsFor(std::size_t entries, std::int64_t rowsPerSheet)
{
    // With 10 rows a sheet, entry 10 sits at position 9 on sheet 0, giving 1; an eleventh gives 2.
    return entries == 0 ? 1 : placeOf(entries - 1, rowsPerSheet).sheet + 1;
}

std::string sheetName(std::size_t sheet)
{
    return "Sheet" + std::to_string(sheet + 1);
}

} // namespace patchsheet::sheetfile
