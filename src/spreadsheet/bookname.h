#pragma once

#include <string>

namespace patchsheet::spreadsheet {

// "Book1", "Book2", …: the name of the `number`-th workbook an application
// made, as spreadsheet applications name new workbooks.
inline std::string bookName(int number)
{
    return "Book" + std::to_string(number);
}

} // namespace patchsheet::spreadsheet
