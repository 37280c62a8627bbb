/*
 * Walks up from a path's parent to the nearest ancestor that exists, whose kind decides the
 * answer.
 */
#include "common/files.h"

#include <string>

namespace patchsheet {

namespace {
#ifdef _WIN32
constexpr const char* kSeparators = "\\/"; // Windows takes either
#else
constexpr const char* kSeparators = "/";
#endif
} // namespace

bool crossesANonFolder(const std::string& path)
{
    // With f a file in /a, the path /a/f/x/y asks /a/f/x (Missing), then /a/f (Regular) and gives
    // true. Stopping at position 0 leaves the root unasked and keeps end - 1 from wrapping.
    for (std::size_t end = path.find_last_of(kSeparators); end != std::string::npos && end > 0;
         end = path.find_last_of(kSeparators, end - 1)) {
        const FileKind kind = fileKind(path.substr(0, end));
        if (kind == FileKind::Folder)
            return false;
        if (kind != FileKind::Missing)
            return true;
    }
    return false;
}

} // namespace patchsheet
