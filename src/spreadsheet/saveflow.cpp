#include "saveflow.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace patchsheet::spreadsheet {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTitle = "Save";

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string fileNameOf(const std::string& path)
{
    return fs::path(path).filename().string();
}

std::string reasonFromErrno(int error)
{
    return std::strerror(error);
}

mode_t modeForNewFile()
{
    // umask can only be read by setting it; the program has one thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A replaced symbolic link keeps pointing at the file it named: write there.
std::string resolveLink(const std::string& path)
{
    std::error_code ec;
    if (!fs::is_symlink(path, ec))
        return path;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved.string();
}

// Writes the workbook to a new file beside `target` and renames it over the
// target only once it is complete and on disk, so a failure at any point
// leaves whatever stood at `target` as it was.
bool writeBesideAndRename(const std::string& target, const WriteWorkbook& write, std::string& error)
{
    const fs::path targetPath(target);
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode)) {
        error = "a folder of that name is in the way";
        return false;
    }
    const fs::path folder =
        targetPath.parent_path().empty() ? fs::path(".") : targetPath.parent_path();
    std::string temporary = (folder / ("." + targetPath.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "no file can be created in its folder (" + reasonFromErrno(errno) + ")";
        return false;
    }
    ::close(fd);

    auto fail = [&](std::string reason) {
        ::unlink(temporary.c_str());
        error = std::move(reason);
        return false;
    };
    std::string writeError;
    if (!write(temporary, formatForPath(target), writeError))
        return fail(writeError.empty() ? "the file could not be written" : writeError);

    const int out = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (out < 0)
        return fail(reasonFromErrno(errno));
    const mode_t mode = replacing ? (existing.st_mode & 07777) : modeForNewFile();
    if (::fchmod(out, mode) != 0 || ::fsync(out) != 0) {
        const int e = errno;
        ::close(out);
        return fail(reasonFromErrno(e));
    }
    ::close(out);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail(reasonFromErrno(errno));

    // The rename itself reaches the disk only with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace

FileFormat formatForPath(std::string_view path)
{
    const std::string extension = lowerAscii(fs::path(path).extension().string());
    if (extension == ".xml")
        return FileFormat::Xml2003;
    if (extension == ".csv")
        return FileFormat::Csv;
    return FileFormat::Xlsx;
}

std::string proposedSavePath(std::string_view bookName)
{
    std::string home;
    if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0')
        home = env;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
        home = pw->pw_dir;
    else
        home = ".";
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
        const std::string written = resolveLink(target);
        if (writeBesideAndRename(written, write, error))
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
