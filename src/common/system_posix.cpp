#include "common/system.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace patchsheet {

FileMode modeForNewFile()
{
    // The kernel tells the umask in /proc; setting it to read it back, the
    // only other way, would race with files other threads create meanwhile.
    const std::string status = kernelFileText("/proc/self/status");
    if (const std::size_t at = status.find("\nUmask:"); at != std::string::npos)
        return 0666 & ~static_cast<FileMode>(std::strtoul(status.c_str() + at + 7, nullptr, 8));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string kernelFileText(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0)
            text.append(chunk, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    return text;
}

std::string temporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

bool calendarTime(std::time_t when, bool utc, std::tm& out)
{
    return (utc ? ::gmtime_r(&when, &out) : ::localtime_r(&when, &out)) != nullptr;
}

} // namespace patchsheet
