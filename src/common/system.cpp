#include "common/system.h"

#include <cstdlib>
#include <fstream>
#include <sched.h>
#include <sys/stat.h>

namespace patchsheet {

unsigned usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int n = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

mode_t modeForNewFile()
{
    // The kernel tells the umask in /proc; setting it to read it back, the
    // only other way, would race with files other threads create meanwhile.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0)
            return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string temporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

} // namespace patchsheet
