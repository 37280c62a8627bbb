#pragma once

#include "common/utf8.h"

#include <cstddef>
#include <string>
#include <string_view>

// Text as the workbook formats need it: UTF-8 checked character by character,
// XML's entities, and Office's _xHHHH_ escapes for what XML cannot hold.
namespace patchsheet::sheetfile {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// Appends the UTF-8 sequence at `i`, or U+FFFD for a byte that starts none or
// for a character XML cannot hold (U+FFFE, U+FFFF); returns where the next starts.
std::size_t appendValidCharacter(std::string& out, std::string_view text, std::size_t i);

// Office reads "_xHHHH_" in XML text as an escaped character, and some
// readers "_XHHHH_" too. Text that only starts like one is escaped as well:
// the character after it may itself be written as an escape ("_x0041" before
// a control character gives "_x0041_x0001_").
bool startsLikeOfficeEscape(std::string_view s, std::size_t i);
// True when `s` holds a whole "_xHHHH_" or "_XHHHH_": what a reader of .xlsx
// takes for an escaped character.
bool holdsOfficeEscape(std::string_view s);
// Writes "_xHHHH_" for `code` (at most 0xFFFF) at `out`, 7 bytes; returns their end.
char* putOfficeEscape(char* out, unsigned code);

// Appends `text` with &, < and > as entities, and " too in an attribute.
void appendXmlEscaped(std::string& out, std::string_view text, bool attribute);

// `s` with A-Z as a-z; other bytes as they are.
std::string lowerAscii(std::string_view s);
// True when `a` and `b` differ at most in the case of A-Z.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

} // namespace patchsheet::sheetfile
