#pragma once

#include "convert/options.h"

#include <cstdio>
#include <string>
#include <vector>

namespace patchsheet::convert {

// How one listing went.
struct Outcome {
    bool converted = false;
    std::string summary;               // "site1.xml: 5 elements, 5 rows → site1.xlsx", or why not
    std::vector<std::string> findings; // what was off, one line each
    std::vector<std::string> notes;    // what is told without anything being off
};

// The exit status for the whole run: 1 when any listing failed, else 3 when
// any had findings, else 0.
int exitStatus(const std::vector<Outcome>& outcomes);

// "patchsheet-convert: site1.xml: not converted: …", named as every failure is.
std::string notConvertedLine(const std::string& name, const std::string& why);

// Where the workbook of `listing` goes under `options`.
std::string outputPathFor(const Options& options, const std::string& listing);

// Converts every listing, several at once on the machine's cores, and prints
// each one's lines to `err` in the order the listings were given. Returns the
// exit status.
int convertAll(const Options& options, std::FILE* err);

// The converter's command: reads `args` (those after the program's name),
// converts what they name, prints to standard output and standard error.
// Returns the exit status.
int runCommand(const std::vector<std::string>& args);

} // namespace patchsheet::convert
