#pragma once

#include "rows.h"

#include <string>
#include <vector>

namespace patchsheet::testing {

// A workbook file as an independent reader (readback.py: openpyxl, Python's
// XML parser, Python's csv module) sees it.
struct ReadBack {
    bool ok = false;
    std::string error; // the reader's complaint when !ok
    std::vector<std::string> sheets;
    Rows rows;            // trailing empty cells and rows left out
    bool allText = false; // every cell was stored as text
};

// The sheet at `sheet` (counted from 0) of the workbook at `path`.
ReadBack readBack(const std::string& path, int sheet = 0);

// Every sheet of the .xlsx or .xml workbook at `path` as LibreOffice reads it.
struct OfficeReadBack {
    bool ok = false;
    std::string error;
    std::vector<std::string> sheets;
    std::vector<Rows> rows; // one per sheet, in the workbook's order
};
OfficeReadBack readBackThroughLibreOffice(const std::string& path);

// The first sheet of the workbook (or .csv file) at `path` as LibreOffice
// holds it; `sheets` stays empty.
ReadBack officeReadBack(const std::string& path);

// Why LibreOffice cannot read files back here, or empty when it can.
std::string officeUnavailable();

} // namespace patchsheet::testing
