#pragma once

// A character as spreadsheet applications compare sheet names: folded through
// its upper case to its lower (so that "ß", "ſ" and the Kelvin sign meet
// their kin), by the system's Unicode tables, whatever the user's locale.
// One implementation for each system, as their case tables are reached apart.
namespace patchsheet::convert {

char32_t foldedCase(char32_t c);

} // namespace patchsheet::convert
