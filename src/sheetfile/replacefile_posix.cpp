#include "common/system.h"
#include "sheetfile/replacefile.h"
#include "sheetfile/signalcleanup.h"
#include "sheetfile/systemtext.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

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
        static std::atomic<unsigned> counter{0}; // saves run on several threads
        const auto seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter;
        for (unsigned i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    std::string suffix;
    for (const unsigned char b : bytes)
        suffix += kLetters[b % (sizeof kLetters - 1)];
    return suffix;
}

std::atomic<ChangeFault> g_changeFault{nullptr};

// The errno a test makes `change` fail with, 0 for none.
int injectedFault(const char* change)
{
    const ChangeFault fault = g_changeFault.load(std::memory_order_relaxed);
    return fault != nullptr ? fault(change) : 0;
}

// Each change to the new file: 0, or the errno it failed with (or a test made it fail with).
int changeOwner(int fd, uid_t uid, gid_t gid)
{
    if (const int e = injectedFault("fchown"))
        return e;
    return ::fchown(fd, uid, gid) == 0 ? 0 : errno;
}

int changeMode(int fd, mode_t mode)
{
    if (const int e = injectedFault("fchmod"))
        return e;
    return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

int setAttribute(int fd, const std::string& name, const std::string& value)
{
    if (const int e = injectedFault(name.c_str()))
        return e;
    return ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) == 0 ? 0 : errno;
}

const std::string kAccessAcl = "system.posix_acl_access";

// What a replaced file keeps, read from it before the new file takes its place.
struct Kept {
    struct stat st {};
    std::optional<std::string> acl;                              // the attribute as it is
    std::vector<std::pair<std::string, std::string>> attributes; // user.* and security.*
};

bool noAttributes(int e)
{
    return e == ENODATA || e == ENOTSUP || e == EOPNOTSUPP;
}

// The value of attribute `name` of `path`; nullopt with errno when it has none
// or it cannot be read.
std::optional<std::string> attributeOf(const std::string& path, const char* name)
{
    std::string value;
    // Read again should it grow between the two calls.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
        if (size < 0)
            return std::nullopt;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
    return std::nullopt;
}

// The ACL and the user.* and security.* attributes of `path`, into `kept`.
bool readAttributes(const std::string& path, Kept& kept, std::string& error)
{
    kept.acl = attributeOf(path, kAccessAcl.c_str());
    if (!kept.acl && !noAttributes(errno)) {
        error = "its access control list cannot be read (" + errnoText(errno) + ")";
        return false;
    }
    std::string names;
    for (int attempt = 0;; ++attempt) {
        const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
        ssize_t got = size;
        if (size > 0) {
            names.resize(static_cast<std::size_t>(size));
            got = ::listxattr(path.c_str(), names.data(), names.size());
        }
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (noAttributes(errno))
            return true;
        if (errno != ERANGE || attempt == 4) {
            error = "its extended attributes cannot be read (" + errnoText(errno) + ")";
            return false;
        }
    }
    for (std::size_t at = 0; at < names.size();) {
        const std::string name = names.c_str() + at;
        at += name.size() + 1;
        if (name.rfind("user.", 0) != 0 && name.rfind("security.", 0) != 0)
            continue;
        std::optional<std::string> value = attributeOf(path, name.c_str());
        if (value)
            kept.attributes.emplace_back(name, std::move(*value));
        else if (errno != ENODATA) {
            error = "its extended attribute " + name + " cannot be read (" + errnoText(errno) + ")";
            return false;
        }
    }
    return true;
}

// The mode of a file whose ACL `acl` cannot be kept: its group class may have
// only what both its group entry and the mask give (the mode's group bits are
// the mask's alone). The attribute: a 4-byte version, then 8-byte entries of
// tag, permissions and id, little-endian.
mode_t modeWithoutAcl(mode_t mode, const std::string& acl)
{
    constexpr unsigned kGroupEntry = 0x04;
    constexpr unsigned kMask = 0x10;
    const auto u16 = [&acl](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(acl[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(acl[at + 1])) << 8;
    };
    std::optional<unsigned> group;
    std::optional<unsigned> mask;
    for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
        if (u16(at) == kGroupEntry)
            group = u16(at + 2) & 7;
        else if (u16(at) == kMask)
            mask = u16(at + 2) & 7;
    }
    if (!group || !mask)
        return mode;
    return (mode & ~mode_t{070}) | static_cast<mode_t>((*group & *mask) << 3);
}

// A file system that keeps no such thing (vfat through FUSE answers ENOSYS).
bool refusedByFileSystem(int e)
{
    return e == EPERM || e == ENOTSUP || e == EOPNOTSUPP || e == ENOSYS;
}

// The replaced file's ACL and attributes on the new one; those the file system
// or the process may not set are skipped.
bool keepAttributes(int fd, const Kept& kept, std::string& error)
{
    if (kept.acl) {
        const int e = setAttribute(fd, kAccessAcl, *kept.acl);
        // EINVAL: an entry names an id this file system cannot hold.
        if (e != 0 && !refusedByFileSystem(e) && e != EINVAL) {
            error = "its access control list cannot be kept (" + errnoText(e) + ")";
            return false;
        }
    } else {
        // Any ACL the new file took from its folder's default goes: the old file had none.
        ::fremovexattr(fd, kAccessAcl.c_str());
    }
    for (const auto& [name, value] : kept.attributes) {
        const int e = setAttribute(fd, name, value);
        // security.* without the privilege, or refused by a security module (EACCES).
        if (e == 0 || e == ENOTSUP || e == EOPNOTSUPP ||
            ((e == EPERM || e == EACCES) && name.rfind("security.", 0) == 0))
            continue;
        error = "its extended attribute " + name + " cannot be kept (" + errnoText(e) + ")";
        return false;
    }
    return true;
}

// The owner, group, permissions and attributes the new file takes on, then
// the disk. The owner first, as setting it clears the set-ID bits and
// security.capability; the mode before the ACL, with the group class no wider
// than the ACL gives it, so that the group gains nothing should the ACL not
// be kept. What the file system cannot change the file keeps as it is.
bool finishFile(int fd, const Kept* replaced, mode_t mode, std::string& error)
{
    if (replaced != nullptr) {
        const uid_t uid = replaced->st.st_uid;
        const gid_t gid = replaced->st.st_gid;
        int e = uid != ::geteuid() || gid != ::getegid() ? changeOwner(fd, uid, gid) : 0;
        // Without the right to give it away, the group may still be one of ours.
        if (e == EPERM && gid != ::getegid())
            e = changeOwner(fd, static_cast<uid_t>(-1), gid);
        if (e != 0 && !refusedByFileSystem(e)) {
            error = errnoText(e);
            return false;
        }
        if (replaced->acl)
            mode = modeWithoutAcl(mode, *replaced->acl);
    }
    if (const int e = changeMode(fd, mode); e != 0 && !refusedByFileSystem(e)) {
        error = errnoText(e);
        return false;
    }
    if (replaced != nullptr && !keepAttributes(fd, *replaced, error))
        return false;
    if (::fsync(fd) != 0) {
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
    Kept existing;
    replacing = ::stat(target.c_str(), &existing.st) == 0;
    if (replacing && !options.mayReplace) {
        error = exists();
        return ReplaceResult::TargetExists;
    }
    if (replacing && !readAttributes(target, existing, error))
        return ReplaceResult::Failed;
    const mode_t mode =
        replacing ? (existing.st.st_mode & 07777) : options.newFileMode.value_or(modeForNewFile());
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

// Neither a rename that refuses to replace nor a link is to be had here.
bool unsupportedHere(int e)
{
    return e == EINVAL || e == ENOSYS || e == ENOTSUP || e == EOPNOTSUPP || e == EPERM;
}

// Puts `temporary` in place as `target`, which is not to be replaced: by a
// rename that refuses to, else by a link, which never replaces a name. Where
// the file system has neither (vfat through FUSE), by a rename once the target
// is seen to be absent, so that only a file made between the look and the
// rename is lost. 0, or the errno; EEXIST when a file stands there.
int placeAsNew(const std::string& temporary, const std::string& target)
{
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (!unsupportedHere(errno))
        return errno;
    if (::link(temporary.c_str(), target.c_str()) == 0) {
        ::unlink(temporary.c_str());
        return 0;
    }
    if (!unsupportedHere(errno))
        return errno;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
}

// The new file under a name from the start: a hidden one beside the target,
// or for a writer that is another program, the target's own name in a hidden
// folder made for this save, where that program's lock file and temporaries
// go too, and which is removed whole once the file is out of it or has failed.
ReplaceResult writeNamed(const std::string& target, const std::string& folder,
                         const WriteFile& write, std::string& error, const ReplaceOptions& options)
{
    std::optional<FolderRemovedWhole> ownFolder;
    std::optional<RemovedOnSignal> removed;
    std::string temporary = hiddenPrefix(target, folder) + "XXXXXX";
    if (options.namedTemporary) {
        if (::mkdtemp(temporary.data()) == nullptr) {
            error = "no file can be created in its folder (" + errnoText(errno) + ")";
            return ReplaceResult::Failed;
        }
        ownFolder.emplace(temporary);
        temporary = (fs::path(temporary) / fs::path(target).filename()).string();
    } else {
        const int fd = ::mkstemp(temporary.data());
        if (fd < 0) {
            error = "no file can be created in its folder (" + errnoText(errno) + ")";
            return ReplaceResult::Failed;
        }
        ::close(fd);
        removed.emplace(temporary);
    }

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
    } else if (const int e = placeAsNew(temporary, target); e != 0) {
        if (e == EEXIST)
            return fail(exists(), ReplaceResult::TargetExists);
        return fail(errnoText(e));
    }
    syncFolder(folder);
    return ReplaceResult::Written;
}

} // namespace

void setChangeFaultForTesting(ChangeFault fault)
{
    g_changeFault.store(fault, std::memory_order_relaxed);
}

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
