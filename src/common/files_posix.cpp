/*
 * Answers each question about a path with a fresh stat, which follows links; a failed stat,
 * whatever its reason, counts as nothing there.
 */
#include "common/files.h"

#include <sys/stat.h>
#include <unistd.h>

namespace patchsheet {

FileKind fileKind(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return FileKind::Missing;
    if (S_ISREG(st.st_mode))
        return FileKind::Regular;
    if (S_ISDIR(st.st_mode))
        return FileKind::Folder;
    return FileKind::Other;
}

std::optional<FileIdentity> fileIdentity(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // Inode numbers repeat from one device to another, so both are needed to tell files apart.
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<std::uint64_t> fileSize(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool isTerminal(std::FILE* stream)
{
    // The null test comes first because fileno needs a real stream.
    return stream != nullptr && ::isatty(::fileno(stream)) == 1;
}

} // namespace patchsheet
