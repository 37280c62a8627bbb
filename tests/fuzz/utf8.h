#pragma once

// Strict UTF-8, written for the fuzz targets' own checks: no overlong forms,
// no surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <string>

namespace patchsheet::fuzzing {

// The length of the valid sequence at s[i], its code point in `c`; 0 when none starts there.
std::size_t readCodePoint(const std::string& s, std::size_t i, char32_t& c);

bool isUtf8(const std::string& s);

void appendCodePoint(std::string& out, char32_t c);

} // namespace patchsheet::fuzzing
