#pragma once

#include "common/system.h"

#include <functional>
#include <optional>
#include <string>

// Replacing a file only by a complete new one.
namespace patchsheet::sheetfile {

// Writes the content of a new file to `path`; false with the reason in `error`.
using WriteFile = std::function<bool(const std::string& path, std::string& error)>;

// Writes a new file beside `target` through `write` and puts it in place only
// once it is complete and on disk, so a failure at any point leaves whatever
// stood at `target` as it was. A replaced file's owner and group (where the
// process may set them), permissions, access ACL and user.* and security.*
// attributes are kept, as far as the file system keeps them: where it keeps
// no ACL, the group has only what both its ACL entry and the mask gave it. A
// new one gets the permissions the umask gives. A target that is a hard link
// is replaced as a new file: its other names keep the old content. False
// with the reason in `error`.
bool writeBesideAndRename(const std::string& target, const WriteFile& write, std::string& error);

struct ReplaceOptions {
    // False: a file standing at the target is never replaced, not even one
    // that appears while the new one is written.
    bool mayReplace = true;
    // The permissions of a new file; by default those the umask gives, read
    // at the call, which is not safe while other threads create files.
    std::optional<FileMode> newFileMode;
    // The writer hands the path to another process (Calc writes its own
    // files), which cannot reach a file without a name: write it under the
    // target's name in a hidden folder ".NAME.XXXXXX" made in the target's
    // folder for this save, removed whole afterwards with whatever that
    // process left in it.
    bool namedTemporary = false;
};

enum class ReplaceResult { Written, TargetExists, Failed };

// As above, with `options`; TargetExists only when the options forbid replacing.
//
// The new file has no name while it is written (O_TMPFILE), so a program
// killed on the way leaves nothing behind; it is linked in under a hidden
// name and renamed over the target, or linked straight in as a new target,
// which a link never puts over an existing file. Where the file system has
// no such files, or with PATCHSHEET_NAMED_TEMPORARY set (the tests take both
// ways), it is written as ".NAME.XXXXXX" beside the target (in a folder of
// that name when the options ask for a name), which SIGINT, SIGTERM and
// SIGHUP remove but SIGKILL leaves. A new target where the file system has
// neither a rename that refuses to replace nor links (vfat through FUSE) is
// renamed into place once it is seen to be absent: a file made in between
// would be replaced.
//
// On Windows the new file is ".NAME.XXXXXX" marked hidden (a leading dot hides
// nothing there) from the start, which Ctrl+C, Ctrl+Break and the console's
// closing remove; its hidden mark goes just before it takes the target's place
// by ReplaceFileW, which keeps the replaced file's ACL and creation time, or
// by MoveFileExW, which never puts a new target over a file that appeared
// meanwhile. A target another program holds open without sharing it, or one
// marked read-only, is refused before anything is written; the mode is not used.
// `write` must open the file without truncating it by CREATE_ALWAYS, which
// Windows (not Wine) refuses on a hidden file; OutputFile opens it so.
ReplaceResult writeBesideAndRename(const std::string& target, const WriteFile& write,
                                   std::string& error, const ReplaceOptions& options);

// Why what stands at `path` is not replaced, in words that follow "cannot be
// written: ": a folder, a device, a FIFO, a socket (links followed, so
// /dev/stdout counts as what it points to), or a symbolic link to nothing;
// on Windows also a name that is a device in every folder (NUL, CON.xlsx).
// Nothing when the path holds a regular file or nothing at all.
std::optional<std::string> whyNotReplaceable(const std::string& path);

// Where a file written to `path` lands: a symbolic link is followed, so a
// replaced link keeps pointing at the file it named (on Windows, the final
// path the system opens, where its name differs from the one given).
std::string resolveLink(const std::string& path);

// For tests only: `fault`, when set, is asked before each change a new file
// takes on ("fchown", "fchmod", or an attribute's name; on Windows
// "attributes") and makes that call fail with the errno it returns (a
// GetLastError() code on Windows); 0 lets the call go ahead.
using ChangeFault = int (*)(const char* change);
void setChangeFaultForTesting(ChangeFault fault);

} // namespace patchsheet::sheetfile
