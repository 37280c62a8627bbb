#pragma once

#include <string>

// The few words the system gives for a failure, and paths as the writers need them.
namespace patchsheet::sheetfile {

// The system's reason for error number `number`.
std::string errnoText(int number);
// The reason for the failure that just set errno; "input/output error" when
// the library that failed left errno unset.
std::string lastErrorText();
// The folder that holds `path`: "." for a bare file name.
std::string parentFolder(const std::string& path);

} // namespace patchsheet::sheetfile
