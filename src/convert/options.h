#pragma once

#include "sheetfile/fileformat.h"

#include <optional>
#include <string>
#include <vector>

namespace patchsheet::convert {

// What the command line asks for.
struct Options {
    std::vector<std::string> listings;
    std::string output;    // -o: one workbook; "-" for CSV on standard output
    std::string outputDir; // -d: every workbook into this folder
    std::optional<sheetfile::FileFormat> format;
    bool replace = false;
    bool trim = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Reads the arguments after the program's name; false with the reason, in
// words, for a usage error.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// The format a workbook is written in: -f, else -o's extension, else .xlsx.
sheetfile::FileFormat formatOf(const Options& options);

std::string helpText();
std::string versionText();

} // namespace patchsheet::convert
