/*
 * Passes text to the stream byte for byte and flushes it, and takes every stream to redraw a
 * status line by escape sequence.
 */
#include "convert/terminal.h"

namespace patchsheet::convert {

void writeText(std::FILE* stream, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

bool redrawsInPlace(std::FILE*)
{
    return true;
}

std::string_view helpExamples()
{
    return "Example: patchsheet-convert --header --merge estate.xlsx site*.xml\n"
           "Example: patchsheet-convert --columns name,bulletin,state site1.xml\n";
}

} // namespace patchsheet::convert
