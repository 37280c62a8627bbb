/*
 * Takes its words from the C library's strerror and its folders from std::filesystem; a known
 * error number reaches the reader through errnoText.
 */
#include "sheetfile/systemtext.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace patchsheet::sheetfile {

std::string errnoText(int number)
{
    return std::strerror(number);
}

std::string systemErrorText(std::uint32_t code)
{
    return errnoText(static_cast<int>(code));
}

std::string lastErrorText()
{
    return errno != 0 ? errnoText(errno) : std::string("input/output error");
}

std::string parentFolder(const std::string& path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // "book.xlsx" has an empty parent path, hence "."; "/book.xlsx" gives "/".
    return folder.empty() ? std::string(".") : folder.string();
}

} // namespace patchsheet::sheetfile
