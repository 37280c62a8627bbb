#include "convert/options.h"

#include <string_view>

#ifndef PATCHSHEET_VERSION
#define PATCHSHEET_VERSION "unknown"
#endif

namespace patchsheet::convert {
namespace {

using sheetfile::FileFormat;

std::optional<FileFormat> formatNamed(std::string_view name)
{
    if (name == "xlsx")
        return FileFormat::Xlsx;
    if (name == "xml")
        return FileFormat::Xml2003;
    if (name == "csv")
        return FileFormat::Csv;
    return std::nullopt;
}

} // namespace

bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error)
{
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            options.listings.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" and "-oVALUE" carry their value in the same word.
        std::optional<std::string> attached;
        if (arg.starts_with("--")) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                attached = arg.substr(eq + 1);
                arg.resize(eq);
            }
        } else if (arg.size() > 2) {
            attached = arg.substr(2);
            arg.resize(2);
        }
        auto value = [&](std::string& into) {
            if (attached) {
                into = *attached;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = "option " + arg + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        auto flag = [&](bool& into) {
            if (attached) {
                error = "option " + arg + " takes no value";
                return false;
            }
            into = true;
            return true;
        };
        bool ok = true;
        if (arg == "-o" || arg == "--output") {
            ok = value(options.output);
            if (ok && options.output.empty()) {
                error = "option " + arg + " needs a file name";
                ok = false;
            }
        } else if (arg == "-d" || arg == "--output-dir") {
            ok = value(options.outputDir);
            if (ok && options.outputDir.empty()) {
                error = "option " + arg + " needs a folder";
                ok = false;
            }
        } else if (arg == "-f" || arg == "--format") {
            std::string name;
            ok = value(name);
            if (ok && !(options.format = formatNamed(name))) {
                error = "unknown format '" + name + "' (xlsx, xml or csv)";
                ok = false;
            }
        } else if (arg == "--replace") {
            ok = flag(options.replace);
        } else if (arg == "--trim") {
            ok = flag(options.trim);
        } else if (arg == "-q" || arg == "--quiet") {
            ok = flag(options.quiet);
        } else if (arg == "-h" || arg == "--help") {
            ok = flag(options.help);
        } else if (arg == "--version") {
            ok = flag(options.version);
        } else {
            error = "unknown option " + args[i];
            ok = false;
        }
        if (!ok)
            return false;
    }
    if (options.help || options.version)
        return true;
    if (options.listings.empty()) {
        error = "no listing given";
        return false;
    }
    if (!options.output.empty() && !options.outputDir.empty()) {
        error = "-o and -d cannot be used together";
        return false;
    }
    if (!options.output.empty() && options.listings.size() > 1) {
        error = "-o names one workbook, but " + std::to_string(options.listings.size()) +
                " listings were given; use -d for several";
        return false;
    }
    if (options.output == "-" && options.format && *options.format != FileFormat::Csv) {
        error = "only CSV can be written to standard output (-o -)";
        return false;
    }
    std::size_t fromInput = 0;
    for (const std::string& listing : options.listings)
        fromInput += listing == "-";
    if (fromInput > 1) {
        error = "standard input (-) can be read only once";
        return false;
    }
    if (fromInput == 1 && options.output.empty()) {
        error = "a listing read from standard input needs -o to name its workbook";
        return false;
    }
    return true;
}

FileFormat formatOf(const Options& options)
{
    if (options.format)
        return *options.format;
    if (options.output == "-")
        return FileFormat::Csv;
    if (!options.output.empty())
        return sheetfile::formatForPath(options.output);
    return FileFormat::Xlsx;
}

std::string helpText()
{
    return R"(Usage: patchsheet-convert [OPTIONS] LISTING...
Converts patch-state listings into two-column workbooks, as the patchsheet
window does: each patch's name in column A, its bulletin in column B.
By default each workbook goes beside its listing (site1.xml -> site1.xlsx).
Entries past a sheet's last row (1,048,576) go on in Sheet2, Sheet3, ...;
a CSV file holds them all, one after the other.

  -o, --output PATH      the workbook to write (one listing only; "-" writes CSV
                         to standard output)
  -d, --output-dir DIR   write each workbook into DIR
  -f, --format FMT       xlsx (default), xml (XML Spreadsheet 2003) or csv;
                         otherwise taken from -o's extension
      --replace          allow replacing an existing file, the listing itself
                         included
      --trim             strip the blanks and line breaks around each value
  -q, --quiet            print errors and findings only
  -h, --help             show this help and exit
      --version          show the version and exit

A LISTING of "-" is read from standard input (with -o).

Exit status:
  0  every listing was converted and nothing was off
  1  some listing could not be converted (the others still were)
  2  the command line was wrong
  3  every listing was converted, but something was off in some of them
     (an element left out, bytes read as Windows-1252, no patch element,
     a cell the format cannot hold, mended as the window's save mends it);
     the lines on standard error say what
)";
}

std::string versionText()
{
    return std::string("patchsheet-convert ") + PATCHSHEET_VERSION + "\n";
}

} // namespace patchsheet::convert
