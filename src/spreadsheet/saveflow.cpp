#include "saveflow.h"

#include "replacefile.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace patchsheet::spreadsheet {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTitle = "Save";

std::string fileNameOf(const std::string& path)
{
    return fs::path(path).filename().string();
}

} // namespace

std::string proposedSavePath(std::string_view bookName)
{
    std::string home;
    if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0')
        home = env;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
        home = pw->pw_dir;
    else
        home.assign(1, '.'); // not = ".": GCC 12 reports a false -Wrestrict (its bug 105329)
    return (fs::path(home) / (std::string(bookName) + ".xlsx")).string();
}

std::optional<std::string> saveWorkbook(Prompts& prompts, std::string_view bookName,
                                        const std::string& filename, const WriteWorkbook& write)
{
    const std::string saveAsTitle = "Save \"" + std::string(bookName) + "\" As";
    std::string target = filename;
    // A name picked in Save As needs no second question: that dialog asks
    // itself before it lets the user pick an existing file.
    bool agreed = false;
    if (target.empty()) {
        std::optional<std::string> picked =
            prompts.askSaveFileName(saveAsTitle, proposedSavePath(bookName));
        if (!picked || picked->empty())
            return std::nullopt;
        target = *picked;
        agreed = true;
    }
    for (;;) {
        std::error_code ec;
        const bool isFile = fs::exists(target, ec) && !fs::is_directory(target, ec);
        if (isFile && !agreed &&
            !prompts.askYesNo(kTitle, "A file named \"" + fileNameOf(target) +
                                          "\" already exists. Do you want to replace it?")) {
            std::optional<std::string> picked = prompts.askSaveFileName(saveAsTitle, target);
            if (!picked || picked->empty())
                return std::nullopt;
            target = *picked;
            agreed = true;
            continue;
        }
        std::string error;
        const std::string written = sheetfile::resolveLink(target);
        const FileFormat format =
            formatForPath(written); // a link saves in the format of the file it names
        if (sheetfile::writeBesideAndRename(
                written,
                [&](const std::string& path, std::string& why) { return write(path, format, why); },
                error))
            return target;
        prompts.message(Prompts::Icon::Stop, kTitle,
                        "The workbook could not be saved as \"" + target + "\": " + error + ".");
        std::optional<std::string> picked = prompts.askSaveFileName(saveAsTitle, target);
        if (!picked || picked->empty())
            return std::nullopt;
        target = *picked;
        agreed = true;
    }
}

} // namespace patchsheet::spreadsheet
