/*
 * Turns the command line into a checked Options and holds the text that --help and --version
 * print. Control runs through parseOptions: it reads words with getopt_long, stores each value as
 * it comes, and only after the last word tests how the options combine. formatOf is meant for the
 * Options that this leaves behind, because the checks have by then ruled out the pairs it doesn't
 * weigh against each other. The option parser works through getopt's process-wide variables, so
 * two parses must not run at the same time. Failures come back as false plus a sentence in
 * `error`; nothing here prints.
 */
#include "convert/options.h"

#include "convert/paths.h"
#include "convert/terminal.h"

#include <getopt.h>
#include <string_view>

#ifndef PATCHSHEET_VERSION
// A build that sets this has to define it as a string literal, quotes included, since versionText
// appends it to a std::string.
#define PATCHSHEET_VERSION "unknown"
#endif

namespace patchsheet::convert {
namespace {

using sheetfile::FileFormat;

// The match is exact and case-sensitive, so "XLSX" gives nullopt, which parseOptions reports as an
// unknown format.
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

// A name as XML allows it, its characters past ASCII taken as they come.
bool isXmlName(std::string_view s)
{
    // Setting bit 0x20 folds capitals onto small letters, and the unsigned cast turns anything
    // below 'a' into a huge number, so one comparison covers both cases. 'Q' (0x51) becomes 0x71,
    // 16 past 'a', and passes; '5' lands below 'a', wraps round and fails.
    const auto start = [](unsigned char c) {
        return static_cast<unsigned>((c | 0x20) - 'a') < 26u || c == '_' || c == ':' || c >= 0x80;
    };
    if (s.empty() || !start(static_cast<unsigned char>(s[0])))
        return false;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        // Digits, '-' and '.' may follow but not lead, which is why the first byte was tested on
        // its own: "a-1" is a name, "4x" is not.
        if (!start(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.')
            return false;
    }
    return true;
}

} // namespace

// Walks the list comma by comma and stops at the first bad item, so after a failure `columns` may
// hold the items before it. Order and repeats are kept: "4,id,4" gives three columns.
bool parseColumns(std::string_view list, std::vector<Column>& columns, std::string& error)
{
    const std::string quoted = "\"" + std::string(list) + "\"";
    // A second --columns replaces the first instead of adding to it.
    columns.clear();
    for (std::size_t at = 0;;) {
        const std::size_t comma = list.find(',', at);
        const std::string_view item =
            list.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        // This catches an empty list, "1,,4" and a trailing comma alike: after "1," the next item
        // starts at the end of the list and is empty.
        if (item.empty()) {
            error = "--columns " + quoted +
                    " has an empty item; give positions (from 1) or attribute names, "
                    "separated by commas";
            return false;
        }
        if (item.find_first_not_of("0123456789") == std::string_view::npos) {
            // Leading zeros are dropped before the length is judged, so "007" is position 7, and
            // an item of nothing but zeros is position 0.
            const std::size_t digits = item.find_first_not_of('0');
            if (digits == std::string_view::npos) {
                error = "--columns " + quoted + " has position 0; positions count from 1";
                return false;
            }
            // A position past any element's values is an empty column, however far.
            const std::string_view number = item.substr(digits);
            // Ten or more digits become 999999999 without being converted, so std::stoul never
            // sees a number it would throw on. Nine digits fit even a 32-bit unsigned long.
            columns.push_back(
                {number.size() > 9 ? std::size_t{999'999'999} : std::stoul(std::string(number)),
                 {}});
        } else if (isXmlName(item)) {
            // Position 0 marks a column chosen by name; it can't clash with a typed position, as 0
            // was refused above.
            columns.push_back({0, std::string(item)});
        } else {
            error = "--columns " + quoted + ": \"" + std::string(item) +
                    "\" is neither a position nor an XML name";
            return false;
        }
        // Tested after the item is added, so 16 columns pass and the 17th fails.
        if (columns.size() > kMostColumns) {
            error = "--columns " + quoted + " gives more than " + std::to_string(kMostColumns) +
                    " columns";
            return false;
        }
        if (comma == std::string_view::npos)
            return true;
        at = comma + 1;
    }
}

// Expects a fresh Options: listings are appended and flags are only ever switched on, so values
// from an earlier call would remain. For an option given twice with a value, the last one wins.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error)
{
    // Long options without a short form get values past any character.
    enum : int { kReplace = 256, kTrim, kCsvPlain, kMerge, kHeader, kColumns };
    static const option longOptions[] = {
        {"output", required_argument, nullptr, 'o'},
        {"output-dir", required_argument, nullptr, 'd'},
        {"format", required_argument, nullptr, 'f'},
        {"replace", no_argument, nullptr, kReplace},
        {"trim", no_argument, nullptr, kTrim},
        {"csv-plain", no_argument, nullptr, kCsvPlain},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {"merge", required_argument, nullptr, kMerge},
        {"header", no_argument, nullptr, kHeader},
        {"columns", required_argument, nullptr, kColumns},
        {nullptr, 0, nullptr, 0},
    };
    // "-": listings come back in place, wherever they stand, POSIXLY_CORRECT or
    // not; ":" tells a missing value apart from an unknown option.
    static const char shortOptions[] = "-:o:d:f:qhV";

    // getopt_long wants a mutable argv with the program's name in front.
    std::vector<std::string> words;
    // argv will point into these strings, so `words` has to be complete before the first pointer
    // is taken and must not change afterwards; a reallocation would leave the pointers dangling.
    words.reserve(args.size() + 1);
    words.emplace_back(kProgramName);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
        argv.push_back(word.data());
    // An argument vector ends in a null pointer that argc doesn't count.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    // The name of a long option as typed, without its "=value".
    auto longName = [](std::string_view word) {
        word.remove_prefix(2);
        return word.substr(0, word.find('='));
    };
    auto isLongOption = [](std::string_view name) {
        for (const option& o : longOptions)
            if (o.name && name == o.name)
                return true;
        return false;
    };
    auto takesNoValue = [](std::string_view name) {
        for (const option& o : longOptions)
            if (o.name && name == o.name)
                return o.has_arg == no_argument;
        return false;
    };

    // Keeps getopt_long from printing its own messages; the wording is built below and handed back
    // in `error`.
    opterr = 0;
    optind = 0; // a full restart: the parser keeps state between calls
    for (;;) {
        // The word being read; it stays current until its last short option is read.
        const auto current = static_cast<std::size_t>(optind == 0 ? 1 : optind);
        // Once the words are used up, `current` equals words.size(), and the empty view avoids
        // reading past the end.
        const std::string_view word = current < words.size() ? words[current] : std::string_view{};
        // getopt_long writes the index only when it matches a long option, so -1 still standing
        // afterwards means there is no table entry to compare with.
        int index = -1;
        const int c = getopt_long(argc, argv.data(), shortOptions, longOptions, &index);
        if (c == -1)
            break;
        const bool isLong = word.starts_with("--");
        // How the user wrote the option: "-o" or "--output". optopt names the
        // option only when the parse failed; it keeps older values otherwise.
        const bool failed = c == ':' || c == '?';
        const std::string typed =
            isLong ? "--" + std::string(longName(word))
                   : "-" + std::string(1, static_cast<char>(failed ? optopt : c));
        // getopt_long takes any unambiguous prefix of a long name; we take the name only.
        if (isLong && index >= 0 && longName(word) != longOptions[index].name) {
            error = "unknown option " + std::string(word);
            return false;
        }
        switch (c) {
        // The leading "-" in shortOptions makes getopt_long return 1 for a word that is no option,
        // with the word in optarg. A lone "-" arrives this way too.
        case 1:
            options.listings.emplace_back(optarg);
            break;
        case 'o':
            options.output = optarg;
            // An empty value has to be refused here, because the checks below and formatOf read an
            // empty string as "option not given".
            if (options.output.empty()) {
                error = "option " + typed + " needs a file name";
                return false;
            }
            break;
        case 'd':
            options.outputDir = optarg;
            if (options.outputDir.empty()) {
                error = "option " + typed + " needs a folder";
                return false;
            }
            break;
        case 'f':
            if (!(options.format = formatNamed(optarg))) {
                error = "unknown format '" + std::string(optarg) + "' (xlsx, xml or csv)";
                return false;
            }
            break;
        case kMerge:
            options.merge = optarg;
            if (options.merge.empty()) {
                error = "option " + typed + " needs a file name";
                return false;
            }
            break;
        case kHeader:
            options.header = true;
            break;
        case kColumns:
            if (!parseColumns(optarg, options.columns, error))
                return false;
            break;
        case kReplace:
            options.replace = true;
            break;
        case kTrim:
            options.trim = true;
            break;
        case kCsvPlain:
            options.csvPlain = true;
            break;
        case 'q':
            options.quiet = true;
            break;
        case 'h':
            options.help = true;
            break;
        case 'V':
            options.version = true;
            break;
        case ':':
            // A shortened name that lacks its value, such as "--form" at the end of the line, also
            // lands here; it is called unknown, as it would be with a value.
            if (isLong && !isLongOption(longName(word)))
                error = "unknown option " + std::string(word);
            else if (isLong && takesNoValue(longName(word)))
                // BSD's getopt_long (MinGW's) says ':' for a value given to a flag, too.
                error = "option " + typed + " takes no value";
            else
                error = "option " + typed + " needs a value";
            return false;
        default:
            // An exact long name here has a value it does not take. A byte past
            // ASCII may be half a character, and "-q-" would read as "--", so
            // those show the whole word.
            if (isLong && isLongOption(longName(word)))
                error = "option " + typed + " takes no value";
            else if (isLong || optopt <= 0 || optopt > 127 || optopt == '-')
                error = "unknown option " + std::string(word);
            else
                error = "unknown option " + typed;
            return false;
        }
    }
    // Whatever follows "--" is a listing, however it is spelled.
    for (int i = optind; i < argc; ++i)
        options.listings.push_back(words[static_cast<std::size_t>(i)]);

    // Help and version skip the checks on listings and combinations, so "--help" alone succeeds. A
    // bad option anywhere before "--" has still failed in the loop.
    if (options.help || options.version)
        return true;
    // Has to run before the checks below, which count the listings as they stand after this call.
    expandPatterns(options.listings, options.refusals);
    if (options.csvPlain) {
        if (options.format && *options.format != FileFormat::Csv) {
            // -f names a format by its extension.
            error = "--csv-plain writes CSV; it cannot be used with -f " +
                    std::string(sheetfile::formatExtension(*options.format));
            return false;
        }
        // Stored as if -f csv had been given, so formatOf returns CSV even for "--csv-plain -o
        // a.xlsx".
        options.format = FileFormat::Csv;
    }
    if (options.listings.empty()) {
        error = "no listing given";
        return false;
    }
    if (!options.merge.empty() && (!options.output.empty() || !options.outputDir.empty())) {
        error = "--merge names its workbook, so it cannot be used with -o or -d";
        return false;
    }
    if (options.merge == "-" && options.format && *options.format != FileFormat::Csv) {
        error = "only CSV can be written to standard output (--merge -)";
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
    // Each comparison adds 0 or 1. A "-" given after "--" counts as standard input as well.
    std::size_t fromInput = 0;
    for (const std::string& listing : options.listings)
        fromInput += listing == "-";
    if (fromInput > 1) {
        error = "standard input (-) can be read only once";
        return false;
    }
    // "-" alone, as in2csv takes it: CSV from standard input to standard output.
    if (fromInput == 1 && options.output.empty() && options.listings.size() == 1 &&
        options.outputDir.empty() && options.merge.empty()) {
        // The like check for "-o -" ran while output was still empty, so the format has to be
        // tested again before output becomes "-".
        if (options.format && *options.format != FileFormat::Csv) {
            error = "a listing read from standard input goes to standard output, where only CSV "
                    "can be written; name its workbook with -o";
            return false;
        }
        options.output = "-";
    }
    // What is left here is "-" among several listings, or "-" with -d: neither gives a name for
    // the workbook of standard input.
    if (fromInput == 1 && options.output.empty() && options.merge.empty()) {
        error = "a listing read from standard input needs -o to name its workbook";
        return false;
    }
    return true;
}

// The first rule that applies wins: "-f csv -o a.xlsx" is CSV, and "-" without -f is CSV because
// it has no extension to go by. With -d, or no destination at all, the result is xlsx.
FileFormat formatOf(const Options& options)
{
    if (options.format)
        return *options.format;
    if (options.output == "-" || options.merge == "-")
        return FileFormat::Csv;
    if (!options.merge.empty())
        return sheetfile::formatForPath(options.merge);
    if (!options.output.empty())
        return sheetfile::formatForPath(options.output);
    return FileFormat::Xlsx;
}

std::string helpText()
{
    std::string text = R"(Usage: patchsheet-convert [OPTIONS] LISTING...
Converts patch-state listings into two-column workbooks, as the patchsheet
window does: each patch's name in column A, its bulletin in column B
(--columns picks other values).
By default each workbook goes beside its listing (site1.xml -> site1.xlsx).
Entries past a sheet's last row (1048576) go on in Sheet2, Sheet3, ...;
a CSV file holds them all, one after the other.

  -o, --output PATH      the workbook to write (one listing only; "-" writes CSV
                         to standard output)
  -d, --output-dir DIR   write each workbook into DIR
  -f, --format FMT       xlsx (default), xml (XML Spreadsheet 2003) or csv;
                         otherwise taken from -o's extension
      --replace          allow replacing an existing file, the listing itself
                         included
      --trim             strip the blanks and line breaks around each value
      --csv-plain        CSV for other programs: no byte order mark, LF line
                         ends, no apostrophe before = + - @ (implies -f csv)
      --columns LIST     the values each row holds, by position in the patch
                         element (from 1) or by attribute name, separated by
                         commas (default 1,4; at most 16); every element gives
                         a row, a value it lacks an empty cell
      --header           a first row naming the columns (the attributes' names)
      --merge OUTPUT     write every listing into the one workbook OUTPUT, a
                         sheet each after a Summary sheet ("-": CSV to standard
                         output, a first column naming each row's listing)
  -q, --quiet            print errors and findings only
  -h, --help             show this help and exit
  -V, --version          show the version and exit

A LISTING of "-" is read from standard input; given alone without -o, its
rows go to standard output as CSV.
)";
    text += helpExamples();
    text += "\nExit status:\n";
    // The meanings wrapped to the help's width, each under its number.
    for (const ExitStatusMeaning& entry : kExitStatuses) {
        // The prefix is five characters wide for a one-digit status, and the tests below take a
        // line longer than 5 to mean that it already holds a word. A two-digit status would break
        // that.
        std::string line = "  " + std::to_string(entry.status) + "  ";
        const std::string_view meaning = entry.meaning;
        std::size_t at = 0;
        while (at < meaning.size()) {
            std::size_t end = meaning.find(' ', at);
            if (end == std::string_view::npos)
                end = meaning.size();
            // The 1 is the blank before the word: with 74 characters in the line, a word of 4 just
            // fits at 79 and one of 5 starts a new line. A word too long for any line still gets
            // one of its own, as a line with only its indent is never flushed.
            if (line.size() > 5 && line.size() + 1 + (end - at) > 79) {
                text += line + "\n";
                line = "     ";
            } else if (line.size() > 5) {
                line += ' ';
            }
            line += meaning.substr(at, end - at);
            at = end + 1;
        }
        // The loop writes a line out only when the next word doesn't fit, so the last one is still
        // pending here.
        text += line + "\n";
    }
    return text;
}

std::string versionText()
{
    return std::string(kProgramName) + " (patchsheet) " + PATCHSHEET_VERSION +
           "\n"
           "Copyright (C) 2026 the patchsheet developers\n"
           "License MIT: <https://opensource.org/license/mit>\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

} // namespace patchsheet::convert
