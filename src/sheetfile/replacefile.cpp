#include "sheetfile/replacefile.h"

#include "common/system.h"
#include "sheetfile/signalcleanup.h"
#include "sheetfile/systemtext.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace patchsheet::sheetfile {
namespace {

namespace fs = std::filesystem;

bool namedTemporaryForced()
{
    const char* forced = std::getenv("PATCHSHEET_NAMED_TEMPORARY");
    return forced != nullptr && *forced != '\0' && std::strcmp(forced, "0") != 0;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// ".NAME." in the target's folder: the start of every temporary name.
std::string hiddenPrefix(const std::string& target, const std::string& folder)
{
    // Built by appending: GCC 12 reports a false -Wrestrict for
    // "literal" + std::string&& (its bug 105329).
    std::string hidden(1, '.');
    hidden.append(fs::path(target).filename().string()).append(1, '.');
    return (fs::path(folder) / hidden).string();
}

// Six letters or digits, as mkstemp's.
std::string randomSuffix()
{
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        static unsigned counter = 0;
        const auto seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter;
        for (unsigned i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    std::string suffix;
    for (const unsigned char b : bytes)
        suffix += kLetters[b % (sizeof kLetters - 1)];
    return suffix;
}

// The owner, group and permissions the new file takes on, then the disk:
// the owner first, as setting it clears the set-user-ID bit.
bool finishFile(int fd, const struct stat* replaced, mode_t mode, std::string& error)
{
    if (replaced != nullptr &&
        (replaced->st_uid != ::geteuid() || replaced->st_gid != ::getegid()) &&
        ::fchown(fd, replaced->st_uid, replaced->st_gid) != 0 && errno != EPERM) {
        error = errnoText(errno);
        return false;
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
        error = errnoText(errno);
        return false;
    }
    return true;
}

// The rename itself reaches the disk only with the folder.
void syncFolder(const std::string& folder)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

std::string exists()
{
    return "a file of that name exists already";
}

// The new file at `fd` is complete: what stands at the target is looked at
// again (it may have changed during the write), and the new file takes on
// the owner and mode it is to have and reaches the disk. Sets `replacing`
// when a file is there to be replaced; nullopt when all is ready.
std::optional<ReplaceResult> readyToPlace(int fd, const std::string& target,
                                          const ReplaceOptions& options, bool& replacing,
                                          std::string& error)
{
    if (std::optional<std::string> notAFile = whyNotReplaceable(target)) {
        error = *notAFile;
        return ReplaceResult::Failed;
    }
    struct stat existing {};
    replacing = ::stat(target.c_str(), &existing) == 0;
    if (replacing && !options.mayReplace) {
        error = exists();
        return ReplaceResult::TargetExists;
    }
    const mode_t mode =
        replacing ? (existing.st_mode & 07777) : options.newFileMode.value_or(modeForNewFile());
    if (!finishFile(fd, replacing ? &existing : nullptr, mode, error))
        return ReplaceResult::Failed;
    return std::nullopt;
}

// The new file without a name, written through /proc/self/fd. `unsupported`
// when this file system or system cannot have one; any other failure (no such
// folder, no room, no right) with its reason in `error`.
ReplaceResult writeUnnamed(const std::string& target, const std::string& folder,
                           const WriteFile& write, std::string& error,
                           const ReplaceOptions& options, bool& unsupported)
{
    unsupported = false;
    Descriptor file(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        const int e = errno;
        unsupported = e == EOPNOTSUPP || e == EISDIR || e == EINVAL;
        error = "no file can be created in its folder (" + errnoText(e) + ")";
        return ReplaceResult::Failed;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    // Without /proc the file could be neither written nor linked.
    struct stat proc {};
    if (::stat(self.c_str(), &proc) != 0) {
        unsupported = true;
        return ReplaceResult::Failed;
    }
    auto fail = [&](std::string reason, ReplaceResult result = ReplaceResult::Failed) {
        error = std::move(reason);
        return result;
    };
    std::string writeError;
    if (!write(self, writeError))
        return fail(writeError.empty() ? "the file could not be written" : writeError);

    bool replacing = false;
    if (const auto refused = readyToPlace(file.get(), target, options, replacing, error))
        return *refused;

    if (!replacing) {
        // A link is never made over an existing name: a file that appeared
        // meanwhile is not clobbered.
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            syncFolder(folder);
            return ReplaceResult::Written;
        }
        if (errno != EEXIST)
            return fail(errnoText(errno));
        if (!options.mayReplace)
            return fail(exists(), ReplaceResult::TargetExists);
        if (std::optional<std::string> notAFile = whyNotReplaceable(target))
            return fail(*notAFile);
    }
    // A link cannot replace a file, a rename can: linked in under a hidden
    // name of its own first. Only between the two does a name exist that a
    // kill would leave.
    const std::string prefix = hiddenPrefix(target, folder);
    std::string hidden;
    for (int attempt = 0;; ++attempt) {
        hidden = prefix + randomSuffix();
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0)
            break;
        if (errno != EEXIST || attempt == 100)
            return fail(errnoText(errno));
    }
    const RemovedOnSignal removed(hidden);
    if (::rename(hidden.c_str(), target.c_str()) != 0) {
        const int e = errno;
        ::unlink(hidden.c_str());
        return fail(errnoText(e));
    }
    syncFolder(folder);
    return ReplaceResult::Written;
}

// The new file under a hidden name beside the target from the start.
ReplaceResult writeNamed(const std::string& target, const std::string& folder,
                         const WriteFile& write, std::string& error, const ReplaceOptions& options)
{
    std::string temporary = hiddenPrefix(target, folder) + "XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "no file can be created in its folder (" + errnoText(errno) + ")";
        return ReplaceResult::Failed;
    }
    ::close(fd);
    const RemovedOnSignal removed(temporary);

    auto fail = [&](std::string reason, ReplaceResult result = ReplaceResult::Failed) {
        ::unlink(temporary.c_str());
        error = std::move(reason);
        return result;
    };
    std::string writeError;
    if (!write(temporary, writeError))
        return fail(writeError.empty() ? "the file could not be written" : writeError);

    const Descriptor out(::open(temporary.c_str(), O_RDONLY | O_CLOEXEC));
    if (out.get() < 0)
        return fail(errnoText(errno));
    bool replacing = false;
    std::string why;
    if (const auto refused = readyToPlace(out.get(), target, options, replacing, why))
        return fail(why, *refused);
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
            return fail(exists(), ReplaceResult::TargetExists);
        if (e != 0)
            return fail(errnoText(e));
    }
    syncFolder(folder);
    return ReplaceResult::Written;
}

} // namespace

std::string resolveLink(const std::string& path)
{
    std::error_code ec;
    if (!fs::is_symlink(path, ec))
        return path;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved.string();
}

std::optional<std::string> whyNotReplaceable(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt; // nothing there; a path that cannot be reached fails the write
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
        const int e = errno;
        if (e != ENOENT && e != ENOTDIR)
            return "it is a symbolic link that cannot be followed (" + errnoText(e) + ")";
        std::error_code ec;
        const std::string to = fs::read_symlink(path, ec).string();
        return "it is a symbolic link to " + to + ", which does not exist";
    }
    if (S_ISREG(st.st_mode))
        return std::nullopt;
    if (S_ISDIR(st.st_mode))
        return std::string("a folder of that name is in the way");
    if (S_ISCHR(st.st_mode))
        return std::string("it is a character device, not a regular file");
    if (S_ISBLK(st.st_mode))
        return std::string("it is a block device, not a regular file");
    if (S_ISFIFO(st.st_mode))
        return std::string("it is a FIFO (a named pipe), not a regular file");
    if (S_ISSOCK(st.st_mode))
        return std::string("it is a socket, not a regular file");
    return std::string("it is not a regular file");
}

bool writeBesideAndRename(const std::string& target, const WriteFile& write, std::string& error)
{
    return writeBesideAndRename(target, write, error, {}) == ReplaceResult::Written;
}

ReplaceResult writeBesideAndRename(const std::string& target, const WriteFile& write,
                                   std::string& error, const ReplaceOptions& options)
{
    if (std::optional<std::string> notAFile = whyNotReplaceable(target)) {
        error = *notAFile;
        return ReplaceResult::Failed;
    }
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && !options.mayReplace) {
        error = exists();
        return ReplaceResult::TargetExists;
    }
    const std::string folder = parentFolder(target);
    if (!options.namedTemporary && !namedTemporaryForced()) {
        bool unsupported = false;
        const ReplaceResult result =
            writeUnnamed(target, folder, write, error, options, unsupported);
        if (!unsupported)
            return result;
    }
    return writeNamed(target, folder, write, error, options);
}

} // namespace patchsheet::sheetfile
