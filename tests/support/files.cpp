/*
 * Reads and writes whole files in binary mode, so that line endings and other bytes pass
 * unchanged; writing replaces what the file held.
 */
#include "files.h"

#include <fstream>
#include <iterator>

namespace patchsheet::testing {

std::string contentOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace patchsheet::testing
