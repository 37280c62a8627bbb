#pragma once

#include <string>
#include <sys/types.h>

// What the process may use of the machine it runs on, asked in one place.
namespace patchsheet {

// The permissions a new file gets from the umask: 0666 less the mask.
mode_t modeForNewFile();

// The folder for temporary files: $TMPDIR when it is set, else /tmp.
std::string temporaryFolder();

// The text of a small file the kernel makes (/proc, /sys), empty when it
// cannot be read. Without iostreams, whose code would cost a converter that
// does not otherwise use them some memory.
std::string kernelFileText(const std::string& path);

} // namespace patchsheet
