// The converter's command line: what each line of words asks for, or the
// one-line reason it is refused.

#include "convert/options.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace patchsheet::convert {
namespace {

// What a parse gave, as one line a failure shows whole.
std::string outcomeOf(const std::vector<std::string>& args)
{
    // New for every call, so nothing one command line set can show in the outcome of the next.
    Options options;
    std::string error;
    // When the parse refuses the words, only the reason counts; what it had filled in by then is
    // not looked at.
    if (!parseOptions(args, options, error))
        return "error: " + error;
    std::ostringstream out;
    out << "listings:";
    for (const std::string& listing : options.listings)
        out << " [" << listing << "]";
    // An empty name stands for an option not given, so nothing is written for it.
    if (!options.output.empty())
        out << " -o " << options.output;
    if (!options.outputDir.empty())
        out << " -d " << options.outputDir;
    // Written as the enumerator's number, 1 for xml and 2 for csv in the rows below; reordering
    // the enumerators would change the expected texts.
    if (options.format)
        out << " -f " << static_cast<int>(*options.format);
    // The flags come out in this order, not in the order given: "--csv-plain" before "--trim" on
    // the command line still reads " trim csv-plain".
    for (auto [on, name] : {std::pair{options.replace, " replace"},
                            {options.trim, " trim"},
                            {options.csvPlain, " csv-plain"},
                            {options.quiet, " quiet"},
                            {options.help, " help"},
                            {options.version, " version"}})
        if (on)
            out << name;
    if (!options.columns.empty()) {
        out << " columns";
        // A position of 0 marks a column given by name. The name goes in brackets, so "004,name"
        // reads as "4 [name]".
        for (const Column& c : options.columns)
            out << " " << (c.position != 0 ? std::to_string(c.position) : "[" + c.name + "]");
    }
    return out.str();
}

struct Case {
    // Shown when the row fails, so it has to tell one row from the others.
    const char* intent;
    // The words as the shell would hand them over, without the program's name in front.
    std::vector<std::string> args;
    // Compared whole with what outcomeOf writes, so the parts must stand in its order: listings,
    // -o, -d, -f, flags, columns.
    std::string outcome;
};

// Each row is parsed after the one before it in the same process, so a parse
// that stops inside a cluster of short options must not disturb the next.
const Case kCases[] = {
    // Short options combine; a value follows in the same word or the next.
    {"nominal: -qd with its folder next",
     {"-qd", "out/", "a.xml"},
     "listings: [a.xml] -d out/ quiet"},
    {"nominal: -qf csv", {"-qf", "csv", "a.xml"}, "listings: [a.xml] -f 2 quiet"},
    {"nominal: -qfcsv in one word", {"-qfcsv", "a.xml"}, "listings: [a.xml] -f 2 quiet"},
    {"nominal: -oVALUE", {"-obook.xml", "a.xml"}, "listings: [a.xml] -o book.xml"},
    {"nominal: -o - streams", {"-o-", "a.xml"}, "listings: [a.xml] -o -"},
    {"nominal: --opt=value and --opt value",
     {"--output-dir=out", "--format", "xml", "a.xml", "b.xml"},
     "listings: [a.xml] [b.xml] -d out -f 1"},
    {"nominal: a value that looks like an option",
     {"-o", "-q", "a.xml"},
     "listings: [a.xml] -o -q"},
    {"nominal: every flag",
     {"--replace", "--trim", "--quiet", "a.xml"},
     "listings: [a.xml] replace trim quiet"},
    // Options stand anywhere among the listings, which keep their order.
    {"nominal: options after and between listings",
     {"b.xml", "-q", "a.xml", "--replace"},
     "listings: [b.xml] [a.xml] replace quiet"},
    {"nominal: - is standard input", {"-o", "x.csv", "-"}, "listings: [-] -o x.csv"},
    {"robustness: - twice",
     {"-d", "out", "-", "--", "-"},
     "error: standard input (-) can be read only once"},
    {"nominal: after --, option-like names", {"--", "-d", "--trim"}, "listings: [-d] [--trim]"},
    {"nominal: --help wins over a missing listing", {"-qh"}, "listings: quiet help"},
    {"nominal: --version", {"--version"}, "listings: version"},
    {"nominal: -V is --version", {"-qV"}, "listings: quiet version"},
    // Long names are taken whole, never as a prefix.
    {"robustness: a prefix of --replace", {"--rep", "a.xml"}, "error: unknown option --rep"},
    {"robustness: a prefix with a value",
     {"--form=csv", "a.xml"},
     "error: unknown option --form=csv"},
    {"robustness: a prefix that would take the next word",
     {"--outp", "x.xlsx", "a.xml"},
     "error: unknown option --outp"},
    {"robustness: an ambiguous prefix", {"--out", "x", "a.xml"}, "error: unknown option --out"},
    {"robustness: a prefix at the end",
     {"a.xml", "--output-d"},
     "error: unknown option --output-d"},
    {"robustness: an unknown long option",
     {"--frobnicate", "a.xml"},
     "error: unknown option --frobnicate"},
    {"robustness: an unknown short option inside a cluster",
     {"-qx", "a.xml"},
     "error: unknown option -x"},
    {"robustness: a dash inside a cluster", {"-q-", "a.xml"}, "error: unknown option -q-"},
    {"robustness: a byte past ASCII", {"-\xc3\xa9", "a.xml"}, "error: unknown option -\xc3\xa9"},
    // Values: missing, empty, not wanted, not known.
    {"robustness: -d at the end", {"a.xml", "-d"}, "error: option -d needs a value"},
    {"robustness: -qd at the end", {"a.xml", "-qd"}, "error: option -d needs a value"},
    {"robustness: --output at the end",
     {"a.xml", "--output"},
     "error: option --output needs a value"},
    {"robustness: an empty --output=",
     {"--output=", "a.xml"},
     "error: option --output needs a file name"},
    {"robustness: an empty -d", {"-d", "", "a.xml"}, "error: option -d needs a folder"},
    {"robustness: a flag given a value",
     {"--trim=yes", "a.xml"},
     "error: option --trim takes no value"},
    {"robustness: an unknown format",
     {"-f", "ods", "a.xml"},
     "error: unknown format 'ods' (xlsx, xml or csv)"},
    // What the options ask for together.
    {"robustness: no listing", {"-q"}, "error: no listing given"},
    {"robustness: an empty word is a listing", {"", "-q"}, "listings: [] quiet"},
    {"robustness: -o and -d",
     {"-o", "x.xlsx", "-d", ".", "a.xml"},
     "error: -o and -d cannot be used together"},
    {"robustness: -o with two listings",
     {"-ox.xlsx", "a.xml", "b.xml"},
     "error: -o names one workbook, but 2 listings were given; use -d for several"},
    {"robustness: xlsx to standard output",
     {"-fxlsx", "-o-", "a.xml"},
     "error: only CSV can be written to standard output (-o -)"},
    // "-" alone without -o goes to standard output, as CSV only.
    {"nominal: - alone writes to standard output", {"-"}, "listings: [-] -o -"},
    {"nominal: - alone as CSV", {"-fcsv", "-"}, "listings: [-] -o - -f 2"},
    {"robustness: - alone as xlsx",
     {"-f", "xlsx", "-"},
     "error: a listing read from standard input goes to standard output, where only CSV can be "
     "written; name its workbook with -o"},
    {"robustness: - into a folder",
     {"-d", "out", "-"},
     "error: a listing read from standard input needs -o to name its workbook"},
    {"robustness: - among other listings",
     {"a.xml", "-"},
     "error: a listing read from standard input needs -o to name its workbook"},
    // --csv-plain is CSV, whichever order it comes in.
    {"nominal: --csv-plain implies -f csv",
     {"--csv-plain", "a.xml"},
     "listings: [a.xml] -f 2 csv-plain"},
    {"nominal: --csv-plain with -f csv",
     {"-f", "csv", "--csv-plain", "-", "--trim"},
     "listings: [-] -o - -f 2 trim csv-plain"},
    {"robustness: --csv-plain with -f xlsx",
     {"--csv-plain", "-fxlsx", "a.xml"},
     "error: --csv-plain writes CSV; it cannot be used with -f xlsx"},
    {"robustness: -f xml with --csv-plain",
     {"-f", "xml", "--csv-plain", "a.xml"},
     "error: --csv-plain writes CSV; it cannot be used with -f xml"},
    {"nominal: --columns mixes positions and names, repeats, reads leading zeros",
     {"--columns=004,name,:x,_b.c-1,4,état", "a.xml"},
     "listings: [a.xml] columns 4 [name] [:x] [_b.c-1] 4 [état]"},
    {"robustness: --columns past any element's values still a position",
     {"--columns", "99999999999999999999", "a.xml"},
     "listings: [a.xml] columns 999999999"},
    {"robustness: --columns with a trailing comma",
     {"--columns", "1,", "a.xml"},
     "error: --columns \"1,\" has an empty item; give positions (from 1) or attribute names, "
     "separated by commas"},
    {"robustness: --columns 00",
     {"--columns", "00", "a.xml"},
     "error: --columns \"00\" has position 0; positions count from 1"},
    {"robustness: --columns with a name XML does not allow",
     {"--columns", "1,-x", "a.xml"},
     "error: --columns \"1,-x\": \"-x\" is neither a position nor an XML name"},
    {"robustness: --columns past 16",
     {"--columns", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,a", "a.xml"},
     "error: --columns \"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,a\" gives more than 16 "
     "columns"},
    {"robustness: --csv-plain given a value",
     {"--csv-plain=yes", "a.xml"},
     "error: option --csv-plain takes no value"},
};

// A few outcomes are not plain from their words. "-o -q" takes "-q" as the file name, since an
// option that needs a value takes the next word whatever it looks like. "-" as the only listing,
// with no -o, reads as "-o -" though nobody wrote that. A position too large to hold is brought
// down to 999999999 and not refused.
TEST(ConverterOptions, EachCommandLineGivesItsOutcome)
{
    // A failed row does not end the loop, so the rows after it are still parsed, in the same
    // process and the same order.
    for (const Case& c : kCases)
        EXPECT_EQ(outcomeOf(c.args), c.outcome) << c.intent;
}

// POSIX's variable: Windows has no setenv to set it with.
#ifndef _WIN32
TEST(ConverterOptions, PosixlyCorrectChangesNothing)
{
    ::setenv("POSIXLY_CORRECT", "1", 1);
    // Parsed while the variable is set. A getopt that honors it stops at the first word that is
    // not an option, which would turn "-qd", "out" and "a.xml" into listings here.
    const std::string strict = outcomeOf({"b.xml", "-qd", "out", "a.xml"});
    ::unsetenv("POSIXLY_CORRECT");
    EXPECT_EQ(strict, "listings: [b.xml] [a.xml] -d out quiet");
    // Parsed again with the variable gone: both must give the same outcome.
    EXPECT_EQ(outcomeOf({"b.xml", "-qd", "out", "a.xml"}), strict);
}
#endif

// Ties the help text to kExitStatuses: a status added there without a line in the help fails here.
TEST(ConverterOptions, HelpListsEveryExitStatusOnce)
{
    const std::string help = helpText();
    const auto table = help.find("Exit status:\n");
    // The position is where the searches below start, so the test cannot go on without it.
    ASSERT_NE(table, std::string::npos);
    for (const ExitStatusMeaning& entry : kExitStatuses) {
        // The newline in front keeps a number within a text from passing for an entry. For the
        // first entry it is the newline that ends the heading.
        const std::string head = "\n  " + std::to_string(entry.status) + "  ";
        // The first match from the table on must also be the last in the whole text, which rules
        // out a second entry. If there is none, both searches give npos and agree, so the next
        // check is needed as well.
        EXPECT_EQ(help.find(head, table), help.rfind(head)) << entry.status;
        EXPECT_NE(help.find(head, table), std::string::npos) << entry.status;
    }
    std::istringstream lines(help);
    // Counted in bytes, so a character past ASCII takes more than one of the 80.
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80U) << line;
}

// A line that starts an exit status's entry: the status and the start of its text.
using EntryOf = std::function<std::optional<std::pair<int, std::string>>(std::string_view)>;

// The meanings of the exit statuses as one text gives them: its table starts
// after the line `begin` and ends at a line starting with `end` (an empty
// `end`: a blank line); each line that is not an entry and not a roff
// request continues the entry above it.
std::map<int, std::string> statusesIn(std::istream& in, const std::string& begin,
                                      const std::string& end, const EntryOf& entryOf)
{
    // Keyed by status, so the order of the entries in a text does not matter when the maps are
    // compared.
    std::map<int, std::string> meanings;
    bool inside = false;
    // No entry seen yet. Lines between the heading and the first entry are dropped while this
    // holds, such as the dashes under a Markdown table's head.
    int status = -1;
    for (std::string line; std::getline(in, line);) {
        if (!inside) {
            // The whole line has to match, and it is not itself read as an entry.
            inside = line == begin;
            continue;
        }
        // Checked before the entry, so the line that ends the table never becomes part of the last
        // meaning.
        if (end.empty() ? line.empty() : line.starts_with(end))
            break;
        if (const auto entry = entryOf(line)) {
            status = entry->first;
            // Without this a repeated status would go unseen, as the later text replaces the
            // earlier one in the map.
            EXPECT_FALSE(meanings.contains(status)) << "status " << status << " twice";
            meanings[status] = entry->second;
        } else if (status >= 0 && !line.starts_with(".")) {
            // Drops the indent of a wrapped line. The line must hold something other than spaces:
            // for one that does not, the position is npos and substr throws.
            const auto text = line.find_first_not_of(' ');
            // One space joins the lines, so "every listing" and "     was converted" give "every
            // listing was converted". The first line after an entry without text, as in the man
            // page, gets none.
            meanings[status] += (meanings[status].empty() ? "" : " ") + line.substr(text);
        }
    }
    // Tells a heading that was renamed or removed from a table that is merely empty; both give an
    // empty map.
    EXPECT_TRUE(inside) << "no line \"" << begin << "\"";
    return meanings;
}

bool isDigit(char c)
{
    // Plain comparisons take a char of any value, negative ones included, and do not depend on the
    // locale.
    return c >= '0' && c <= '9';
}

// The table in the code is the measure: each of the three texts is read into a map of its own and
// has to equal it, with the same statuses and the same wording once wrapped lines are joined.
TEST(ConverterOptions, TheExitStatusesAreTheSameInHelpReadmeAndManPage)
{
    std::map<int, std::string> table;
    for (const ExitStatusMeaning& entry : kExitStatuses)
        table[entry.status] = entry.meaning;

    // --help: "  3  every listing ...", wrapped under the text.
    std::istringstream help(helpText());
    // A line read by getline holds no newline, so with "\n" as its end this table runs to the end
    // of the help text.
    EXPECT_EQ(statusesIn(help, "Exit status:", "\n",
                         [](std::string_view line) -> std::optional<std::pair<int, std::string>> {
                             // In "  3  every listing" the digit is at index 2 and the text starts
                             // at 5. The size is checked first, so the reads after it stay within
                             // the line. A wrapped line has a space at index 2 and so continues
                             // the entry above.
                             if (line.size() > 5 && line.starts_with("  ") && isDigit(line[2]) &&
                                 line.substr(3, 2) == "  ")
                                 return std::pair{line[2] - '0', std::string(line.substr(5))};
                             // Not an entry: statusesIn then adds the line to the meaning above
                             // it.
                             return std::nullopt;
                         }),
              table)
        << "--help";

    // The README: a Markdown table, "| 3 | every listing ... |".
    std::ifstream readme(PATCHSHEET_SOURCE_DIR "/README.md");
    // Without the file there is nothing to compare, and the test ends here.
    ASSERT_TRUE(readme);
    // The empty end makes the blank line after the Markdown table its end.
    EXPECT_EQ(
        statusesIn(
            readme, "| Exit status | Meaning |", "",
            [](std::string_view line) -> std::optional<std::pair<int, std::string>> {
                // Six characters come before the text and two after it, hence size - 8: "| 3 |
                // done |" has 12, which leaves the 4 of "done".
                if (line.size() > 8 && line.starts_with("| ") && isDigit(line[2]) &&
                    line.substr(3, 3) == " | " && line.ends_with(" |"))
                    return std::pair{line[2] - '0', std::string(line.substr(6, line.size() - 8))};
                return std::nullopt;
            }),
        table)
        << "README.md";

    // The man page: ".TP", ".B 3", then the text over several lines, "\-" for "-".
    std::ifstream manFile(PATCHSHEET_SOURCE_DIR "/data/man/patchsheet-convert.1");
    ASSERT_TRUE(manFile);
    std::stringstream man;
    // Leaves out a backslash that stands before a dash and keeps all others. The dash is only
    // peeked at, so the next turn reads and copies it. At the end of the file peek gives EOF,
    // which is no dash.
    for (char c; manFile.get(c);)
        if (!(c == '\\' && manFile.peek() == '-'))
            man << c;
    // The table ends at the heading of the next section.
    EXPECT_EQ(statusesIn(man, ".SH EXIT STATUS", ".SH ",
                         [](std::string_view line) -> std::optional<std::pair<int, std::string>> {
                             // The line is ".B " and one digit, nothing more, so the entry starts
                             // with an empty text and the lines below fill it. The ".TP" lines
                             // start with a dot and are passed over.
                             if (line.size() == 4 && line.starts_with(".B ") && isDigit(line[3]))
                                 return std::pair{line[3] - '0', std::string()};
                             return std::nullopt;
                         }),
              table)
        << "data/man/patchsheet-convert.1";
}

} // namespace
} // namespace patchsheet::convert
