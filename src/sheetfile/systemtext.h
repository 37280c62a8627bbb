#pragma once

#include <cstdint>
#include <string>

// The few words the system gives for a failure, and paths as the writers need them.
namespace patchsheet::sheetfile {

// The system's reason for error number `number`.
std::string errnoText(int number);
// The system's reason for failure code `code` of its own calls: an errno, or
// on Windows a GetLastError() code, in the POSIX words where the two agree.
std::string systemErrorText(std::uint32_t code);
// The reason for the failure that just set errno (GetLastError() on Windows);
// "input/output error" when the call that failed left it unset.
std::string lastErrorText();
// The folder that holds `path`: "." for a bare file name.
std::string parentFolder(const std::string& path);

} // namespace patchsheet::sheetfile
