#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// What the system says about a file, asked in one place on both systems.
// Paths are UTF-8; on Windows they reach the system as UTF-16.
namespace patchsheet {

// Other: a device (CON, NUL, a terminal), a FIFO, a socket.
enum class FileKind { Missing, Regular, Folder, Other };

// The file itself, whatever name reaches it: two names (a link, another
// spelling, an 8.3 name) of one file have one identity.
struct FileIdentity {
    std::uint64_t volume = 0, index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What is at `path`, links followed; Missing when nothing can be found there.
FileKind fileKind(const std::string& path);

// The identity of the file at `path`, links followed; none when it cannot be had.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// The size of the regular file at `path`; none for anything else.
std::optional<std::uint64_t> fileSize(const std::string& path);

// Whether a folder on the way to `path` is a file that is no folder: what
// POSIX calls ENOTDIR, and Windows tells only as a path not found.
bool crossesANonFolder(const std::string& path);

// Whether `stream` goes to a terminal (a console on Windows).
bool isTerminal(std::FILE* stream);

} // namespace patchsheet
