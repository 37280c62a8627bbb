#include "sheetfile/replacefile.h"

#include "common/system.h"
#include "sheetfile/systemtext.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace patchsheet::sheetfile {
namespace {

namespace fs = std::filesystem;

} // namespace

std::string resolveLink(const std::string& path)
{
    std::error_code ec;
    if (!fs::is_symlink(path, ec))
        return path;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved.string();
}

bool writeBesideAndRename(const std::string& target, const WriteFile& write, std::string& error)
{
    return writeBesideAndRename(target, write, error, {}) == ReplaceResult::Written;
}

ReplaceResult writeBesideAndRename(const std::string& target, const WriteFile& write,
                                   std::string& error, const ReplaceOptions& options)
{
    const fs::path targetPath(target);
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode)) {
        error = "a folder of that name is in the way";
        return ReplaceResult::Failed;
    }
    if (replacing && !options.mayReplace) {
        error = "a file of that name exists already";
        return ReplaceResult::TargetExists;
    }
    const std::string folder = parentFolder(target);
    // Hidden, and unique by mkstemp's six X. Built by appending: GCC 12 reports
    // a false -Wrestrict for "literal" + std::string&& (its bug 105329).
    std::string hidden(1, '.');
    hidden.append(targetPath.filename().string()).append(".XXXXXX");
    std::string temporary = (fs::path(folder) / hidden).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "no file can be created in its folder (" + errnoText(errno) + ")";
        return ReplaceResult::Failed;
    }
    ::close(fd);

    auto fail = [&](std::string reason, ReplaceResult result = ReplaceResult::Failed) {
        ::unlink(temporary.c_str());
        error = std::move(reason);
        return result;
    };
    std::string writeError;
    if (!write(temporary, writeError))
        return fail(writeError.empty() ? "the file could not be written" : writeError);

    const int out = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (out < 0)
        return fail(errnoText(errno));
    const mode_t mode =
        replacing ? (existing.st_mode & 07777) : options.newFileMode.value_or(modeForNewFile());
    if (::fchmod(out, mode) != 0 || ::fsync(out) != 0) {
        const int e = errno;
        ::close(out);
        return fail(errnoText(e));
    }
    ::close(out);
    if (options.mayReplace) {
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            return fail(errnoText(errno));
    } else if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(),
                           RENAME_NOREPLACE) != 0) {
        int e = errno;
        // A file system without that kind of rename: a hard link refuses an existing name too.
        if (e == EINVAL || e == ENOSYS) {
            e = ::link(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
            ::unlink(temporary.c_str());
        }
        if (e == EEXIST)
            return fail("a file of that name exists already", ReplaceResult::TargetExists);
        if (e != 0)
            return fail(errnoText(e));
    }

    // The rename itself reaches the disk only with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return ReplaceResult::Written;
}

} // namespace patchsheet::sheetfile
