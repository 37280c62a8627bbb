#include "sheetfile/xlsxwriterpath.h"

#include "sheetfile/cellname.h"
#include "sheetfile/sheetxml.h"
#include "sheetfile/systemtext.h"
#include "sheetfile/xlsxcheck.h"

#include <cerrno>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <optional>
#include <unistd.h>
#include <vector>
#include <xlsxwriter.h>

namespace patchsheet::sheetfile {
namespace {

// libxlsxwriter is loaded only when a workbook this large is saved: linked,
// it and what it brings (minizip, libcrypto) were loaded at every start, a
// sizeable part of the time a small listing takes to convert.
struct Library {
    decltype(&workbook_new_opt) newWorkbook;
    decltype(&workbook_add_worksheet) addWorksheet;
    decltype(&worksheet_write_string) writeString;
    decltype(&workbook_close) closeWorkbook;
    decltype(&lxw_workbook_free) freeWorkbook;
    decltype(&lxw_strerror) errorText;
};

template <class Function> bool find(void* handle, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

// The library, loaded once and kept; null with the reason when it cannot be.
const Library* library(std::string& error)
{
    static std::string failure;
    static const std::optional<Library> loaded = []() -> std::optional<Library> {
        constexpr const char* kName = "libxlsxwriter.so." LXW_SOVERSION;
        void* handle = ::dlopen(kName, RTLD_NOW | RTLD_LOCAL);
        Library l{};
        if (handle && find(handle, "workbook_new_opt", l.newWorkbook) &&
            find(handle, "workbook_add_worksheet", l.addWorksheet) &&
            find(handle, "worksheet_write_string", l.writeString) &&
            find(handle, "workbook_close", l.closeWorkbook) &&
            find(handle, "lxw_workbook_free", l.freeWorkbook) &&
            find(handle, "lxw_strerror", l.errorText))
            return l;
        const char* why = ::dlerror();
        failure = std::string("the library that writes workbooks this large cannot be loaded (") +
                  (why ? why : kName) + "); save it as .xml or .csv";
        return std::nullopt;
    }();
    if (!loaded)
        error = failure;
    return loaded ? &*loaded : nullptr;
}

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
bool writeCells(const Library& lxw, lxw_worksheet* sheet, const CellStore& cells, bool cutLongCells,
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
        const lxw_error e =
            lxw.writeString(sheet, static_cast<lxw_row_t>(row - 1),
                            static_cast<lxw_col_t>(column - 1), xlsxText(text, scratch), nullptr);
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
            error = "cell " + cellName(row, column) + " could not be written (" + lxw.errorText(e) +
                    ")";
        return false;
    });
}

} // namespace

bool writeXlsxThroughLibrary(std::span<const NamedSheet> sheets, const std::string& path,
                             bool cutLongCells, std::string& error)
{
    const Library* lxw = library(error);
    if (!lxw)
        return false;
    std::string tmpdir = parentFolder(path); // constant-memory row files beside the target
    const LeftoverFiles leftovers(tmpdir);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    lxw_workbook* book = lxw->newWorkbook(path.c_str(), &options);
    if (!book) {
        error = "the workbook could not be created (" + lastErrorText() + ")";
        return false;
    }
    std::vector<std::int64_t> writtenRows;
    for (const NamedSheet& named : sheets) {
        const std::string name(named.name);
        lxw_worksheet* sheet = lxw->addWorksheet(book, name.c_str());
        if (!sheet) {
            lxw->freeWorkbook(book);
            leftovers.close();
            error = "the sheet could not be created in the folder (" + lastErrorText() + ")";
            return false;
        }
        if (!writeCells(*lxw, sheet, named.cells, cutLongCells, writtenRows.emplace_back(0),
                        error)) {
            lxw->freeWorkbook(book);
            leftovers.close();
            return false;
        }
    }
    errno = 0;
    const lxw_error e = lxw->closeWorkbook(book);
    if (e != LXW_NO_ERROR) {
        leftovers.close();
        error = std::string("the file could not be written completely (") + lxw->errorText(e) +
                (errno != 0 ? ": " + errnoText(errno) : std::string()) + ")";
        return false;
    }
    return checkXlsx(path, writtenRows, error);
}

} // namespace patchsheet::sheetfile
