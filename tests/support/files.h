#pragma once

#include <filesystem>
#include <string>

// Real files for the tests: what one holds, and a new one.
namespace patchsheet::testing {

// The file's bytes; "<missing>" when it cannot be read, so that a missing
// file never passes for an empty one.
std::string contentOf(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace patchsheet::testing
