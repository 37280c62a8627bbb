#include "spreadsheet/saveflow.h"

#include "sheetfile/replacefile.h"
#include "sheetfile/sheetwriter.h"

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

std::string mendQuestion(const std::string& fileName, FileFormat format,
                         const sheetfile::CellFindings& findings)
{
    return "Not every cell can be saved as it is in \"" + fileName + "\":\n" +
           sheetfile::describeFindings(findings, format) +
           "\n\nDo you want to save it with these cells changed so? Choose No to pick another "
           "name or format in Save As: a .csv file holds every value.";
}

std::string replaceQuestion(const std::string& target, FileFormat format, Replacing replacing,
                            std::string& details)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(target, ec);
    details = "Folder: " + (ec ? fs::path(target) : absolute).parent_path().string();
    const bool listing = replacing == Replacing::Listing;
    return std::string(listing ? "Replace the listing \"" : "Replace the file \"") +
           fileNameOf(target) + "\" with " + (listing ? "its" : "the") + " workbook (" +
           std::string(sheetfile::formatName(format)) + ")?";
}

CloseResult closeResultOf(const SaveResult& saved)
{
    CloseResult result;
    result.saved = saved.path.has_value();
    result.path = saved.path.value_or(std::string());
    result.lost = saved.gone;
    result.cancelled = saved.cancelled;
    return result;
}

SaveResult saveWorkbook(Prompts& prompts, std::string_view bookName, const std::string& filename,
                        const WorkbookSaver& saver, Replacing replacing)
{
    SaveResult result;
    const std::string saveAsTitle = "Save \"" + std::string(bookName) + "\" As";
    std::string target = filename;
    // A name picked in Save As needs no second question: that dialog asks
    // itself before it lets the user pick an existing file.
    bool agreed = false;
    if (target.empty()) {
        std::optional<std::string> picked =
            prompts.askSaveFileName(saveAsTitle, proposedSavePath(bookName));
        if (!picked || picked->empty()) {
            result.cancelled = true;
            return result;
        }
        target = *picked;
        agreed = true;
    }
    // Save As for another name or format; false when the user cancelled.
    auto saveAs = [&] {
        std::optional<std::string> picked = prompts.askSaveFileName(saveAsTitle, target);
        if (!picked || picked->empty()) {
            result.cancelled = true;
            return false;
        }
        target = *picked;
        agreed = true;
        return true;
    };
    for (;;) {
        // Only a regular file is replaced: the user hears what stands there instead.
        if (const std::optional<std::string> why = sheetfile::whyNotReplaceable(target)) {
            prompts.message(Prompts::Icon::Stop, kTitle,
                            "The workbook could not be saved as \"" + target + "\": " + *why + ".");
            if (!saveAs())
                return result;
            continue;
        }
        std::error_code ec;
        const bool isFile = fs::exists(target, ec);
        std::string error;
        const std::string written = sheetfile::resolveLink(target);
        const FileFormat format =
            formatForPath(written); // a link saves in the format of the file it names
        // Only the name the save began with is the listing; one picked in Save As is a file.
        if (isFile && !agreed) {
            std::string details;
            const std::string question = replaceQuestion(
                target, format, target == filename ? replacing : Replacing::File, details);
            if (!prompts.askYesNo(kTitle, question, details)) {
                if (!saveAs())
                    return result;
                continue;
            }
        }
        const auto write = [&](bool mend) {
            sheetfile::ReplaceOptions options;
            options.namedTemporary = saver.needsName && saver.needsName(format, mend);
            return sheetfile::writeBesideAndRename(
                       written,
                       [&](const std::string& path, std::string& why) {
                           return saver.write(path, format, mend, why);
                       },
                       error, options) == sheetfile::ReplaceResult::Written;
        };
        // A write that checks the cells as it goes is tried first: it fails,
        // replacing nothing, at a cell the check would name, and only then
        // is the check run, so the user hears of the cells as before.
        const bool tried = saver.check && saver.writeChecks;
        bool saved = tried && write(false);
        if (!saved) {
            // Checked on the cells as they are now, before anything is written.
            bool mend = false;
            if (saver.check) {
                const sheetfile::CellFindings findings = saver.check(format);
                if (!findings.empty()) {
                    if (!prompts.askYesNo(kTitle,
                                          mendQuestion(fileNameOf(target), format, findings))) {
                        if (!saveAs())
                            return result;
                        continue;
                    }
                    mend = true;
                }
            }
            // A checking write that failed with nothing to mend failed for its own reason.
            if (!tried || mend)
                saved = write(mend);
        }
        if (saved) {
            result.path = target;
            return result;
        }
        if (saver.gone && saver.gone()) {
            result.gone = true; // Save As could not write it either
            return result;
        }
        prompts.message(Prompts::Icon::Stop, kTitle,
                        "The workbook could not be saved as \"" + target + "\": " + error + ".");
        if (!saveAs())
            return result;
    }
}

WorkbookSaver sheetFileSaver(const sheetfile::RowSource& sheets, Progress& progress)
{
    WorkbookSaver saver;
    saver.check = [&sheets](FileFormat format) { return sheetfile::checkCells(sheets, format); };
    saver.write = [&sheets, &progress](const std::string& path, FileFormat format, bool mend,
                                       std::string& error) {
        sheetfile::WriteOptions options;
        options.cutLongCells = mend;
        options.failOnMend = !mend;
        options.progress = &progress;
        return sheetfile::writeWorkbookFile(sheets, path, format, error, options);
    };
    saver.writeChecks = true;
    return saver;
}

} // namespace patchsheet::spreadsheet
