/*
 * Spells column numbers in base 26 with digits 1 to 26 and no zero, and builds cell names and the
 * length message on that.
 */
#include "sheetfile/cellname.h"

#include <algorithm>
#include <iterator>

namespace patchsheet::sheetfile {

char* putColumnLetters(char* out, std::int64_t column)
{
    if (column <= 26) {
        // Zero or a negative column gives no letters.
        if (column > 0)
            *out++ = static_cast<char>('A' + column - 1);
        return out;
    }
    char letters[16];
    char* first = std::end(letters);
    // The last letter comes first, so the buffer fills from its end: 28 gives B, then 1 gives A,
    // for AB.
    for (; column > 0; column = (column - 1) / 26)
        *--first = static_cast<char>('A' + (column - 1) % 26);
    return std::copy(first, std::end(letters), out);
}

std::string columnLetters(std::int64_t column)
{
    char letters[16];
    return {letters, putColumnLetters(letters, column)};
}

std::string cellName(std::int64_t row, std::int64_t column)
{
    return columnLetters(column) + std::to_string(row);
}

std::string tooLongForXlsx(std::int64_t row, std::int64_t column)
{
    return "cell " + cellName(row, column) +
           " holds more than the 32767 characters an .xlsx cell can hold; "
           "save it as .xml or .csv, which hold longer text";
}

} // namespace patchsheet::sheetfile
