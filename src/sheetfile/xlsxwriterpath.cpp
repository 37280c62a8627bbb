#include "xlsxwriterpath.h"

#include "cellname.h"
#include "sheetxml.h"
#include "systemtext.h"
#include "xlsxcheck.h"

#include <cerrno>
#include <filesystem>
#include <map>
#include <unistd.h>
#include <vector>
#include <xlsxwriter.h>

namespace patchsheet::sheetfile {
namespace {

// libxlsxwriter leaves its temporary files open when writing the zip fails;
// on a full disk their room would stay taken until the program ends, and
// the user's next try on that disk would fail too. This closes what it left.
class LeftoverFiles {
public:
    explicit LeftoverFiles(const std::string& folder)
    {
        std::error_code ec;
        m_folder = std::filesystem::weakly_canonical(folder, ec).string() + "/";
        m_before = openFiles();
    }
    void close() const
    {
        constexpr std::string_view kDeleted = " (deleted)";
        for (const auto& [fd, target] : openFiles()) {
            const auto before = m_before.find(fd);
            if (before != m_before.end() && before->second == target)
                continue;
            if (target.rfind(m_folder, 0) == 0 && target.size() > kDeleted.size() &&
                target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
                ::close(fd);
        }
    }

private:
    // Each open file descriptor and what it refers to.
    static std::map<int, std::string> openFiles()
    {
        std::map<int, std::string> fds;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::error_code linkError;
            const std::filesystem::path target =
                std::filesystem::read_symlink(entry.path(), linkError);
            if (!linkError)
                fds.emplace(std::stoi(name), target.string());
        }
        return fds;
    }

    std::string m_folder;
    std::map<int, std::string> m_before;
};

// Writes every cell of `cells` into `sheet`; counts the rows that hold one,
// as many as the sheet must show when read back.
bool writeCells(lxw_worksheet* sheet, const CellStore& cells, bool cutLongCells,
                std::int64_t& writtenRows, std::string& error)
{
    std::string scratch;
    std::int64_t lastRow = 0;
    return cells.forEachCell([&](std::int64_t row, std::int64_t column, std::string_view text) {
        if (row != lastRow)
            ++writtenRows;
        lastRow = row;
        if (!fitXlsxCell(text, cutLongCells)) {
            error = tooLongForXlsx(row, column);
            return false;
        }
        const lxw_error e = worksheet_write_string(sheet, static_cast<lxw_row_t>(row - 1),
                                                   static_cast<lxw_col_t>(column - 1),
                                                   xlsxText(text, scratch), nullptr);
        if (e == LXW_NO_ERROR)
            return true;
        // The library counts the escapes it is handed (a NUL, a literal
        // "_x0041_"), so a cell that fits may still be refused here.
        if (e == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
            error = "cell " + cellName(row, column) +
                    " comes to more than 32,767 characters once its special characters are "
                    "escaped, more than the library that writes workbooks this large takes; "
                    "save it as .xml or .csv";
        else
            error =
                "cell " + cellName(row, column) + " could not be written (" + lxw_strerror(e) + ")";
        return false;
    });
}

} // namespace

bool writeXlsxThroughLibrary(std::span<const NamedSheet> sheets, const std::string& path,
                             bool cutLongCells, std::string& error)
{
    std::string tmpdir = parentFolder(path); // constant-memory row files beside the target
    const LeftoverFiles leftovers(tmpdir);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    if (!book) {
        error = "the workbook could not be created (" + lastErrorText() + ")";
        return false;
    }
    std::vector<std::int64_t> writtenRows;
    for (const NamedSheet& named : sheets) {
        const std::string name(named.name);
        lxw_worksheet* sheet = workbook_add_worksheet(book, name.c_str());
        if (!sheet) {
            lxw_workbook_free(book);
            leftovers.close();
            error = "the sheet could not be created in the folder (" + lastErrorText() + ")";
            return false;
        }
        if (!writeCells(sheet, named.cells, cutLongCells, writtenRows.emplace_back(0), error)) {
            lxw_workbook_free(book);
            leftovers.close();
            return false;
        }
    }
    errno = 0;
    const lxw_error e = workbook_close(book);
    if (e != LXW_NO_ERROR) {
        leftovers.close();
        error = std::string("the file could not be written completely (") + lxw_strerror(e) +
                (errno != 0 ? ": " + errnoText(errno) : std::string()) + ")";
        return false;
    }
    return checkXlsx(path, writtenRows, error);
}

} // namespace patchsheet::sheetfile
