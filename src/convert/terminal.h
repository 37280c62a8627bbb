#pragma once

#include <cstdio>
#include <string_view>

// What the converter's lines meet on the way to the user: one implementation
// for each system, as a Windows console takes characters, not bytes.
namespace patchsheet::convert {

// Writes the UTF-8 `text` to `stream` and flushes it, each "\n" ending a
// line as the system ends one: a console gets the characters they are, a
// pipe or a file the bytes.
void writeText(std::FILE* stream, std::string_view text);

// Whether the terminal `stream` redraws a status line with "\r\033[K"; else
// it is redrawn with blanks over the old one.
bool redrawsInPlace(std::FILE* stream);

// The examples --help ends its options with, as this system's prompt takes them.
std::string_view helpExamples();

} // namespace patchsheet::convert
