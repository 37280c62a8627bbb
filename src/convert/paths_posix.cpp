/*
 * Answers the questions of paths.h through std::filesystem: names are split and joined by
 * spelling, places compared with links followed.
 */
#include "convert/paths.h"

#include <filesystem>

namespace patchsheet::convert {

namespace fs = std::filesystem;

std::string stemOf(const std::string& path)
{
    // "a.tar.gz" gives "a.tar", and ".xml" stays whole.
    return fs::path(path).stem().string();
}

std::string besideFile(const std::string& path, const std::string& name)
{
    return (fs::path(path).parent_path() / name).string();
}

std::string inFolder(const std::string& folder, const std::string& name)
{
    return (fs::path(folder) / name).string();
}

std::string placeKey(const std::string& path)
{
    // Folds "." and ".." by spelling: in /w, "a/../b.xlsx" gives "/w/b.xlsx".
    return fs::absolute(path).lexically_normal().string();
}

bool samePlace(const std::string& a, const std::string& b)
{
    std::error_code ec;
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// The shell has expanded them.
void expandPatterns(std::vector<std::string>&, std::vector<std::string>&) {}

} // namespace patchsheet::convert
