#include "sheetfile/cellname.h"

namespace patchsheet::sheetfile {

std::string columnLetters(std::int64_t column)
{
    std::string letters;
    for (; column > 0; column = (column - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
    return letters;
}

std::string cellName(std::int64_t row, std::int64_t column)
{
    return columnLetters(column) + std::to_string(row);
}

std::string tooLongForXlsx(std::int64_t row, std::int64_t column)
{
    return "cell " + cellName(row, column) +
           " holds more than the 32,767 characters an .xlsx cell can hold; "
           "save it as .xml or .csv, which hold longer text";
}

} // namespace patchsheet::sheetfile
