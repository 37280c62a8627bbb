/*
 * Puts a finished file at a path in one step: the caller's function fills a temporary file in the
 * destination's folder, which then gets its permissions, is flushed to disk and is renamed into
 * place. The order matters, since the destination must not name a file that is still incomplete.
 * Failures after the temporary file is created go through one helper that removes it.
 */
#include "writebeside.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace patchsheet::convert {
namespace {

namespace fs = std::filesystem;

std::string reason()
{
    // Reads errno, so it has to run before another system call can change it.
    return std::strerror(errno);
}

} // namespace

bool writeBesideAndMove(const std::string& target, bool replace, mode_t newFileMode,
                        const WriteFile& write, std::string& error)
{
    std::string destination = target;
    std::error_code ec;
    // A replaced symbolic link keeps pointing at the file it named: write there.
    if (replace && fs::is_symlink(target, ec)) {
        // Renaming onto the link itself would replace the link and leave the file it names
        // untouched.
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec)
            destination = resolved.string();
    }
    const fs::path path(destination);
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // In the destination's own folder, because a rename cannot cross file systems: "out/book.xlsx"
    // gives "out/.book.xlsx." and six characters that mkstemp picks.
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error =
            target + " cannot be written: no file can be created in its folder (" + reason() + ")";
        return false;
    }
    ::close(fd);
    // Callers build the text, errno's reason included, before the unlink in here runs.
    auto fail = [&](std::string why) {
        ::unlink(temporary.c_str());
        error = std::move(why);
        return false;
    };
    std::string writeError;
    if (!write(temporary, writeError))
        return fail(target + " cannot be written: " +
                    (writeError.empty() ? std::string("the write failed") : writeError));

    struct stat existing {};
    const bool replacing = ::stat(destination.c_str(), &existing) == 0;
    // Opened again because the writer got only the path; fsync flushes the file's data whichever
    // descriptor wrote it.
    const int out = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (out < 0)
        return fail(target + " cannot be written: " + reason());
    // mkstemp makes the file for its owner alone, so a mode is set in both cases; 07777 keeps the
    // permission bits and drops the file type.
    const mode_t mode = replacing ? (existing.st_mode & 07777) : newFileMode;
    if (::fchmod(out, mode) != 0 || ::fsync(out) != 0) {
        // Taken before close, which may set errno itself.
        const std::string why = reason();
        ::close(out);
        return fail(target + " cannot be written: " + why);
    }
    ::close(out);

    int moved = 0;
    if (replace) {
        moved = ::rename(temporary.c_str(), destination.c_str());
    } else {
        moved = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(),
                            RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without that kind of rename: a hard link refuses too.
            moved = ::link(temporary.c_str(), destination.c_str());
            // After the link the file has two names, and the temporary one goes.
            if (moved == 0)
                ::unlink(temporary.c_str());
        }
    }
    if (moved != 0) {
        // Both the rename without replacing and the link report an existing destination this way.
        if (errno == EEXIST)
            return fail(target + " exists already; add --replace to replace it");
        return fail(target + " cannot be written: " + reason());
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The move has already happened, so a folder that cannot be opened or flushed does not turn
    // the result into a failure.
    if (dir >= 0) {
        ::fsync(dir); // the move reaches the disk only with its folder
        ::close(dir);
    }
    return true;
}

} // namespace patchsheet::convert
