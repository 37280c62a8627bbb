#pragma once

#include <ctime>
#include <string>

// What the process may use of the machine it runs on, asked in one place.
namespace patchsheet {

// A file's permission bits as POSIX numbers them (0644); Windows has none to set.
using FileMode = unsigned;

// The permissions a new file gets from the umask: 0666 less the mask (0666 on Windows).
FileMode modeForNewFile();

// The folder for temporary files: $TMPDIR when it is set, else /tmp; on
// Windows, the one GetTempPathW names (%TMP%, %TEMP%, ...).
std::string temporaryFolder();

// `when` as a calendar's date and time, in UTC or the local time zone; false
// when the system cannot tell it (thread-safe, unlike std::gmtime).
bool calendarTime(std::time_t when, bool utc, std::tm& out);

// The text of a small file the kernel makes (/proc, /sys), empty when it
// cannot be read. Without iostreams, whose code would cost a converter that
// does not otherwise use them some memory.
std::string kernelFileText(const std::string& path);

} // namespace patchsheet
