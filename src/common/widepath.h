#pragma once

#include <string>
#include <string_view>

// Text between the program's UTF-8 and the UTF-16 of Windows' calls. Windows
// only: paths stay UTF-8 everywhere else and are turned at the call.
namespace patchsheet {

// A path for a Windows call: '/' becomes '\'; a long path (248 UTF-16 units
// or more, the limit below which every call takes it) gets the "\\?\" (or
// "\\?\UNC\") form of its full path, which lifts the 260-character limit.
std::wstring widePath(std::string_view utf8);

// UTF-8 to UTF-16, no path rules; a malformed sequence becomes U+FFFD.
std::wstring wideText(std::string_view utf8);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8Text(std::wstring_view wide);

} // namespace patchsheet
