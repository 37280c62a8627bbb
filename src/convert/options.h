#pragma once

#include "reduce/reducer.h"
#include "sheetfile/fileformat.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace patchsheet::convert {

// How every line about a failure starts, whatever the program file is called.
inline constexpr const char* kProgramName = "patchsheet-convert";

// What the command line asks for.
struct Options {
    std::vector<std::string> listings;
    // Why a listing is not converted before it is tried (a pattern that
    // matches no file), at its index; empty when none is.
    std::vector<std::string> refusals;
    std::string output;    // -o: one workbook; "-" for CSV on standard output
    std::string outputDir; // -d: every workbook into this folder
    std::string
        merge; // --merge: every listing into this one workbook; "-" for CSV on standard output
    bool header = false;         // --header: row 1 names the columns
    std::vector<Column> columns; // --columns: the values each row holds; empty: 1 and 4, as always
    std::optional<sheetfile::FileFormat> format;
    bool replace = false;
    bool trim = false;
    bool csvPlain = false; // CSV without the byte order mark, the CRs and the formula guard
    bool quiet = false;
    bool help = false;
    bool version = false;

    const std::string& refusalOf(std::size_t listing) const
    {
        static const std::string none;
        return listing < refusals.size() ? refusals[listing] : none;
    }
};

// The converter's exit statuses. The meanings are the one text of each that
// --help prints; the README and the man page repeat them word for word.
enum ExitStatus : int {
    kExitDone = 0,
    kExitNotConverted = 1,
    kExitUsage = 2,
    kExitFindings = 3,
};

struct ExitStatusMeaning {
    ExitStatus status;
    const char* meaning;
};

inline constexpr std::array<ExitStatusMeaning, 4> kExitStatuses{{
    {kExitDone, "every listing was converted and nothing was off (a listing read as "
                "Windows-1252 throughout is told so, and still gives 0)"},
    {kExitNotConverted, "some listing could not be converted (the others still were)"},
    {kExitUsage, "the command line was wrong (an unknown option, a missing value, -o with several "
                 "listings)"},
    {kExitFindings,
     "every listing was converted, but something was off in some of them: what the window's "
     "Parse reports (an element without exactly five values, a quote left open, an element "
     "cut off at the end, a header count that differs or is not a number, a construct never "
     "closed, a reference kept as written, a word without a value, a tag or construct whose "
     "\"<Patch\" tags give no entry, text skipped outside elements, bytes read as Windows-1252 "
     "in a UTF-8 listing or as U+FFFD, no patch element), a value an element lacks for "
     "--columns, or a cell the format cannot hold, mended "
     "as the window's save "
     "mends it; the "
     "lines on standard error say what"},
}};

// The most columns --columns takes.
inline constexpr std::size_t kMostColumns = 16;

// Reads --columns' list into `columns`; false with the reason, in words.
bool parseColumns(std::string_view list, std::vector<Column>& columns, std::string& error);

// Reads the arguments after the program's name (through getopt_long, so short
// options combine and options may stand anywhere among the listings); false with the reason, in
// words, for a usage error.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// The format a workbook is written in: -f, else -o's extension, else .xlsx.
sheetfile::FileFormat formatOf(const Options& options);

std::string helpText();
std::string versionText();

} // namespace patchsheet::convert
