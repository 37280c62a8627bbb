#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace patchsheet::convert {

// Writes the complete file to the new file `path`; false with the reason.
using WriteFile = std::function<bool(const std::string& path, std::string& error)>;

// Writes a new file beside `target` and moves it into place only once it is
// complete and on disk, so a failure at any point leaves whatever stood at
// `target` as it was. Without `replace` the move itself refuses an existing
// file, so one that appeared meanwhile is not lost either.
// A replaced file keeps its permissions, a new one gets `newFileMode`. False
// with the reason, in words naming `target`, when it cannot.
bool writeBesideAndMove(const std::string& target, bool replace, mode_t newFileMode,
                        const WriteFile& write, std::string& error);

} // namespace patchsheet::convert
