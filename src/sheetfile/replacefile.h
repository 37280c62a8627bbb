#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

// Replacing a file only by a complete new one.
namespace patchsheet::sheetfile {

// Writes the content of a new file to `path`; false with the reason in `error`.
using WriteFile = std::function<bool(const std::string& path, std::string& error)>;

// Writes a new file beside `target` through `write` and renames it over the
// target only once it is complete and on disk, so a failure at any point
// leaves whatever stood at `target` as it was. A replaced file's permissions
// are kept; a new one gets those the umask gives. False with the reason in `error`.
bool writeBesideAndRename(const std::string& target, const WriteFile& write, std::string& error);

struct ReplaceOptions {
    // False: a file standing at the target is never replaced, not even one
    // that appears while the new one is written.
    bool mayReplace = true;
    // The permissions of a new file; by default those the umask gives, read
    // at the call, which is not safe while other threads create files.
    std::optional<mode_t> newFileMode;
};

enum class ReplaceResult { Written, TargetExists, Failed };

// As above, with `options`; TargetExists only when the options forbid replacing.
ReplaceResult writeBesideAndRename(const std::string& target, const WriteFile& write,
                                   std::string& error, const ReplaceOptions& options);

// Where a file written to `path` lands: a symbolic link is followed, so a
// replaced link keeps pointing at the file it named.
std::string resolveLink(const std::string& path);

} // namespace patchsheet::sheetfile
